// What copying an image (in the editor, from a card, after a capture) puts on the clipboard: the
// image, and its PNG encoded once at copy time and offered as image/png bytes.
//
// X11 keeps no copy of the clipboard: every paste asks the owner again. Handing over only the
// image would make Qt encode it anew for each reader and each paste, which for a 5K image is a
// visible stall every time.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMimeData>

#include <memory>
#include <optional>

namespace zandrel {

class ClipboardImageData : public QMimeData {
    Q_OBJECT
public:
    static constexpr const char* pngType = "image/png";

    // Nothing when the image cannot be encoded.
    static std::unique_ptr<ClipboardImageData> make(const QImage& image);
    // With the image's PNG already encoded (a capture's, shared with its history file).
    static std::unique_ptr<ClipboardImageData> make(const QImage& image, QByteArray png);

    const QByteArray& png() const { return m_png; }

private:
    ClipboardImageData(const QImage& image, QByteArray png);

    QByteArray m_png;
};

} // namespace zandrel
