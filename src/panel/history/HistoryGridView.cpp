/*
 * Lays out the history cells as a grid inside a widget whose height follows its width. setItems
 * replaces the cells; layoutCells places them at every resize; heightForWidth reports the height
 * the same column rule needs, so an enclosing scroll view can size it. columnsFor is the single
 * rule both sides share.
 */
#include "panel/history/HistoryGridView.h"

#include "panel/history/HistoryStyle.h"
#include "panel/history/HistoryThumbnail.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace zandrel {

using namespace HistoryStyle;

HistoryGridView::HistoryGridView(HistoryThumbnailLoader& loader, QWidget* parent) : QWidget(parent), m_loader(loader)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag the layout would not call heightForWidth, and the grid's height would not
    // follow its width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

HistoryGridView::Columns HistoryGridView::columnsFor(double contentWidth)
{
    // Example: content 468 (500 minus padding) gives floor(480 / 162) = 2 columns; shared (468 −
    // 12) / 2 = 228 is clamped to 200.
    const int count =
        std::max(1, static_cast<int>(std::floor((contentWidth + gridSpacing) / (cellMinimumWidth + gridSpacing))));
    const double shared = (contentWidth - gridSpacing * (count - 1)) / count;
    return Columns{count, std::clamp(shared, cellMinimumWidth, cellMaximumWidth)};
}

void HistoryGridView::setItems(const QList<QByteArray>& paths)
{
    // Old cells are deleted outright; their connections go with them.
    qDeleteAll(m_cells);
    m_cells.clear();
    for (const QByteArray& path : paths) {
        auto* cell = new HistoryThumbnail(path, m_loader, this);
        connect(cell, &HistoryThumbnail::openRequested, this, &HistoryGridView::openRequested);
        m_cells.push_back(cell);
    }
    layoutCells();
    for (HistoryThumbnail* cell : m_cells)
        cell->show();
    // Makes the layout ask for the new height after the cell count changed.
    updateGeometry();
}

int HistoryGridView::heightForWidth(int width) const
{
    const Columns columns = columnsFor(width - 2 * padding);
    // Ceiling division: 5 cells in 2 columns take 3 rows.
    const auto rows = static_cast<int>((m_cells.size() + columns.count - 1) / columns.count);
    if (rows == 0)
        return 2 * padding;
    return 2 * padding + rows * HistoryThumbnail::cellHeight() + static_cast<int>(std::ceil((rows - 1) * gridSpacing));
}

QSize HistoryGridView::sizeHint() const
{
    return QSize(HistoryStyle::minimumWidth, heightForWidth(HistoryStyle::minimumWidth));
}

void HistoryGridView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutCells();
}

void HistoryGridView::layoutCells()
{
    const double content = width() - 2 * padding;
    const Columns columns = columnsFor(content);
    // Centred when the columns, at their widest, do not fill the width.
    const double used = columns.count * columns.width + (columns.count - 1) * gridSpacing;
    // Continuing the example, used = 412, so left = 16 + 28 = 44.
    const double left = padding + std::max(0.0, (content - used) / 2);
    const int cellHeight = HistoryThumbnail::cellHeight();
    for (int i = 0; i < m_cells.size(); ++i) {
        const int column = i % columns.count;
        const int row = i / columns.count;
        const double x = left + column * (columns.width + gridSpacing);
        const double y = padding + row * (cellHeight + gridSpacing);
        // Both edges are rounded and the width is taken between them, so neighbouring cells keep
        // exactly the spacing without gaps or overlaps.
        const int x0 = static_cast<int>(std::lround(x));
        m_cells[i]->setGeometry(x0, static_cast<int>(std::lround(y)),
                                static_cast<int>(std::lround(x + columns.width)) - x0, cellHeight);
    }
}

} // namespace zandrel
