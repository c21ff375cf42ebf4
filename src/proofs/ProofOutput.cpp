/*
 * Encodes an image as PNG and passes the bytes to FileWriter's owner-access replace; an encoding
 * failure gives the caller's reason, and a write failure gives FileWriter's own.
 */
#include "proofs/ProofOutput.h"

#include "base/FileWriter.h"
#include "base/ImageEncoder.h"

namespace zandrel::proofs {

Result<void> writePng(const QImage& image, const QString& path, const QString& encodeFailure)
{
    const Result<QByteArray> png = ImageEncoder::encode(image, ImageEncoder::Format::png);
    if (!png)
        return Error{encodeFailure};
    return FileWriter::replace(path, *png, FileWriter::Access::owner);
}

} // namespace zandrel::proofs
