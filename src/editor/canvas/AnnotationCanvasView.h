// The editing surface of an editor window: shows the document's base image scaled to fit (never
// magnified), draws its annotations through the shared annotation drawing, and turns mouse
// gestures and keys into document and tool-state changes.
//
// The view holds no document state of its own: the document and the tool state are shared with
// the root view, and the view redraws when they publish. Its members fall into four groups, each
// in its own source file: binding, coordinate mapping and the drawing tools (this file's .cpp),
// the key table (Keys), inline text editing (Text) and the drawing (Rendering). The crop tool is
// a controller of its own that the view owns and hands its presses to (crop()); the text edit's
// state is a plain class the view forwards to (TextEditSession). The self-test and the proof renders drive the public
// operations directly with synthesized events.
//
// The canvas takes no focus on a click, only in code (when its window opens and after an inline
// edit), so that a press reaches the mouse handler while an inline edit is still open: that press
// only ends the edit.
#pragma once

#include "base/Observable.h"
#include "editor/canvas/CanvasImageCache.h"
#include "editor/canvas/CanvasMouseEvent.h"
#include "editor/canvas/CropController.h"
#include "editor/canvas/InlineTextEditor.h"
#include "editor/canvas/TextEditSession.h"
#include "model/Annotation.h"
#include "model/AnnotationDocument.h"
#include "model/ToolState.h"

#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <memory>
#include <optional>
#include <variant>

class QKeyEvent;

namespace zandrel {

class TextClickMonitor;

class AnnotationCanvasView : public QWidget {
    Q_OBJECT

public:
    explicit AnnotationCanvasView(QWidget* parent = nullptr);
    ~AnnotationCanvasView() override;

    // Binding. Assigning another object (by identity) ends the old subscriptions, drops the
    // blurred copy and subscribes to the new one; assigning the same object does nothing more.
    const std::shared_ptr<AnnotationDocument>& document() const { return m_document; }
    void setDocument(std::shared_ptr<AnnotationDocument> document);
    const std::shared_ptr<ToolState>& toolState() const { return m_toolState; }
    void setToolState(std::shared_ptr<ToolState> toolState);

    // Margins the image never covers (the floating bars sit there). Whoever sets them redraws.
    QMarginsF contentInsets() const { return m_contentInsets; }
    void setContentInsets(const QMarginsF& insets) { m_contentInsets = insets; }

    // View and image coordinates.
    QRectF contentRect() const;
    double displayScale() const;
    QRectF fittedImageRect() const;
    QPointF imagePoint(const QPointF& viewPoint) const;
    QPointF viewPoint(const QPointF& imagePoint) const;
    // Where the image was drawn at the last drawing pass (view coordinates).
    QRectF imageRect() const { return m_imageRect; }

    // Mouse gestures (the bodies of the Qt mouse handlers).
    void handleMouseDown(const CanvasMouseEvent& event);
    void handleMouseDragged(const CanvasMouseEvent& event);
    void handleMouseUp(const CanvasMouseEvent& event);

    std::optional<TextAnnotation> textAnnotationAt(const QPointF& imagePoint) const;
    std::optional<AnyAnnotation> makeInProgressAnnotation(const QPointF& imagePoint) const;
    void updateInProgressAnnotation(const QPointF& imagePoint);
    const std::optional<AnyAnnotation>& inProgressAnnotation() const { return m_inProgressAnnotation; }

    // The crop tool: its gesture, apply and cancel.
    CropController& crop() { return m_crop; }
    const CropController& crop() const { return m_crop; }

    // Keys: true when the key was taken, false when it is passed on.
    bool handleKeyDown(const QKeyEvent& event);

    // Inline text editing.
    const std::optional<TextSession>& textSession() const { return m_textEdit.current(); }
    InlineTextEditor* textEditor() const { return m_textEditor; }
    bool hasTextClickMonitor() const { return m_textClickMonitor != nullptr; }
    InlineTextEditor* makeInlineTextEditor();
    void beginTextSession(const TextSession& session, const QString& text);
    void layoutTextEditor();
    void commitTextSession();

    // Drawing: the whole view in one pass, in view coordinates.
    void drawContents(QPainter& painter);
    // The on-screen blurred copy of the base image, made on the first draw of a blur region.
    const std::optional<QImage>& blurredBase() const { return m_blurredBase; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Moving {};
    struct Resizing {
        ResizeHandle handle;
    };
    struct Idle {};
    struct Drawing {};
    using InteractionState = std::variant<Moving, Resizing, Idle, Drawing>;

    void drawAnnotation(const AnyAnnotation& annotation, QPainter& painter, const ImageRef& image);
    void drawSelection(double scale, const AnyAnnotation& annotation, QPainter& painter) const;
    void drawCropOverlay(const QRectF& rect, const QSizeF& imageSize, double scale, QPainter& painter) const;
    void drawScene(QPainter& painter, const QRectF& fitted, double scale);
    void paintBase(QImage& layer, const CanvasImageCache::BaseKey& key);
    bool drawAnnotationsInto(QImage& layer, const AnnotationList& annotations, qsizetype from);
    // The drawing the kept inks are made from: drawAnnotation, false for a blur region drawn
    // before its blurred copy exists.
    CanvasInkCache::Draw inkDrawer();
    bool drawLowerLayer(QPainter& painter, const CanvasImageCache::BaseKey& key, const AnnotationList& lower);
    void drawUpperLayer(QPainter& painter, const CanvasImageCache::BaseKey& key, const AnnotationList& upper);
    void installTextClickMonitor();
    void removeTextClickMonitor();
    void takeFocusIfFree();

    std::shared_ptr<AnnotationDocument> m_document;
    std::shared_ptr<ToolState> m_toolState;
    SubscriptionSet m_cancellables;
    SubscriptionSet m_toolCancellables;
    QRectF m_imageRect;
    InteractionState m_interaction = Idle{};
    QPointF m_dragStart;
    std::optional<AnyAnnotation> m_inProgressAnnotation;
    CropController m_crop;
    TextEditSession m_textEdit;
    QPointer<InlineTextEditor> m_textEditor;
    TextClickMonitor* m_textClickMonitor = nullptr;
    std::optional<QImage> m_blurredBase;
    QMarginsF m_contentInsets;
    CanvasImageCache m_imageCache;
};

// Depth-first search of a view tree for the first canvas (the root itself included).
AnnotationCanvasView* findCanvasView(QWidget* root);

} // namespace zandrel
