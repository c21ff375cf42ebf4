// The root view's exports (copy, pin, save), the file writing behind a save, and Ctrl+S.
#include "editor/canvas/CanvasKeyCommand.h"
#include "editor/ClipboardImageData.h"
#include "editor/chrome/EditorNoticeView.h"
#include "editor/EditorRootView.h"
#include "base/PngEncoder.h"
#include "model/ImageCompositor.h"
#include "base/SystemLog.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QKeyEvent>
#include <QSaveFile>
#include <QStandardPaths>

namespace zandrel {

namespace {

constexpr int jpegQuality = 90;

bool isJpegPath(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");
}

Result<QByteArray> encodeFor(const QImage& image, bool jpeg)
{
    if (!jpeg) {
        std::optional<QByteArray> png = PngEncoder::encode(image);
        if (!png)
            return Result<QByteArray>::failure(QStringLiteral("the image could not be encoded as PNG"));
        return std::move(*png);
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(image))
        return Result<QByteArray>::failure(QStringLiteral("the image could not be encoded as JPEG: ") +
                                           writer.errorString());
    return data;
}

} // namespace

std::optional<QImage> EditorRootView::flattenForExport()
{
    m_canvas->commitTextSession();
    std::optional<QImage> flattened = ImageCompositor::render(*m_document);
    if (!flattened)
        SystemLog::write(QStringLiteral("[Zandrel] Export skipped: the document could not be flattened"));
    return flattened;
}

void EditorRootView::copyImage()
{
    const std::optional<QImage> image = flattenForExport();
    if (!image)
        return;
    std::unique_ptr<ClipboardImageData> mime = ClipboardImageData::make(*image);
    if (!mime) {
        SystemLog::write(QStringLiteral("[Zandrel] Copy failed: the image could not be encoded"));
        return;
    }
    QApplication::clipboard()->setMimeData(mime.release(), QClipboard::Clipboard);
    if (onCopy)
        onCopy();
}

void EditorRootView::pinImage()
{
    const std::optional<QImage> image = flattenForExport();
    if (image && onPin)
        onPin(*image);
}

QString EditorRootView::proposedSaveName()
{
    return QStringLiteral("Zandrel-%1.png").arg(QDateTime::currentSecsSinceEpoch());
}

void EditorRootView::saveImage()
{
    const std::optional<QImage> image = flattenForExport();
    if (!image)
        return;
    QWidget* host = window() != this ? window() : nullptr;
    auto* dialog = new QFileDialog(host, QStringLiteral("Save"));
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PNG or JPEG image (*.png *.jpg *.jpeg)"));
    dialog->setDefaultSuffix(QStringLiteral("png"));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    dialog->setDirectory(QDir(pictures).exists() ? pictures : QDir::homePath());
    dialog->selectFile(proposedSaveName());
    // The completion holds the image and this view weakly: the file is written even when the
    // editor has closed meanwhile, but then nothing is called back.
    connect(dialog, &QFileDialog::fileSelected, dialog,
            [view = QPointer<EditorRootView>(this), image = *image](const QString& path) {
                if (path.isEmpty())
                    return;
                if (view) {
                    view->writeSavedImage(path, image);
                    return;
                }
                const Result<QString> written = writeImage(image, path);
                if (!written)
                    SystemLog::write(QStringLiteral("[Zandrel] Save failed: ") + written.description());
            });
    m_saveDialog = dialog;
    if (host)
        dialog->open();
    else
        dialog->show();
}

Result<QString> EditorRootView::writeImage(const QImage& image, const QString& chosenPath)
{
    QString path = chosenPath;
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix != QLatin1String("png") && !isJpegPath(path))
        path += QStringLiteral(".png");

    const Result<QByteArray> data = encodeFor(image, isJpegPath(path));
    if (!data)
        return data.error();
    // Written beside and renamed over the name, so a failed write never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Result<QString>::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    if (file.write(*data) != data->size() || !file.commit())
        return Result<QString>::failure(QStringLiteral("%1: %2").arg(path, file.errorString()));
    return path;
}

void EditorRootView::writeSavedImage(const QString& path, const QImage& image)
{
    const Result<QString> written = writeImage(image, path);
    if (!written) {
        SystemLog::write(QStringLiteral("[Zandrel] Save failed: ") + written.description());
        showNotice(QStringLiteral("Could not save the image"));
        return;
    }
    if (onSave)
        onSave(*written);
}

void EditorRootView::showNotice(const QString& text)
{
    m_notice->present(text);
    layoutChrome();
}

bool EditorRootView::handleKeyEquivalent(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    if (event.modifiers() != Qt::ControlModifier || CanvasKeyCommand::capsLockIn(event) || event.key() != Qt::Key_S)
        return false;
    saveImage();
    return true;
}

bool EditorRootView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if ((widget == this || isAncestorOf(widget)) && handleKeyEquivalent(static_cast<const QKeyEvent&>(*event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zandrel
