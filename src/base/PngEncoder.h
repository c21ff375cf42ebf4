// A fast PNG encoder for exports of large screenshots: a filter chosen per row, rows compressed
// in parallel strips by a deflate matcher made for screen content, joined into one zlib stream.
//
// Qt's own PNG writer compresses on one thread at a high level and takes seconds for a 5K image;
// a copy or save should not freeze the editor that long. The output is a standard 8-bit RGBA
// (or RGB, for an image without an alpha channel) PNG that any reader decodes, with colours
// unpremultiplied and the image's colour space, when it has one, as an embedded ICC profile.
#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

namespace zandrel::PngEncoder {

// The image as PNG bytes; nothing for a null image or when compression fails. `threads` 0 uses
// every core.
std::optional<QByteArray> encode(const QImage& image, int threads = 0);

} // namespace zandrel::PngEncoder
