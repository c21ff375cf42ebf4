// What a quick-access card derives from its captured image: the muted accent colour of its tint,
// the small blurred copy behind the thumbnail, the aspect-fit rectangle and the sharp thumbnail at
// two pixels per point, and the image's true pixel size for the caption.
//
// A card for a 4K capture is built on the main thread within one frame, so the full pixels are
// read exactly once: CardImageSource reduces the capture to a copy no smaller than the thumbnail
// it will show, and the accent, the blur and the thumbnail all work from that copy. Every
// operation returns nothing instead of failing.
#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

namespace zandrel {

class CardImageSource {
public:
    // The largest thumbnail a card shows, in points (the thumbnail holder), and its pixels per point.
    static constexpr double holderWidth = 220.0;
    static constexpr double holderHeight = 140.0;
    static constexpr double thumbnailScale = 2.0;

    // Reduces the image to the copy the other operations read; a null image gives a null copy.
    explicit CardImageSource(const QImage& image);

    // The image as given, and its reduced copy (the image itself when it is already small).
    const QImage& image() const { return m_image; }
    const QImage& reduced() const { return m_reduced; }

private:
    QImage m_image;
    QImage m_reduced;
};

// The mean colour of the image, with its saturation capped at 0.5 and its brightness held within
// 0.35 ... 0.75; nothing for an image without pixels.
std::optional<QColor> imageAccentColor(const CardImageSource& source);

// The image scaled to 72 pixels wide and blurred with a gaussian of sigma 8 (edges clamped);
// nothing for an image without pixels.
std::optional<QImage> blurredBackdropImage(const CardImageSource& source);

// The size fitted into the rectangle, centred, never enlarged and made integral; the rectangle
// itself when a side of the size is not positive.
QRectF aspectFitRect(const QSizeF& size, const QRectF& rect);

// The size filled into the rectangle (the larger scale), centred and made integral; the rectangle
// itself when a side of the size is not positive.
QRectF aspectFillRect(const QSizeF& size, const QRectF& rect);

// The image drawn into a bitmap of max(2w, 1) x max(2h, 1) pixels for a size of w x h points,
// with device pixel ratio 2; nothing for an image without pixels.
std::optional<QImage> renderedThumbnail(const CardImageSource& source, const QSizeF& pointSize);

// The image's size in pixels, never its size in points; nothing for a null or empty image.
std::optional<QSize> imagePixelSize(const QImage& image);

} // namespace zandrel
