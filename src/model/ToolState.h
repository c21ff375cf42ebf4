// The editor's current tool and drawing style, one per editor window, shared by its bars (which
// write it) and its canvas (which reads it). Every field is published; every assignment
// notifies, equal values included. Leaving the crop tool discards a pending crop rectangle.
#pragma once

#include "base/Observable.h"
#include "model/Colors.h"
#include "model/CropAspect.h"
#include "model/ToolType.h"

#include <QColor>
#include <QRectF>

#include <optional>

namespace zandrel {

class ToolState {
public:
    ToolState();
    ToolState(const ToolState&) = delete;
    ToolState& operator=(const ToolState&) = delete;

    // Hears every assignment of the six fields.
    ChangeNotifier changes;
    // Assigning a tool other than crop while crop is current also assigns cropRect none, after
    // the tool's own notice.
    Published<ToolType> currentTool{ToolType::arrow, &changes};
    Published<QColor> strokeColor{SystemColors::red(), &changes};
    Published<double> strokeWidth{3.0, &changes};
    Published<double> fontSize{24.0, &changes};
    // Image space; nothing while no crop is pending.
    Published<std::optional<QRectF>> cropRect{std::nullopt, &changes};
    Published<CropAspect> cropAspect{CropAspect::freeform, &changes};
};

} // namespace zandrel
