/*
 * Picks the screen the capture overlays cover: the one under the pointer, else the primary screen.
 */
#include "capture/ScreenSpace.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace zandrel::ScreenSpace {

QScreen* mainScreen()
{
    if (QScreen* s = QGuiApplication::screenAt(QCursor::pos()))
        return s;
    return QGuiApplication::primaryScreen();
}

} // namespace zandrel::ScreenSpace
