// Allocation of the large, short-lived pixel buffers of flattening and shadow layers.
//
// A fresh 5K buffer costs one page fault per 4 KiB page on first touch, which on a virtual
// machine adds up to hundreds of milliseconds per image, far more than the drawing itself. Such
// buffers are therefore asked for in transparent huge pages (2 MiB), where the kernel offers
// them; elsewhere they behave as ordinary memory.
#pragma once

#include <QImage>
#include <QSize>

namespace zandrel {

// A new image of uninitialised pixels, owning its memory (freed with the last copy of the
// image); a null image when the size is empty or the memory cannot be had.
QImage allocateImage(const QSize& size, QImage::Format format);

} // namespace zandrel
