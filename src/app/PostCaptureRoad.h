// What happens to every published capture, once, in this order: saved into the capture history,
// written to the clipboard, then by the store's post-capture action nothing more, or a quick
// save followed by the quick-access card, or the card alone (whose save button runs the quick
// save). The image is the capture itself: nothing flattens, scales or re-encodes it first.
//
// The capture is encoded as PNG once: the history's save hands its bytes back, and the
// clipboard's image/png, a PNG quick save and the card's save button (while the card hands back
// the capture itself) reuse them, and the card is handed them. Without a history in the build the
// road encodes them itself. A step whose feature is not in this build is absent, never faked.
//
// Main thread.
#pragma once

#include "base/Image.h"

#include <QByteArray>
#include <QImage>
#include <QMimeData>

#include <functional>
#include <memory>
#include <optional>

namespace zandrel {

class QuickSave;
class SettingsStore;

class PostCaptureRoad {
public:
    // Saves a capture into the history; its PNG bytes when it encoded them.
    using HistorySave = std::function<std::optional<QByteArray>(const QImage&)>;
    // The card's save button: true when the file was written.
    using CardSave = std::function<bool(const QImage&)>;
    // Shows one quick-access card for the capture and its PNG (when it could be encoded), keeping
    // the save callback with it.
    using CardPresenter = std::function<void(const ImageRef&, const std::optional<QByteArray>& png, CardSave)>;
    // Replaces the clipboard's content.
    using ClipboardWriter = std::function<void(std::unique_ptr<QMimeData>)>;

    // `clipboard` empty: the application's clipboard.
    PostCaptureRoad(SettingsStore& settings, QuickSave& quickSave, ClipboardWriter clipboard = {});

    // Empty while the history is not in this build.
    HistorySave saveToHistory;
    // Empty while the quick-access cards are not in this build.
    CardPresenter presentCard;

    // The whole road for one capture; an empty one sets nothing off.
    void captureReceived(const ImageRef& image);

private:
    void handleCapture(const ImageRef& image, const std::optional<QByteArray>& png);

    SettingsStore& m_settings;
    QuickSave& m_quickSave;
    ClipboardWriter m_clipboard;
};

} // namespace zandrel
