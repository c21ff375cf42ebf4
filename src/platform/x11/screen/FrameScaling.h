// A grab's pixels brought to the size its caller asked for (see X11Grabber::grabRootArea).
#pragma once

#include <QImage>
#include <QSize>

namespace zandrel::platform::x11 {

// `image` at `size`: itself when the size is not valid or is the image's; cropped when at most
// two pixels smaller each way; else box-filtered, into `scratch` when that buffer is free.
QImage scaledTo(const QImage& image, QSize size, QImage* scratch);

} // namespace zandrel::platform::x11
