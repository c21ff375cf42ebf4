/*
 * Turns an annotation document into output: flatten renders it to one image and logs when that
 * fails. The result then goes either to the clipboard as encoded mime data or to a file through
 * writeImage. writeImage picks the encoding from the chosen name and replaces the file through
 * FileWriter, returning the path actually written.
 */
#include "editor/DocumentExporter.h"

#include "base/ClipboardImageData.h"
#include "base/FileWriter.h"
#include "base/ImageEncoder.h"
#include "base/SystemLog.h"
#include "model/AnnotationDocument.h"
#include "model/ImageCompositor.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>

namespace zandrel {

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
    // The clipboard takes ownership of the mime data, hence release rather than letting the
    // unique_ptr delete it.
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
    const ImageEncoder::Format format = ImageEncoder::formatForFileName(path);
    // A name that does not end in png and is not recognised as JPEG gets .png appended, so "shot"
    // becomes "shot.png".
    if (suffix != QLatin1String("png") && format != ImageEncoder::Format::jpeg)
        path += QStringLiteral(".png");

    const Result<QByteArray> data = ImageEncoder::encode(image, format, jpegQuality);
    if (!data)
        return data.error();
    if (Result<void> written = FileWriter::replace(path, *data, FileWriter::Access::user); !written)
        return written.error();
    return path;
}

} // namespace zandrel
