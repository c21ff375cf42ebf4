/*
 * Binds the canvas to a shared document and tool state, maps between view and image coordinates,
 * and turns left-button presses, drags and releases into document changes. Each Qt mouse handler
 * lets other buttons pass and forwards to handleMouseDown, handleMouseDragged or handleMouseUp,
 * which first map the window location to image points. A press picks a gesture by tool and records
 * it in m_interaction and m_dragStart. Drags act on that state, and the release adds a drawn shape
 * to the document and returns to Idle. The crop tool skips this state and hands each step to its
 * controller.
 */
#include "editor/canvas/AnnotationCanvasView.h"

#include "base/Geometry.h"
#include "editor/canvas/TextClickMonitor.h"
#include "model/Colors.h"
#include "model/DarkBackdrop.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace zandrel {

namespace {

// These are view points, divided by displayScale wherever they meet image coordinates, so they
// stay the same on screen: at scale 0.5 the 6-point tolerance covers 12 image points.
constexpr double hitTolerance = 6.0; // view points
constexpr double handleSide = 8.0; // view points
constexpr double minimumContent = 50.0; // view points

} // namespace

// The controller receives the document and tool-state members, which are declared before it and so
// are built first. It reads the scale and asks for repaints through these two callbacks.
AnnotationCanvasView::AnnotationCanvasView(QWidget* parent)
    : QWidget(parent),
      m_crop(
          m_document, m_toolState, [this] { return displayScale(); }, [this] { update(); })
{
    // Focus only in code: a click must reach the press handler with an inline edit still open.
    setFocusPolicy(Qt::NoFocus);
    // Moves arrive only while a button is held, and mouseMoveEvent acts only on those.
    setMouseTracking(false);
}

AnnotationCanvasView::~AnnotationCanvasView()
{
    // An edit still open when the canvas goes: the click monitor must not outlive it, and the
    // editor must not report its removal to a half-destroyed canvas.
    removeTextClickMonitor();
    // The QPointer is null once the editor is already gone, so the editor is never deleted twice.
    if (InlineTextEditor* editor = m_textEditor.data()) {
        disconnect(editor, nullptr, this, nullptr);
        delete editor;
    }
}

// Binding ------------------------------------------------------------------------------------

void AnnotationCanvasView::setDocument(std::shared_ptr<AnnotationDocument> document)
{
    // Identity is compared before the move, because after it the argument is empty.
    const bool differs = document.get() != m_document.get();
    m_document = std::move(document);
    if (!differs)
        return;
    // Clearing the set ends the old document's subscriptions, so its publications no longer
    // repaint this canvas; the copies made from its image go with them.
    m_cancellables.clear();
    m_blurredBase.reset();
    m_imageCache.clear();
    if (!m_document)
        return;
    // A new base image makes the blurred copy stale, so it is dropped and remade on the next draw
    // of a blur region.
    m_cancellables.insert(m_document->baseImage.subscribe(this, [this](const ImageRef&) {
        m_blurredBase.reset();
        update();
    }));
    m_cancellables.insert(m_document->annotations.subscribe(this, [this](const AnnotationList&) { update(); }));
    m_cancellables.insert(
        m_document->selectedAnnotationID.subscribe(this, [this](const std::optional<QUuid>&) { update(); }));
}

void AnnotationCanvasView::setToolState(std::shared_ptr<ToolState> toolState)
{
    const bool differs = toolState.get() != m_toolState.get();
    m_toolState = std::move(toolState);
    if (!differs)
        return;
    m_toolCancellables.clear();
    if (!m_toolState)
        return;
    m_toolCancellables.insert(m_toolState->changes.subscribe(this, [this] { update(); }));
    // The first delivery replays the tool held at subscription; only later choices end typing.
    auto replayed = std::make_shared<bool>(false);
    m_toolCancellables.insert(m_toolState->currentTool.subscribe(this, [this, replayed](const ToolType&) {
        if (!*replayed) {
            *replayed = true;
            return;
        }
        // Each later tool choice ends any open inline typing through commitTextSession.
        commitTextSession();
    }));
}

// Coordinates --------------------------------------------------------------------------------

QRectF AnnotationCanvasView::contentRect() const
{
    const QRectF bounds(0, 0, width(), height());
    const QMarginsF& m = m_contentInsets;
    const QRectF content(m.left(), m.top(), bounds.width() - m.left() - m.right(),
                         bounds.height() - m.top() - m.bottom());
    // When the insets leave less than 50 points in either direction, a 50×50 square at the view's
    // centre is used instead. In a view 40 high, that square runs from 5 above the top to 5 below
    // the bottom.
    if (content.width() < minimumContent || content.height() < minimumContent) {
        const QPointF c = Geometry::mid(bounds);
        return {c.x() - minimumContent / 2, c.y() - minimumContent / 2, minimumContent, minimumContent};
    }
    return content;
}

double AnnotationCanvasView::displayScale() const
{
    if (!m_document || !m_document->baseImage())
        return 1.0;
    const QSizeF image = pointSize(m_document->baseImage());
    const QRectF content = contentRect();
    // The negated comparisons also reject NaN sizes, which fail every comparison.
    if (!(image.width() > 0) || !(image.height() > 0) || !(content.width() > 0) || !(content.height() > 0))
        return 1.0;
    // The smaller ratio fits both sides, and the cap at 1 never magnifies: a 2000×1000 image in
    // 1000×800 content gives min(0.5, 0.8, 1) = 0.5.
    return std::min({content.width() / image.width(), content.height() / image.height(), 1.0});
}

QRectF AnnotationCanvasView::fittedImageRect() const
{
    // Without an image, the whole view stands in as the image rect at scale 1.
    if (!m_document || !m_document->baseImage())
        return QRectF(0, 0, width(), height());
    const double s = displayScale();
    const QSizeF image = pointSize(m_document->baseImage());
    const QRectF content = contentRect();
    const double w = image.width() * s;
    const double h = image.height() * s;
    // The scaled image is centred in the content: the 1000×500 result in content at (48, 64) sized
    // 1000×800 lands at (48, 214).
    return {content.x() + (content.width() - w) / 2, content.y() + (content.height() - h) / 2, w, h};
}

QPointF AnnotationCanvasView::imagePoint(const QPointF& v) const
{
    const QRectF r = fittedImageRect();
    const double s = displayScale();
    // This is the inverse of viewPoint. It never divides by zero, since displayScale is either 1
    // or a ratio of positive sizes.
    return {(v.x() - r.x()) / s, (v.y() - r.y()) / s};
}

QPointF AnnotationCanvasView::viewPoint(const QPointF& p) const
{
    const QRectF r = fittedImageRect();
    const double s = displayScale();
    return {r.x() + s * p.x(), r.y() + s * p.y()};
}

// Mouse --------------------------------------------------------------------------------------

void AnnotationCanvasView::handleMouseDown(const CanvasMouseEvent& event)
{
    if (!m_document || !m_toolState)
        return;
    // The event location is in window coordinates, so it is mapped into the canvas before
    // conversion to image points.
    const QPointF p = imagePoint(mapFrom(window(), event.locationInWindow));
    if (m_textEdit.isOpen()) {
        // The click that ends inline typing does nothing else.
        commitTextSession();
        return;
    }
    // It is recorded for every tool, because moving and drawing both measure from it.
    m_dragStart = p;
    const double s = displayScale();

    auto editText = [this](const TextAnnotation& t) {
        beginTextSession(TextSession{t.id, t.position, t.fontSize, t.strokeColor}, t.text);
    };

    switch (m_toolState->currentTool()) {
    case ToolType::crop:
        m_crop.mouseDown(p);
        return;
    case ToolType::select: {
        // Only a double click on a text annotation edits it; any other double click carries on as
        // an ordinary press.
        if (event.clickCount == 2) {
            if (const std::optional<TextAnnotation> t = textAnnotationAt(p)) {
                editText(*t);
                return;
            }
        }
        // Handles of the selected annotation are tested before any hit test, so a handle wins over
        // whatever lies beneath it.
        if (const std::optional<QUuid> selected = m_document->selectedAnnotationID()) {
            const AnnotationList& list = m_document->annotations();
            const auto it =
                std::find_if(list.cbegin(), list.cend(), [&](const AnyAnnotation& a) { return a.id() == *selected; });
            if (it != list.cend()) {
                for (const auto& [handle, square] : it->handles(s)) {
                    if (Geometry::containsPoint(square, p)) {
                        // The one undo step of the whole resize gesture.
                        m_document->pushUndo();
                        m_interaction = Resizing{handle};
                        return;
                    }
                }
            }
        }
        // When nothing is picked the gesture stays Idle, and the drags that follow change nothing.
        const std::optional<QUuid> picked = m_document->select(p, hitTolerance / s);
        m_interaction = picked ? InteractionState{Moving{}} : InteractionState{Idle{}};
        return;
    }
    case ToolType::text:
        // A press on existing text reopens it; anywhere else, a new empty text starts at the press
        // with the tool's font size and colour.
        if (const std::optional<TextAnnotation> t = textAnnotationAt(p))
            editText(*t);
        else
            beginTextSession(TextSession{std::nullopt, p, m_toolState->fontSize(), m_toolState->strokeColor()},
                             QString());
        return;
    case ToolType::number: {
        // The counter is advanced before the add, so consecutive presses place 1, 2, 3 and so on
        // from wherever the document's counter stands.
        const std::int64_t n = m_document->nextNumber;
        m_document->nextNumber = n + 1;
        m_document->add(NumberAnnotation{QUuid::createUuid(), 0, m_toolState->strokeColor(), 3.0, p, n, 16.0});
        return;
    }
    case ToolType::rectangle:
    case ToolType::ellipse:
    case ToolType::arrow:
    case ToolType::line:
    case ToolType::pen:
    case ToolType::highlight:
    case ToolType::blur:
        m_interaction = Drawing{};
        // The shape starts at the press with zero extent; drags grow it, and the release adds it
        // to the document.
        m_inProgressAnnotation = makeInProgressAnnotation(p);
        update();
        return;
    }
}

void AnnotationCanvasView::handleMouseDragged(const CanvasMouseEvent& event)
{
    if (!m_document)
        return;
    const QPointF p = imagePoint(mapFrom(window(), event.locationInWindow));
    // Crop drags go to the controller whatever m_interaction holds.
    if (m_toolState && m_toolState->currentTool() == ToolType::crop) {
        m_crop.mouseDragged(p);
        return;
    }
    if (std::holds_alternative<Moving>(m_interaction)) {
        // Each step moves by the distance since the previous one; nothing keeps it on the image.
        m_document->moveSelected(p - m_dragStart);
        m_dragStart = p;
        update();
    } else if (const auto* resizing = std::get_if<Resizing>(&m_interaction)) {
        // Resizing passes the absolute point to the document, unlike Moving's step-by-step deltas.
        m_document->resizeSelected(resizing->handle, p);
        update();
    } else if (std::holds_alternative<Drawing>(m_interaction)) {
        updateInProgressAnnotation(p);
        update();
    }
}

void AnnotationCanvasView::handleMouseUp(const CanvasMouseEvent&)
{
    if (m_toolState && m_toolState->currentTool() == ToolType::crop) {
        m_crop.mouseUp();
        return;
    }
    if (std::holds_alternative<Drawing>(m_interaction) && m_inProgressAnnotation) {
        // The shape is moved out and reset first, so it is no longer drawn as in progress once the
        // document holds it.
        AnyAnnotation finished = std::move(*m_inProgressAnnotation);
        m_inProgressAnnotation.reset();
        if (m_document) {
            if (auto* highlight = finished.as<HighlightAnnotation>()) {
                if (const ImageRef& image = m_document->baseImage()) {
                    // When the backdrop check gives no answer, the flag keeps the false it was
                    // made with.
                    if (const std::optional<bool> dark =
                            isDarkBackdrop(*image, QRectF(highlight->origin, highlight->size)))
                        highlight->backdropIsDark = *dark;
                }
            }
            // No minimum size: a click without a drag adds a shape of size zero.
            m_document->add(std::move(finished));
        }
    }
    // This runs on every release, including one that drew nothing, so a Moving or Resizing state
    // never carries into the next press.
    m_inProgressAnnotation.reset();
    m_interaction = Idle{};
    update();
}

std::optional<TextAnnotation> AnnotationCanvasView::textAnnotationAt(const QPointF& p) const
{
    if (!m_document)
        return std::nullopt;
    // Text is hit within a margin of 6 view points around its bounds.
    const double outset = hitTolerance / displayScale();
    const AnnotationList& list = m_document->annotations();
    // The walk runs from the end, so when texts overlap, the one latest in the list is returned.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        const TextAnnotation* text = it->as<TextAnnotation>();
        if (!text)
            continue;
        // The outset can yield no rectangle, and such a text is skipped.
        const std::optional<QRectF> area = Geometry::insetBy(it->bounds(), -outset, -outset);
        if (area && Geometry::containsPoint(*area, p))
            return *text;
    }
    return std::nullopt;
}

std::optional<AnyAnnotation> AnnotationCanvasView::makeInProgressAnnotation(const QPointF& p) const
{
    if (!m_toolState)
        return std::nullopt;
    const QUuid id = QUuid::createUuid();
    const QColor color = m_toolState->strokeColor();
    const double width = m_toolState->strokeWidth();
    switch (m_toolState->currentTool()) {
    case ToolType::rectangle:
        return AnyAnnotation(RectangleAnnotation{id, 0, color, width, p, QSizeF(0, 0)});
    case ToolType::ellipse:
        return AnyAnnotation(EllipseAnnotation{id, 0, color, width, p, QSizeF(0, 0)});
    case ToolType::arrow:
        return AnyAnnotation(ArrowAnnotation{id, 0, color, width, p, p});
    case ToolType::line:
        return AnyAnnotation(LineAnnotation{id, 0, color, width, p, p});
    case ToolType::pen:
        // The stroke starts with the press point, and each drag appends one more point.
        return AnyAnnotation(FreehandAnnotation{id, 0, color, width, QList<QPointF>{p}});
    case ToolType::highlight:
        // Always the system yellow at width 3, whatever colour is chosen.
        return AnyAnnotation(HighlightAnnotation{id, 0, SystemColors::yellow(), 3.0, p, QSizeF(0, 0), false});
    case ToolType::blur:
        return AnyAnnotation(BlurAnnotation{id, 0, SystemColors::plainGray(), 3.0, p, QSizeF(0, 0)});
    case ToolType::select:
    case ToolType::crop:
    case ToolType::text:
    case ToolType::number:
        // These tools make no drawn shape; handleMouseDown handles their presses directly.
        return std::nullopt;
    }
    return std::nullopt;
}

void AnnotationCanvasView::updateInProgressAnnotation(const QPointF& p)
{
    if (!m_inProgressAnnotation)
        return;
    const QPointF a = m_dragStart;
    // Box shapes span the press and the current point in any direction: from (100, 50) dragged to
    // (40, 80), the origin is (40, 50) and the size 60×30.
    const QPointF origin(std::min(a.x(), p.x()), std::min(a.y(), p.y()));
    const QSizeF size(std::abs(p.x() - a.x()), std::abs(p.y() - a.y()));
    std::visit(
        [&](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, RectangleAnnotation> || std::is_same_v<R, EllipseAnnotation> ||
                          std::is_same_v<R, BlurAnnotation> || std::is_same_v<R, HighlightAnnotation>) {
                r.origin = origin;
                r.size = size;
            } else if constexpr (std::is_same_v<R, ArrowAnnotation> || std::is_same_v<R, LineAnnotation>) {
                // Lines and arrows keep their start and move only their end point.
                r.endPoint = p;
            } else if constexpr (std::is_same_v<R, FreehandAnnotation>) {
                r.points.append(p);
            } else {
                // Only text and number annotations may reach this branch, so a new annotation type
                // left unhandled above stops the build here.
                static_assert(std::is_same_v<R, TextAnnotation> || std::is_same_v<R, NumberAnnotation>);
            }
        },
        m_inProgressAnnotation->payload());
}

// Qt overrides -------------------------------------------------------------------------------

void AnnotationCanvasView::mousePressEvent(QMouseEvent* event)
{
    // Ignored events propagate to the parent widget.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    handleMouseDown(CanvasMouseEvent::from(*event, this, 1));
}

void AnnotationCanvasView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends press, release, double-click, release: the double click is the second press.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A click count of 2 is what lets the select tool open text for editing.
    handleMouseDown(CanvasMouseEvent::from(*event, this, 2));
}

void AnnotationCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    // For a move, button() is no button at all, so held buttons are read from buttons().
    if (!(event->buttons() & Qt::LeftButton)) {
        event->ignore();
        return;
    }
    handleMouseDragged(CanvasMouseEvent::from(*event, this, 1));
}

void AnnotationCanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    handleMouseUp(CanvasMouseEvent::from(*event, this, 1));
}

void AnnotationCanvasView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // When nothing in the window has the keyboard focus, the keys are the canvas's at once.
    if (!window()->focusWidget())
        setFocus(Qt::OtherFocusReason);
}

void AnnotationCanvasView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The fitted image rect depends on the view's size, so the inline editor's layout is redone
    // after each resize.
    layoutTextEditor();
}

void AnnotationCanvasView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawContents(painter);
}

AnnotationCanvasView* findCanvasView(QWidget* root)
{
    if (!root)
        return nullptr;
    if (auto* canvas = qobject_cast<AnnotationCanvasView*>(root))
        return canvas;
    // Children are searched in order, depth-first, and only widgets are descended into.
    for (QObject* child : root->children()) {
        if (!child->isWidgetType())
            continue;
        if (AnnotationCanvasView* found = findCanvasView(static_cast<QWidget*>(child)))
            return found;
    }
    return nullptr;
}

} // namespace zandrel
