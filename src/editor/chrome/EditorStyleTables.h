// The editor's fixed style tables: the style bar's eight swatches and four widths, the palette's
// groups of tools with each tool's symbol, the crop bar's aspect titles, and which tools show the
// style bar and its widths. The same for every editor; the root view builds its bars from them.
#pragma once

#include "model/CropAspect.h"
#include "model/ToolType.h"

#include <QColor>
#include <QList>
#include <QString>

namespace zandrel {

struct EditorStyleTables {
    struct Swatch {
        QColor color;
        QString name;
    };
    struct Width {
        double strokeWidth;
        double dotDiameter;
        QString name;
    };

    // The eight swatches and four widths of the style bar.
    static const QList<Swatch>& swatchTable();
    static const QList<Width>& widthTable();
    // The palette's groups of tools, top to bottom, and each tool's symbol.
    static const QList<QList<ToolType>>& toolGroups();
    static QString toolSymbolName(ToolType tool);
    static QString aspectTitle(CropAspect aspect);
    // The tools that show the style bar, and those that also use the width buttons.
    static bool isColorTool(ToolType tool);
    static bool isWidthTool(ToolType tool);
};

} // namespace zandrel
