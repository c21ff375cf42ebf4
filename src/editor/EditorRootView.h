// The content of one editor window: it owns the window's document and tool settings, the canvas
// that fills it, and the chrome that floats over the canvas: the tool palette (left, centred),
// the style bar (bottom centre), the action bar (top right), the crop bar (top centre, only
// while cropping) and the status chip (bottom left).
//
// The bars follow the models through subscriptions: every change to the tool, colour, width,
// crop rectangle, crop aspect, annotations or base image re-derives the marks, enabling and
// visibility of the buttons on a later turn of the main loop. The buttons write to the models,
// drive undo and redo, and export the flattened document: copy, save, pin. Each export first
// commits an inline text edit, so what is being typed is part of the export.
//
// The bars are built by EditorChrome and placed by EditorChromeLayout. The members fall in three
// files: construction and wiring (this one's .cpp), Bindings (subscriptions, refreshers, tool
// and style actions) and Export (copy, save, pin and Ctrl+S).
#pragma once

#include "base/Observable.h"
#include "base/Result.h"
#include "editor/canvas/AnnotationCanvasView.h"
#include "editor/chrome/EditorChrome.h"
#include "model/AnnotationDocument.h"
#include "model/CropAspect.h"
#include "model/ToolState.h"
#include "model/ToolType.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QColorDialog;
class QFileDialog;
class QKeyEvent;

namespace zandrel {

class EditorNoticeView;
class StatusChipView;

class EditorRootView : public QWidget {
    Q_OBJECT
public:
    // Margins the canvas keeps free of the image so the bars do not cover it.
    static constexpr double insetTop = 56;
    static constexpr double insetLeft = 76;
    static constexpr double insetBottom = 72;
    static constexpr double insetRight = 20;

    // Builds the whole view for an image; a null image gives an editor whose exports do nothing.
    explicit EditorRootView(const QImage& image, QWidget* parent = nullptr);
    ~EditorRootView() override;

    const std::shared_ptr<AnnotationDocument>& document() const { return m_document; }
    const std::shared_ptr<ToolState>& toolState() const { return m_toolState; }
    AnnotationCanvasView* canvas() const { return m_canvas; }

    // The four bars and every button on them, as built (the self-test and tests drive them).
    const EditorChrome& chrome() const { return m_chrome; }
    StatusChipView* statusChip() const { return m_statusChip; }

    // The texts of the status chip and of the crop size readout.
    QString statusText() const;
    QString cropSizeText(const QRectF& cropRect) const;

    // Button actions; each takes the sending button and does nothing for one it does not own.
    void toolChosen(QObject* sender);
    void swatchChosen(QObject* sender);
    void widthChosen(QObject* sender);
    void customColorRequested();
    void colorPanelChanged(const QColor& color);
    void undoPressed();
    void redoPressed();
    void aspectChosen(QObject* sender);
    void cropCancelPressed();
    void cropApplyPressed();
    void pinPressed() { pinImage(); }
    void copyPressed() { copyImage(); }
    void savePressed() { saveImage(); }

    // The exports.
    void copyImage();
    void pinImage();
    // Opens the save dialog (window-modal over the editor's window); its completion writes the
    // file even when the editor has closed meanwhile.
    void saveImage();
    QPointer<QFileDialog> saveDialog() const { return m_saveDialog; }
    // The completion of the save dialog: writes, then reports saved on success; on failure
    // logs it and shows a short notice, and calls nothing.
    void writeSavedImage(const QString& path, const QImage& image);
    EditorNoticeView* notice() const { return m_notice; }

    // Ctrl+S, exactly (no Shift, Alt, Meta, keypad or Caps Lock): saves. True when handled.
    bool handleKeyEquivalent(const QKeyEvent& event);

    // The shared colour dialog of every editor, when one has been opened.
    static QColorDialog* sharedColorPanel();

    // Places the canvas, slabs and chip for the view's size; runs on every resize of the shown
    // view (a hidden view gets its resize event only when shown: call it to read frames earlier).
    void layoutChrome();

signals:
    // The outcomes of the exports, for the window controller: the saved file's path, a copy made,
    // and the flattened image to pin.
    void saved(const QString& path);
    void copied();
    void pinRequested(const QImage& image);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectChrome();

    void bindModels();
    void refreshToolButtons();
    void refreshStyleBar();
    void refreshUndoRedo();
    void refreshStatusChip();
    void refreshCropBarVisibility();
    void refreshCropBar();

    // Commits an inline edit and flattens the document; nothing (and a log line) when the
    // document cannot be flattened.
    std::optional<QImage> flattenForExport();
    void showNotice(const QString& text);

    std::shared_ptr<ToolState> m_toolState;
    AnnotationCanvasView* m_canvas = nullptr;
    EditorChrome m_chrome;
    StatusChipView* m_statusChip = nullptr;
    EditorNoticeView* m_notice = nullptr;
    QPointer<QFileDialog> m_saveDialog;
    SubscriptionSet m_cancellables;
    std::shared_ptr<AnnotationDocument> m_document;
};

} // namespace zandrel
