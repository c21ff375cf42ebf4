#include "editor/DocumentExporter.h"

#include "base/PngEncoder.h"
#include "base/SystemLog.h"
#include "editor/ClipboardImageData.h"
#include "model/AnnotationDocument.h"
#include "model/ImageCompositor.h"

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>

namespace zandrel {

namespace {

bool isJpegPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

Result<QByteArray> encodeFor(const QImage& image, bool jpeg)
{
    if (!jpeg) {
        std::optional<QByteArray> png = PngEncoder::encode(image);
        if (!png)
            return Result<QByteArray>::failure(QStringLiteral("the image could not be encoded as PNG"));
        return std::move(*png);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(DocumentExporter::jpegQuality);
    if (!writer.write(image))
        return Result<QByteArray>::failure(QStringLiteral("the image could not be encoded as JPEG: ") +
                                           writer.errorString());
    return data;
}

} // namespace

std::optional<QImage> DocumentExporter::flatten(const AnnotationDocument& document)
{
    std::optional<QImage> flattened = ImageCompositor::render(document);
    if (!flattened)
        SystemLog::write(QStringLiteral("[Zandrel] Export skipped: the document could not be flattened"));
    return flattened;
}

bool DocumentExporter::copyToClipboard(const QImage& image)
{
    std::unique_ptr<ClipboardImageData> mime = ClipboardImageData::make(image);
    if (!mime) {
        SystemLog::write(QStringLiteral("[Zandrel] Copy failed: the image could not be encoded"));
        return false;
    }
    QGuiApplication::clipboard()->setMimeData(mime.release(), QClipboard::Clipboard);
    return true;
}

QString DocumentExporter::proposedSaveName()
{
    return QStringLiteral("Zandrel-%1.png").arg(QDateTime::currentSecsSinceEpoch());
}

Result<QString> DocumentExporter::writeImage(const QImage& image, const QString& chosenPath)
{
    QString path = chosenPath;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && !isJpegPath(path))
        path += QStringLiteral(".png");

    const Result<QByteArray> data = encodeFor(image, isJpegPath(path));
    if (!data)
        return data.error();
    // Written beside and renamed over the name, so a failed write never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Result<QString>::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (file.write(*data) != data->size() || !file.commit())
        return Result<QString>::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return path;
}

} // namespace zandrel
