#include "platform/x11/screen/FrameScaling.h"

#include <libyuv/scale_argb.h>

namespace zandrel::platform::x11 {

QImage scaledTo(const QImage& image, QSize size, QImage* scratch)
{
    if (!size.isValid() || size.isEmpty() || size == image.size())
        return image;
    const int extraWidth = image.width() - size.width(), extraHeight = image.height() - size.height();
    if (extraWidth >= 0 && extraWidth <= 2 && extraHeight >= 0 && extraHeight <= 2) {
        // A frame a pixel or two smaller than the area (an odd selection recorded at an even
        // size): the last columns and rows are dropped. Scaling by 3839/3838 would blur every
        // column and, at 4K, cost more than a frame's time. The crop shares the grab's pixels
        // and keeps them alive for as long as it lives.
        auto* keep = new QImage(image);
        return QImage(
            keep->constBits(), size.width(), size.height(), keep->bytesPerLine(), keep->format(),
            [](void* held) { delete static_cast<QImage*>(held); }, keep);
    }
    // libyuv's box filter (an average of the source pixels each output pixel covers, as Qt's
    // smooth scaling): a recording at scale 2 shrinks every frame, and Qt takes tens of
    // milliseconds for a 4K one, more than a frame's time at 30 a second.
    if (image.depth() != 32)
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The previous frame's buffer, unless whoever took that frame still holds it.
    QImage scaled;
    if (scratch && scratch->size() == size && scratch->format() == image.format() && scratch->isDetached())
        scaled = *scratch;
    else
        scaled = QImage(size, image.format());
    if (scaled.isNull())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scratch)
        *scratch = QImage();
    // Not shared now: bits() writes in place.
    libyuv::ARGBScale(image.constBits(), int(image.bytesPerLine()), image.width(), image.height(), scaled.bits(),
                      int(scaled.bytesPerLine()), size.width(), size.height(), libyuv::kFilterBox);
    if (scratch)
        *scratch = scaled;
    return scaled;
}

} // namespace zandrel::platform::x11
