// The crop tool's mouse gesture as a state machine of its own, apart from the canvas widget that
// feeds it: a press on a handle square of the pending crop rectangle resizes it, a press inside
// it moves it, and a press anywhere else defines a new one from the press point; each drag
// writes the tool state's pending rectangle, snapped to the image's edges and centre lines and
// held to the preset's ratio; the release ends the gesture and drops a newly defined rectangle
// too small to be meant (a click).
//
// Image points throughout. The handle squares and the snap distance are view lengths, turned
// into image lengths by the canvas's display scale.
#pragma once

#include "model/Annotation.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <variant>

namespace zandrel {

class ToolState;

class CropGesture {
public:
    static constexpr double handleSide = 16.0; // view points
    static constexpr double snapDistance = 6.0; // view points
    static constexpr double minimumDefined = 4.0; // image points: a smaller new rectangle is a click

    enum class Phase { idle, defining, moving, resizing };

    // What one event works with: the image's point size, the canvas's display scale and the crop
    // preset's width-to-height ratio (none for a free crop).
    struct Frame {
        QSizeF image;
        double scale = 1.0;
        std::optional<double> ratio;
    };

    Phase phase() const;
    // The handle being dragged while resizing.
    std::optional<ResizeHandle> handle() const;

    void press(ToolState& tools, const QPointF& point, const Frame& frame);
    void drag(ToolState& tools, const QPointF& point, const Frame& frame);
    void release(ToolState& tools);

private:
    struct Defining {
        QPointF anchor;
    };
    struct Moving {
        QPointF last;
        // The rectangle before this step's snap: a snap lets go as the mouse moves on.
        QRectF raw;
    };
    struct Resizing {
        ResizeHandle handle;
    };
    struct Idle {};

    std::variant<Idle, Defining, Moving, Resizing> m_state = Idle{};
};

} // namespace zandrel
