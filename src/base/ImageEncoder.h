// The one way an image becomes the bytes of an image file, for every writer of the program (the
// editor's save, the quick save, the history, the drag-out file, proofs and demo stills): PNG
// through the project's parallel encoder, JPEG through Qt's writer at a given quality.
//
// Callers pick the format; the JPEG quality is the caller's too (the editor's save has a fixed
// one, the quick save the user's setting), clamped here since the stored setting is not.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace zandrel::ImageEncoder {

enum class Format { png, jpeg };

// JPEG for a name ending in .jpg or .jpeg (any letter case), else PNG.
Format formatForFileName(const QString& fileName);

// The image as file bytes. `jpegQuality` (0 to 100, clamped) applies to JPEG only. The error says
// which encoding failed.
Result<QByteArray> encode(const QImage& image, Format format, int jpegQuality = 90);

} // namespace zandrel::ImageEncoder
