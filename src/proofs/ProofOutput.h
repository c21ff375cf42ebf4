// Writing a mode's output to its fixed name in a shared folder (/tmp), where another user may
// have planted a symbolic link or a file of their own beforehand: through FileWriter's owner kind,
// which renames a new private (0600) file over the name instead of opening whatever stands there.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace zandrel::proofs {

// The image as PNG at its pixel size, then FileWriter::replace; `encodeFailure` is the reason given when the image
// cannot be encoded.
Result<void> writePng(const QImage& image, const QString& path, const QString& encodeFailure);

} // namespace zandrel::proofs
