/*
 * Builds the history window's content and keeps it in step with the capture store. The constructor
 * lays out the header, the divider, the empty label and a scroll area around the grid, then ties
 * the store's clearing to emptying the view. appear() reads the list; setItems() shows either the
 * grid or the empty label. A click in the grid reaches open(), which reads the whole file and
 * either asks for an editor or shows a warning that replaces the previous one.
 */
#include "panel/history/HistoryView.h"

#include "chrome/ChromeAppearance.h"
#include "panel/history/CaptureHistory.h"
#include "panel/history/HistoryGridView.h"
#include "panel/history/HistoryStyle.h"
#include "panel/history/HistoryThumbnailLoader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zandrel {

using namespace HistoryStyle;

HistoryView::HistoryView(CaptureHistory& history, QWidget* parent)
    : QWidget(parent), m_history(history), m_loader(std::make_unique<HistoryThumbnailLoader>())
{
    setMinimumSize(HistoryStyle::minimumWidth, HistoryStyle::minimumHeight);
    setAutoFillBackground(true);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(padding, padding, padding, padding);
    m_title = new QLabel(QStringLiteral("Capture History"));
    m_title->setFont(headline());
    m_clearAll = new QPushButton(QStringLiteral("Clear All"));
    m_clearAll->setFont(smallControl());
    m_clearAll->setCursor(Qt::PointingHandCursor);
    connect(m_clearAll, &QPushButton::clicked, this, [this] { clearAll(); });
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_clearAll, 0, Qt::AlignVCenter);

    m_divider = new QWidget;
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);

    m_empty = new QLabel(QStringLiteral("No captures yet"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(Fonts::system(13));

    // The grid keeps a reference to this loader, so m_loader is made in the initialiser list,
    // before this line.
    m_grid = new HistoryGridView(*m_loader);
    connect(m_grid, &HistoryGridView::openRequested, this, &HistoryView::open);
    m_scroll = new QScrollArea;
    m_scroll->setWidget(m_grid);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Neither the viewport nor the grid fills its background, so the view's own fill shows behind
    // the cells.
    m_scroll->viewport()->setAutoFillBackground(false);
    m_grid->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(m_divider);
    // The empty text takes the whole space below, so it sits in its middle.
    column->addWidget(m_empty, 1);
    column->addWidget(m_scroll, 1);

    // Every clearing of the store empties the view, whether it comes from here or from the
    // settings window; clearAll() relies on this because it only clears the store.
    connect(&m_history, &CaptureHistory::cleared, this, [this] { setItems({}); });

    applyAppearance();
    // The view starts with the empty label shown and the scroll area hidden until appear() reads
    // the store.
    setItems({});
}

HistoryView::~HistoryView() = default;

void HistoryView::appear()
{
    // Captures past the retention go before the list is read, so the window never shows them.
    m_history.removeExpired();
    setItems(m_history.files());
}

void HistoryView::clearAll() { m_history.clearAll(); }

void HistoryView::setItems(QList<QByteArray> items)
{
    m_items = std::move(items);
    m_grid->setItems(m_items);
    m_empty->setVisible(m_items.isEmpty());
    m_scroll->setVisible(!m_items.isEmpty());
    // A new list starts at its top rather than at the previous list's scroll position.
    m_scroll->verticalScrollBar()->setValue(0);
}

void HistoryView::open(const QByteArray& path)
{
    // The read runs on the calling thread at full size, so a large file holds up the window until
    // it is decoded or refused.
    const Result<QImage> image = HistoryThumbnailLoader::readFull(path);
    if (!image) {
        showOpenFailure(image.description());
        return;
    }
    emit editorRequested(*image);
}

void HistoryView::showOpenFailure(const QString& why)
{
    // One message at a time, beside the history window; the window stays usable meanwhile.
    if (m_openFailure)
        m_openFailure->close();
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Cannot Open Capture"), why, QMessageBox::Ok, window());
    // The file's name is in it, and may look like markup.
    box->setTextFormat(Qt::PlainText);
    // The box frees itself when dismissed; m_openFailure is a QPointer, so it reads null
    // afterwards and the check above skips it.
    box->setAttribute(Qt::WA_DeleteOnClose, true);
    box->setWindowModality(Qt::NonModal);
    m_openFailure = box;
    box->show();
}

void HistoryView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ChromeAppearance::isChange(event))
        applyAppearance();
}

void HistoryView::applyAppearance()
{
    // Colours come from the appearance in effect now, so a light or dark switch reaching
    // changeEvent recolours the divider, the empty text and the red "Clear All" text.
    const Appearance appearance = ChromeAppearance::of(this);
    QPalette divider = m_divider->palette();
    divider.setColor(QPalette::Window, SystemColors::separatorColor(appearance));
    m_divider->setPalette(divider);
    QPalette empty = m_empty->palette();
    empty.setColor(QPalette::WindowText, SystemColors::secondaryLabelColor(appearance));
    m_empty->setPalette(empty);
    QPalette button = m_clearAll->palette();
    button.setColor(QPalette::ButtonText, SystemColors::red(appearance));
    m_clearAll->setPalette(button);
}

} // namespace zandrel
