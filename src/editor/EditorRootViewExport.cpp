// The root view's exports (copy, pin, save: the save dialog and what follows it) and Ctrl+S; the
// flattening, encoding and writing are the DocumentExporter's.
#include "base/SystemLog.h"
#include "editor/DocumentExporter.h"
#include "editor/EditorRootView.h"
#include "editor/canvas/CanvasKeyCommand.h"
#include "editor/chrome/EditorNoticeView.h"

#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QStandardPaths>

namespace zandrel {

std::optional<QImage> EditorRootView::flattenForExport()
{
    // Committing first includes the text being typed in the flattened image.
    m_canvas->commitTextSession();
    return DocumentExporter::flatten(*m_document);
}

void EditorRootView::copyImage()
{
    const std::optional<QImage> image = flattenForExport();
    // copied is emitted only when both the flattening and the clipboard encoding succeed.
    if (!image || !DocumentExporter::copyToClipboard(*image))
        return;
    emit copied();
}

void EditorRootView::pinImage()
{
    const std::optional<QImage> image = flattenForExport();
    if (image)
        emit pinRequested(*image);
}

void EditorRootView::saveImage()
{
    // The image is flattened before the dialog opens, so the saved file shows the document as it
    // was when Save was pressed.
    const std::optional<QImage> image = flattenForExport();
    if (!image)
        return;
    // Inside a top-level window, the dialog is parented to that window; a view that is its own
    // window gets a parentless dialog.
    QWidget* host = window() != this ? window() : nullptr;
    auto* dialog = new QFileDialog(host, QStringLiteral("Save"));
    // The dialog deletes itself on close, which turns m_saveDialog null.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(QStringLiteral("PNG or JPEG image (*.png *.jpg *.jpeg)"));
    // A name typed without an extension gets .png.
    dialog->setDefaultSuffix(QStringLiteral("png"));
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The dialog starts in the Pictures folder when it exists, and in the home folder otherwise.
    dialog->setDirectory(QDir(pictures).exists() ? pictures : QDir::homePath());
    dialog->selectFile(DocumentExporter::proposedSaveName());
    // The completion holds the image and this view weakly: the file is written even when the
    // editor has closed meanwhile, but then nothing is called back.
    connect(dialog, &QFileDialog::fileSelected, dialog,
            [view = QPointer<EditorRootView>(this), image = *image](const QString& path) {
                // An empty selection writes nothing.
                if (path.isEmpty())
                    return;
                if (view) {
                    view->writeSavedImage(path, image);
                    return;
                }
                const Result<QString> written = DocumentExporter::writeImage(image, path);
                if (!written)
                    SystemLog::write(QStringLiteral("[Zandrel] Save failed: ") + written.description());
            });
    m_saveDialog = dialog;
    // With a host window, open() makes the dialog window-modal over it; without one, it is shown
    // as its own window.
    if (host)
        dialog->open();
    else
        dialog->show();
}

void EditorRootView::writeSavedImage(const QString& path, const QImage& image)
{
    const Result<QString> written = DocumentExporter::writeImage(image, path);
    if (!written) {
        SystemLog::write(QStringLiteral("[Zandrel] Save failed: ") + written.description());
        showNotice(QStringLiteral("Could not save the image"));
        return;
    }
    // The emitted path is the one actually written, which has .png appended when the chosen
    // extension was neither PNG nor JPEG.
    emit saved(*written);
}

void EditorRootView::showNotice(const QString& text)
{
    m_notice->present(text);
    // The layout runs again so the notice is placed for its new size.
    layoutChrome();
}

bool EditorRootView::handleKeyEquivalent(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress)
        return false;
    // The modifiers must be exactly Control, so Ctrl+Shift+S is refused.
    if (event.modifiers() != Qt::ControlModifier || CanvasKeyCommand::capsLockIn(event) || event.key() != Qt::Key_S)
        return false;
    saveImage();
    return true;
}

bool EditorRootView::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees events for the whole application. It acts only on key presses aimed at this
    // view or its descendants, so each editor window handles its own Ctrl+S.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        // Returning true consumes the event, so the focused widget, an inline text edit included,
        // never sees the Ctrl+S.
        if ((widget == this || isAncestorOf(widget)) && handleKeyEquivalent(static_cast<const QKeyEvent&>(*event)))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zandrel
