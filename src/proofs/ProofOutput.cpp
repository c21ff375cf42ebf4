#include "proofs/ProofOutput.h"

#include "base/PngEncoder.h"
#include "base/ReplaceFile.h"

namespace zandrel::proofs {

Result<void> writePng(const QImage& image, const QString& path, const QString& encodeFailure)
{
    // The editor's exporter: Qt's own PNG writer takes seconds for a sheet at scale 2.
    const std::optional<QByteArray> png = PngEncoder::encode(image);
    if (!png)
        return Error{encodeFailure};
    return replaceFile(path, *png);
}

} // namespace zandrel::proofs
