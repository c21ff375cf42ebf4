/*
 * Holds the editor's fixed style data in function-local static tables, built once on first use and
 * returned by reference. Switch-based lookups map each tool to its symbol name and each crop
 * aspect to its title. isColorTool builds on isWidthTool, so every width tool is also a colour
 * tool.
 */
#include "editor/chrome/EditorStyleTables.h"

#include "model/Colors.h"

namespace zandrel {

const QList<EditorStyleTables::Swatch>& EditorStyleTables::swatchTable()
{
    // The list order is the order in which callers get the swatches.
    static const QList<Swatch> table{
        {SystemColors::red(), QStringLiteral("Red")},       {SystemColors::orange(), QStringLiteral("Orange")},
        {SystemColors::yellow(), QStringLiteral("Yellow")}, {SystemColors::green(), QStringLiteral("Green")},
        {SystemColors::blue(), QStringLiteral("Blue")},     {SystemColors::purple(), QStringLiteral("Purple")},
        {SystemColors::white(), QStringLiteral("White")},   {SystemColors::black(), QStringLiteral("Black")},
    };
    return table;
}

const QList<EditorStyleTables::Width>& EditorStyleTables::widthTable()
{
    // Each entry pairs the stroke width with its dotDiameter, both growing step by step; for
    // example, Regular strokes at 3 with a dot of 6.
    static const QList<Width> table{
        {2, 4, QStringLiteral("Thin")},
        {3, 6, QStringLiteral("Regular")},
        {5, 9, QStringLiteral("Thick")},
        {8, 12, QStringLiteral("Heavy")},
    };
    return table;
}

const QList<QList<ToolType>>& EditorStyleTables::toolGroups()
{
    // Inner lists are palette groups in order; each of the eleven tools toolSymbolName handles
    // appears in exactly one group.
    static const QList<QList<ToolType>> groups{
        {ToolType::select, ToolType::crop},
        {ToolType::rectangle, ToolType::ellipse, ToolType::arrow, ToolType::line, ToolType::pen},
        {ToolType::highlight, ToolType::blur},
        {ToolType::text, ToolType::number},
    };
    return groups;
}

QString EditorStyleTables::toolSymbolName(ToolType tool)
{
    switch (tool) {
    case ToolType::select:
        return QStringLiteral("cursorarrow");
    case ToolType::crop:
        return QStringLiteral("crop");
    case ToolType::rectangle:
        return QStringLiteral("rectangle");
    case ToolType::ellipse:
        return QStringLiteral("circle");
    case ToolType::arrow:
        return QStringLiteral("arrow.up.right");
    case ToolType::line:
        return QStringLiteral("line.diagonal");
    case ToolType::pen:
        return QStringLiteral("scribble");
    case ToolType::highlight:
        return QStringLiteral("highlighter");
    case ToolType::blur:
        return QStringLiteral("drop");
    case ToolType::text:
        return QStringLiteral("textformat");
    case ToolType::number:
        return QStringLiteral("1.circle");
    }
    // A value outside the listed enumerators yields an empty name.
    return {};
}

QString EditorStyleTables::aspectTitle(CropAspect aspect)
{
    switch (aspect) {
    case CropAspect::freeform:
        return QStringLiteral("Free");
    case CropAspect::original:
        return QStringLiteral("Original");
    case CropAspect::square:
        return QStringLiteral("1:1");
    case CropAspect::wide:
        return QStringLiteral("16:9");
    case CropAspect::standard:
        return QStringLiteral("4:3");
    case CropAspect::classic:
        return QStringLiteral("3:2");
    }
    // An unlisted aspect yields an empty title.
    return {};
}

bool EditorStyleTables::isWidthTool(ToolType tool)
{
    // Only the five shape and stroke tools take a width; highlight, blur, text, number, select and
    // crop fall to default.
    switch (tool) {
    case ToolType::rectangle:
    case ToolType::ellipse:
    case ToolType::arrow:
    case ToolType::line:
    case ToolType::pen:
        return true;
    default:
        return false;
    }
}

bool EditorStyleTables::isColorTool(ToolType tool)
{
    // Text and number take a colour but no width; select, crop, highlight and blur take neither.
    return isWidthTool(tool) || tool == ToolType::text || tool == ToolType::number;
}

} // namespace zandrel
