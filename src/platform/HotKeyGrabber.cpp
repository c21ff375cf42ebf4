#include "platform/HotKeyGrabber.h"

#include <algorithm>
#include <vector>

namespace zandrel::platform {

namespace {

// The grabbers alive in this process: the one the tray's shortcut manager holds, or the few a
// test or the self-test makes. Main thread only, as the grabbers are.
std::vector<HotKeyGrabber*>& liveGrabbers()
{
    static std::vector<HotKeyGrabber*> grabbers;
    return grabbers;
}

} // namespace

HotKeyGrabber::HotKeyGrabber() { liveGrabbers().push_back(this); }

HotKeyGrabber::~HotKeyGrabber() { std::erase(liveGrabbers(), this); }

void HotKeyGrabber::yieldKeyboardOfEveryGrabber()
{
    for (HotKeyGrabber* grabber : liveGrabbers())
        grabber->yieldKeyboard();
}

} // namespace zandrel::platform
