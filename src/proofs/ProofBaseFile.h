// Reading the image file that ZANDREL_PROOF_BASE names. The variable is outside input: it may
// name anything (a pipe that never delivers, a device, a file of gigabytes, an image whose
// header claims a giant size), and every such case must fall back to a screenshot rather than
// hang or exhaust memory. So only a regular file under a size cap is read, and it is decoded
// with an allocation limit.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

namespace zandrel::proofs {

// Files above this are not read.
inline constexpr std::int64_t kProofBaseMaxBytes = 64ll * 1024 * 1024;
// Decoded pixels above this (MiB) are not allocated: room for an 8K screenshot at 4 bytes a pixel.
inline constexpr int kProofBaseAllocationLimitMiB = 256;

// The image of a regular file of at most kProofBaseMaxBytes that decodes within the limit;
// nothing for an empty path, a missing file, a folder, a pipe or device, an oversize file or
// one that is not an image.
std::optional<QImage> readProofBaseFile(const QString& path);

} // namespace zandrel::proofs
