// The Capture section: the one-frame capture returns real, correctly placed pixels at the
// display's full density, and a capture reaches the clipboard as another program pastes it.
//
// The runner owns the capture slot: "Fullscreen capture" fills it, the two checks after it and
// later sections read it. Errors of the screen source or of the capture fail the running check
// with their own description.
#pragma once

#include "base/Image.h"
#include "platform/ClipboardReader.h"
#include "platform/ScreenSource.h"
#include "selftest/Harness.h"
#include "selftest/ScreenLayout.h"

#include <functional>
#include <memory>

namespace zandrel::SelfTest {

// The first display captured whole, pointer included, into the slot; passes with its pixel size.
Body fullscreenCapture(platform::ScreenSource& source, ImageRef& captureSlot);

// The slot's capture varies in brightness, as no capture made without access to the screen does.
Body captureIsNotABlankFrame(const ImageRef& captureSlot);

// The slot's capture, put on the clipboard as a copy does, is read back through `reader` as
// another program would paste it. The capture stays on the clipboard.
Body captureReachesTheClipboard(std::shared_ptr<platform::ClipboardReader> reader, const ImageRef& captureSlot);

// Captures a distinctive 384 x 216 point region of the first display's screen the way an area
// capture does and proves from the pixels that it is that region, not its vertically flipped,
// mirrored or rotated counterpart, at the screen's pixel density. `screens` is read when the check
// runs.
Body areaCaptureMatchesTheSelection(platform::ScreenSource& source,
                                    std::function<ScreenLayout()> screens = currentScreenLayout);

} // namespace zandrel::SelfTest
