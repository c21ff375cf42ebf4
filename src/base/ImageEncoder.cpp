/*
 * Picks a format from a file name's suffix and turns an image into file bytes: PNG through
 * PngEncoder, JPEG through Qt's writer into an in-memory buffer.
 */
#include "base/ImageEncoder.h"

#include "base/PngEncoder.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>

#include <algorithm>

namespace zandrel::ImageEncoder {

Format formatForFileName(const QString& fileName)
{
    // suffix() is the text after the last dot, so "shot.tar.JPG" gives jpeg and a name without a
    // dot gives png.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg") ? Format::jpeg : Format::png;
}

Result<QByteArray> encode(const QImage& image, Format format, int jpegQuality)
{
    if (image.isNull())
        return Result<QByteArray>::failure(QStringLiteral("the image is empty"));
    if (format == Format::png) {
        std::optional<QByteArray> png = PngEncoder::encode(image);
        if (!png)
            return Result<QByteArray>::failure(QStringLiteral("the image could not be encoded as PNG"));
        return std::move(*png);
    }
    // The buffer writes into bytes, so after a successful write they hold the whole JPEG file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(jpegQuality, 0, 100));
    if (!writer.write(image))
        return Result<QByteArray>::failure(QStringLiteral("the image could not be encoded as JPEG: ") +
                                           writer.errorString());
    return bytes;
}

} // namespace zandrel::ImageEncoder
