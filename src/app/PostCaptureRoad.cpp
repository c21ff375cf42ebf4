/*
 * Runs one capture through its post-capture steps. captureReceived drops an empty image, takes PNG
 * bytes from the history save when that is set and returns some, otherwise encodes them itself,
 * and passes both to handleCapture. handleCapture fills the clipboard, then reads the store's
 * post-capture action to decide on a quick save and the card. The clipboard writer is injected,
 * and the constructor falls back to the application's clipboard.
 */
#include "app/PostCaptureRoad.h"

#include "app/QuickSave.h"
#include "base/ClipboardImageData.h"
#include "base/PngEncoder.h"
#include "base/SystemLog.h"
#include "settings/SettingsStore.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zandrel {

PostCaptureRoad::PostCaptureRoad(SettingsStore& settings, QuickSave& quickSave, ClipboardWriter clipboard)
    : m_settings(settings), m_quickSave(quickSave), m_clipboard(std::move(clipboard))
{
    if (!m_clipboard) {
        // QClipboard takes ownership of the mime data, which is why the pointer is released rather
        // than left for the unique_ptr to delete.
        m_clipboard = [](std::unique_ptr<QMimeData> data) {
            QGuiApplication::clipboard()->setMimeData(data.release(), QClipboard::Clipboard);
        };
    }
}

void PostCaptureRoad::captureReceived(const ImageRef& image)
{
    if (!image || image->isNull())
        return;
    std::optional<QByteArray> png;
    if (saveToHistory)
        png = saveToHistory(*image);
    // A history that returns no bytes still leaves one encoding to try; png stays empty only when
    // both give nothing.
    if (!png)
        png = PngEncoder::encode(*image);
    handleCapture(image, png);
}

void PostCaptureRoad::handleCapture(const ImageRef& image, const std::optional<QByteArray>& png)
{
    // The clipboard first, whatever the setting, so a failing quick save still leaves it there.
    std::unique_ptr<QMimeData> data;
    if (png)
        data = ClipboardImageData::make(*image, *png);
    // Without PNG bytes, or when ClipboardImageData::make gives nothing, the clipboard still gets
    // the raw image through setImageData, so there is something to paste.
    if (!data) {
        SystemLog::write(QStringLiteral("[Zandrel] The capture could not be encoded for the clipboard"));
        data = std::make_unique<QMimeData>();
        data->setImageData(*image);
    }
    m_clipboard(std::move(data));

    const PostCaptureAction action = m_settings.postCaptureAction();
    if (action == PostCaptureAction::copyToClipboard)
        return;
    if (action == PostCaptureAction::saveToFile)
        m_quickSave.saveImageToPictures(*image, png);
    // Reached for every action except copyToClipboard; with no presenter in this build, the road
    // ends here.
    if (presentCard) {
        // The closure holds the quick save by reference and the bytes and cache key by value, so
        // it can run after this call returns; a shown image with another key is encoded again by
        // the quick save.
        presentCard(image, png, [&quickSave = m_quickSave, png, key = image->cacheKey()](const QImage& shown) {
            // The bytes are the capture's only while the card hands back the capture unchanged.
            return quickSave.saveImageToPictures(shown, shown.cacheKey() == key ? png : std::nullopt).has_value();
        });
    }
}

} // namespace zandrel
