/*
 * Looks up each tool's raw string, display name and shortcut letter in one table indexed by the
 * enumeration's value. The raw lookup is reversed by a linear search.
 */
#include "model/ToolType.h"

namespace zandrel {

namespace {

struct ToolInfo {
    const char* raw;
    const char* name;
    const char* key;
};

// Indexed by the enumeration's value.
constexpr ToolInfo infos[] = {
    {"select", "Select", "V"},   {"crop", "Crop", "C"},           {"rectangle", "Rectangle", "R"},
    {"ellipse", "Ellipse", "E"}, {"arrow", "Arrow", "A"},         {"line", "Line", "L"},
    {"pen", "Pen", "P"},         {"highlight", "Highlight", "H"}, {"blur", "Blur", "B"},
    {"text", "Text", "T"},       {"number", "Number", "N"},
};
// Stops the build when a tool has no row. The rows must still follow the enumeration's order.
static_assert(std::size(infos) == allToolTypes.size());

const ToolInfo& info(ToolType tool) { return infos[static_cast<int>(tool)]; }

} // namespace

QString rawValue(ToolType tool) { return QString::fromLatin1(info(tool).raw); }
QString displayName(ToolType tool) { return QString::fromLatin1(info(tool).name); }
QString shortcutKey(ToolType tool) { return QString::fromLatin1(info(tool).key); }

std::optional<ToolType> toolTypeFromRawValue(const QString& raw)
{
    // Tries the tools in enumeration order. An empty or unknown string gives nothing, and so does
    // "Select", since matching is case-sensitive.
    for (ToolType tool : allToolTypes) {
        if (raw == QLatin1String(info(tool).raw))
            return tool;
    }
    return std::nullopt;
}

} // namespace zandrel
