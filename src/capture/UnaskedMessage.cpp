/*
 * Makes a message window a non-modal, non-activating tool window kept on top, replacing only the
 * window-type bits of its flags.
 */
#include "capture/UnaskedMessage.h"

#include <QWidget>

namespace zandrel {

void prepareUnaskedMessage(QWidget& window)
{
    window.setWindowFlags((window.windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool | Qt::WindowStaysOnTopHint);
    window.setAttribute(Qt::WA_ShowWithoutActivating, true);
    window.setWindowModality(Qt::NonModal);
}

} // namespace zandrel
