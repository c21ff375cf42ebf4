// The eleven tools of the editor, with the raw string each is known by, its display name and
// its one-letter shortcut (shown upper case; typed lower case on the canvas).
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace zandrel {

enum class ToolType { select, crop, rectangle, ellipse, arrow, line, pen, highlight, blur, text, number };

inline constexpr std::array<ToolType, 11> allToolTypes{
    ToolType::select, ToolType::crop,      ToolType::rectangle, ToolType::ellipse, ToolType::arrow,  ToolType::line,
    ToolType::pen,    ToolType::highlight, ToolType::blur,      ToolType::text,    ToolType::number,
};

QString rawValue(ToolType tool);
// The tool whose raw value is exactly this string (case-sensitive), or nothing.
std::optional<ToolType> toolTypeFromRawValue(const QString& raw);
QString displayName(ToolType tool);
QString shortcutKey(ToolType tool);

} // namespace zandrel
