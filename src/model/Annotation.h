// The nine annotation kinds as plain value records, and AnyAnnotation holding any one of them.
//
// Geometry is in image space: points of the base image, origin top-left, y down. Records carry
// no defaults; whoever makes one supplies every field. Each operation (bounds, draw, hit test,
// move, handles, resize) dispatches over the variant, so a kind an operation forgot fails to
// compile. Point lists and texts are implicitly shared, so copying an annotation (an undo
// snapshot) never copies a stroke's points until one side changes them.
#pragma once

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <map>
#include <variant>

class QPainter;

namespace zandrel {

enum class ResizeHandle : int {
    topLeft = 0,
    topRight = 1,
    bottomLeft = 2,
    bottomRight = 3,
    topCenter = 4,
    bottomCenter = 5,
    leftCenter = 6,
    rightCenter = 7,
};

inline constexpr std::array<ResizeHandle, 8> allResizeHandles{
    ResizeHandle::topLeft,   ResizeHandle::topRight,     ResizeHandle::bottomLeft, ResizeHandle::bottomRight,
    ResizeHandle::topCenter, ResizeHandle::bottomCenter, ResizeHandle::leftCenter, ResizeHandle::rightCenter,
};

using HandleMap = std::map<ResizeHandle, QRectF>;

struct RectangleAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor;
    double strokeWidth;
    QPointF origin;
    QSizeF size;
};

struct EllipseAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor;
    double strokeWidth;
    QPointF origin;
    QSizeF size;
};

struct ArrowAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor;
    double strokeWidth;
    QPointF startPoint; // the tail
    QPointF endPoint; // the tip

    // Head length, shared by the bounds and the drawn head.
    double headLength() const;
    QRectF bounds() const;
};

struct LineAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor;
    double strokeWidth;
    QPointF startPoint;
    QPointF endPoint;
};

struct FreehandAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor;
    double strokeWidth;
    QList<QPointF> points; // the stroke as recorded

    QRectF bounds() const;
    bool hitTest(const QPointF& p, double tolerance) const;
    void move(const QPointF& delta);
};

struct TextAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor; // the text colour
    double strokeWidth; // not used
    QPointF position; // left end of the first line's baseline
    QString text; // lines separated by line feeds
    double fontSize;

    QRectF bounds() const;
};

struct BlurAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor;
    double strokeWidth;
    QPointF origin;
    QSizeF size;
};

struct HighlightAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor; // the fill colour, its own alpha included
    double strokeWidth;
    QPointF origin;
    QSizeF size;
    bool backdropIsDark;
};

struct NumberAnnotation {
    QUuid id;
    std::int64_t zIndex;
    QColor strokeColor; // the disc colour
    double strokeWidth;
    QPointF center;
    std::int64_t number;
    double radius;
};

class AnyAnnotation {
public:
    // The case tags, in the order of the variant's alternatives.
    enum class Kind : int { rectangle = 0, ellipse, arrow, line, freehand, text, blur, highlight, number };

    using Payload =
        std::variant<RectangleAnnotation, EllipseAnnotation, ArrowAnnotation, LineAnnotation, FreehandAnnotation,
                     TextAnnotation, BlurAnnotation, HighlightAnnotation, NumberAnnotation>;

    template <typename Record>
    AnyAnnotation(Record record) : m_payload(std::move(record))
    {
    }

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }
    const Payload& payload() const { return m_payload; }
    Payload& payload() { return m_payload; }

    template <typename Record>
    const Record* as() const
    {
        return std::get_if<Record>(&m_payload);
    }
    template <typename Record>
    Record* as()
    {
        return std::get_if<Record>(&m_payload);
    }

    QUuid id() const;
    std::int64_t zIndex() const;
    void setZIndex(std::int64_t z);
    QColor strokeColor() const;
    double strokeWidth() const;

    QRectF bounds() const;

    // Drawing in image space through the painter's transformation (AnnotationRendering.cpp).
    void draw(QPainter& painter) const;

    // Editing geometry (AnnotationEditing.cpp).
    bool hitTest(const QPointF& point, double tolerance) const;
    void move(const QPointF& delta);
    HandleMap handles(double scale) const;
    void resize(ResizeHandle handle, const QPointF& point);

private:
    Payload m_payload;
};

using AnnotationList = QList<AnyAnnotation>;

} // namespace zandrel
