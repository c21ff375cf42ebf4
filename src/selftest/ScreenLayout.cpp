/*
 * Reads Qt's screens into a ScreenLayout, converting each one's geometry into global points with a
 * bottom-left origin through ScreenSpace, relative to the primary screen's geometry.
 */
#include "selftest/ScreenLayout.h"

#include "capture/ScreenSpace.h"

#include <QGuiApplication>
#include <QScreen>

namespace zandrel::SelfTest {

namespace {

ScreenInfo infoOf(const QScreen& screen, const QRectF& primaryGeometry)
{
    return ScreenInfo{screen.name(), ScreenSpace::fromQtGlobal(QRectF(screen.geometry()), primaryGeometry),
                      screen.devicePixelRatio()};
}

} // namespace

ScreenLayout currentScreenLayout()
{
    ScreenLayout layout;
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Without a primary screen there is no geometry to convert against, so the layout comes back
    // with no screens and no main screen.
    if (!primary)
        return layout;
    const QRectF primaryGeometry(primary->geometry());
    for (const QScreen* screen : QGuiApplication::screens())
        layout.screens.push_back(infoOf(*screen, primaryGeometry));
    if (const QScreen* main = ScreenSpace::mainScreen())
        layout.mainScreen = infoOf(*main, primaryGeometry);
    return layout;
}

double screenPixelRatio()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double ratio = primary ? primary->devicePixelRatio() : 1.0;
    // A ratio of zero or less is treated as 1, the same as a missing screen.
    return ratio > 0 ? ratio : 1.0;
}

bool screenMatchesDisplay(const ScreenInfo& screen, const platform::Display& display)
{
    // Empty names never match, not even two empty names.
    return !screen.name.isEmpty() && screen.name == display.name;
}

} // namespace zandrel::SelfTest
