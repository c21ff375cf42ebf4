/*
 * Builds the clipboard data for an image: both make functions end in the private constructor,
 * which offers the image and its PNG bytes under image/png.
 */
#include "base/ClipboardImageData.h"

#include "base/PngEncoder.h"

namespace zandrel {

std::unique_ptr<ClipboardImageData> ClipboardImageData::make(const QImage& image)
{
    std::optional<QByteArray> png = PngEncoder::encode(image);
    // A failed encoding gives null, which callers must check.
    if (!png)
        return nullptr;
    return std::unique_ptr<ClipboardImageData>(new ClipboardImageData(image, std::move(*png)));
}

std::unique_ptr<ClipboardImageData> ClipboardImageData::make(const QImage& image, QByteArray png)
{
    return std::unique_ptr<ClipboardImageData>(new ClipboardImageData(image, std::move(png)));
}

ClipboardImageData::ClipboardImageData(const QImage& image, QByteArray png) : m_png(std::move(png))
{
    setImageData(image);
    // The bytes are kept in m_png, so png() returns the same encoding that readers are offered.
    setData(QString::fromLatin1(pngType), m_png);
}

} // namespace zandrel
