/*
 * Builds the tool state and hooks the crop-clearing rule onto every assignment of the current
 * tool.
 */
#include "model/ToolState.h"

namespace zandrel {

ToolState::ToolState()
{
    currentTool.setDidSet([this](const ToolType& previous) {
        if (previous == ToolType::crop && currentTool() != ToolType::crop)
            cropRect.set(std::nullopt);
    });
}

} // namespace zandrel
