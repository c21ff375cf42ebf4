// An editor document's way out, without widgets: flattened through the compositor, then put on
// the clipboard (the PNG encoded once, for every later paste) or encoded as PNG or JPEG and
// written to a file. The root view commits an inline text edit before it exports, and runs the
// save dialog; everything after the flattening is here.
#pragma once

#include "base/Result.h"

#include <QImage>
#include <QString>

#include <optional>

namespace zandrel {

class AnnotationDocument;

class DocumentExporter {
public:
    static constexpr int jpegQuality = 90;

    // The document flattened; nothing (and a log line) when it cannot be.
    static std::optional<QImage> flatten(const AnnotationDocument& document);
    // Puts the image on the clipboard; false (and a log line) when it cannot be encoded.
    static bool copyToClipboard(const QImage& image);
    // The name the save dialog proposes: "Zandrel-", the Unix time in seconds and ".png".
    static QString proposedSaveName();
    // Writes the image as JPEG when the path ends in .jpg or .jpeg (any case), else as PNG; a
    // path whose extension is neither gets ".png" appended, as the save dialog offers only these
    // two types. A file the user saves: written beside the name and renamed over it, with the
    // user's permissions (FileWriter::Access::user). Returns the path written.
    static Result<QString> writeImage(const QImage& image, const QString& path);
};

} // namespace zandrel
