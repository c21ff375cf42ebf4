/*
 * Builds the text-recognition result panel's content. It has a header with a symbol, a status
 * title, line and character counts and a close button. Below that is an editable monospaced text
 * well with low-confidence lines tinted, then a bottom row of detection chips, a keyboard hint and
 * a Copy button. The constructor lays out everything except the chips; showDetections adds them
 * once and reruns layoutBottom, which grows the content and resizes the view. Edits retitle the
 * header to "Edited" and recount it. Copy, close and chip presses end in clipboard writes, link
 * opens or dismissRequested, and a left-button drag on the view moves its window.
 */
#include "ocr/OCRResultContentView.h"

#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromePassthroughView.h"
#include "chrome/ChromeSymbols.h"
#include "chrome/EditorSlabView.h"
#include "model/Colors.h"
#include "model/Fonts.h"
#include "ocr/Graphemes.h"
#include "ocr/OCRText.h"
#include "ocr/OCRTextView.h"
#include "ocr/OCRTextWellView.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// Layout values in points inside the slab's content: header height, gap under it, the chips'
// bottom distance above the content bottom, chip and button row heights, spacing between chips,
// and the meta label's right edge.
constexpr double kHeaderHeight = 22;
constexpr double kGap = 10;
constexpr double kChipsY = 34;
constexpr double kChipHeight = 22;
constexpr double kButtonRow = 26;
constexpr double kChipSpacing = 6;
// The close button starts at 378, so 8 points separate it from the meta label.
constexpr double kMetaRight = 370;

// Ctrl+Return in the platform's native spelling, shared by the Copy tooltip and the hint.
QString copyKeyText() { return QKeySequence(Qt::CTRL | Qt::Key_Return).toString(QKeySequence::NativeText); }

QFont textFont(const QPaintDevice* device) { return Fonts::monospaced(12, QFont::Normal, device); }

} // namespace

OCRResultContentView::OCRResultContentView(const std::vector<OCRLine>& lines, QWidget* parent)
    : QWidget(parent),
      m_slab(new EditorSlabView(18, true, this)),
      m_titleLabel(new OCRLabel([](const QPaintDevice* d) { return Fonts::system(12, QFont::DemiBold, d); },
                                Qt::AlignLeft, m_slab->content())),
      m_metaLabel(new OCRLabel([](const QPaintDevice* d) { return Fonts::monospacedDigits(10, QFont::Medium, d); },
                               Qt::AlignRight, m_slab->content())),
      m_hintLabel(new OCRLabel([](const QPaintDevice* d) { return Fonts::system(10, QFont::Normal, d); }, Qt::AlignLeft,
                               m_slab->content())),
      m_symbolView(new ChromePassthroughView(m_slab->content())),
      m_closeButton(
          new ChromeGlyphButton(QStringLiteral("xmark"), QStringLiteral("Dismiss (esc)"), 10, m_slab->content())),
      m_well(new OCRTextWellView(m_slab->content())),
      m_textView(new OCRTextView(textFont(this), m_well))
{
    QWidget* content = m_slab->content();

    // The text, with the uncertain lines tinted. Offsets count UTF-16 code units, as the
    // document does.
    const QString text = OCRText::joinedText(lines);
    m_textView->setPlainText(text);
    const std::vector<int> uncertain = OCRText::lowConfidenceIndices(lines);
    {
        // The step of length + 1 counts one separator between joined lines; for example, lines
        // "ab" and "c" start at 0 and 3.
        qsizetype offset = 0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const qsizetype length = lines[i].text.size();
            if (std::find(uncertain.begin(), uncertain.end(), int(i)) != uncertain.end()) {
                QTextCursor cursor(m_textView->document());
                cursor.setPosition(int(offset));
                cursor.setPosition(int(offset + length), QTextCursor::KeepAnchor);
                // The cursors are kept so the tint can be rebuilt when the appearance changes.
                m_uncertainLines.push_back(cursor);
            }
            offset += length + 1;
        }
        tintUncertainLines();
    }
    // Nothing done while building the text stays undoable or counts as a modification.
    m_textView->document()->setModified(false);
    m_textView->document()->clearUndoRedoStacks();
    connect(m_textView, &OCRTextView::escapePressed, this, &OCRResultContentView::dismissRequested);

    // The text's height at the well's width, less the two pixels of padding on either side,
    // measured on a copy: the view lays its own document out at whatever width it has now.
    const std::unique_ptr<QTextDocument> measured(m_textView->document()->clone());
    measured->setTextWidth(textWidth - 4);
    const double laidOut = measured->documentLayout()->documentSize().height();
    // Adds 16 for the text view's 8-point inset on each side of the well, then clamps; for
    // example, a laid-out height of 40.3 gives 41 + 16 = 57 before clamping.
    m_textHeight = std::clamp(std::ceil(laidOut) + 16, minTextHeight, maxTextHeight);

    // Header.
    m_symbolView->setGeometry(0, 3, 16, 16);
    static_cast<ChromePassthroughView*>(m_symbolView)->setPainter([](QPainter& p, const QWidget& view) {
        const QColor tint = SystemColors::secondaryLabelColor(ChromeAppearance::of(&view));
        const QImage symbol =
            ChromeSymbols::image(QStringLiteral("text.viewfinder"), 12, tint, view.devicePixelRatioF());
        const QSizeF size = QSizeF(symbol.size()) / symbol.devicePixelRatio();
        p.drawImage(QRectF(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size),
                    symbol);
    });
    m_symbolView->setToolTip(QStringLiteral("Recognised text"));
    m_titleLabel->setText(QStringLiteral("Copied to clipboard"));
    // The counts come from the joined text; the uncertain count appears only when it is nonzero.
    m_metaLabel->setRuns(metaRuns(text, int(uncertain.size())));
    m_closeButton->setGeometry(378, 0, 22, 22);
    connect(m_closeButton, &QAbstractButton::clicked, this, &OCRResultContentView::closePressed);
    // Placement depends on the labels' fitted sizes, so it follows setting their text.
    layoutHeader();

    // The well and the text inside it.
    m_well->setGeometry(0, int(kHeaderHeight + kGap), int(contentWidth), int(m_textHeight));
    // The text view sits 8 points inside the well on every side.
    m_textView->setGeometry(8, 8, int(contentWidth) - 16, int(m_textHeight) - 16);

    m_copyButton = new ChromeLabelButton(
        QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), true,
        QStringLiteral("Copy the text and dismiss (") + copyKeyText() + QLatin1Char(')'), content);
    m_copyButton->fitToHeight(kButtonRow);
    connect(m_copyButton, &QAbstractButton::clicked, this, &OCRResultContentView::copyPressed);
    m_hintLabel->setText(QStringLiteral("esc dismisses · ") + copyKeyText() + QStringLiteral(" copies"),
                         OCRLabel::Tone::tertiary);

    // Lays out the bottom with no chips yet; showDetections reruns it once chips exist.
    layoutBottom();
    m_slab->move(18, 12);
    setAlphaValue(m_slab, 0.0);

    // Connected last: building the text above is no edit.
    connect(m_textView, &QTextEdit::textChanged, this, &OCRResultContentView::textDidChange);
}

void OCRResultContentView::showDetections(std::vector<OCRDetection> detections)
{
    // m_detectionsPending is cleared here, so a second call does nothing and chips are never added
    // twice.
    if (!m_detectionsPending)
        return;
    m_detectionsPending = false;
    // Detections beyond chipLimit are dropped before any chip is made, so each chip's tag indexes
    // m_detections directly.
    if (int(detections.size()) > chipLimit)
        detections.resize(size_t(chipLimit));
    m_detections = std::move(detections);
    QWidget* content = m_slab->content();
    // Chips, while they fit in the row.
    double x = 0;
    for (size_t i = 0; i < m_detections.size(); ++i) {
        const OCRDetection& detection = m_detections[i];
        const QString symbol =
            detection.kind == OCRDetection::Kind::url ? QStringLiteral("arrow.up.right") : QStringLiteral("doc.on.doc");
        auto* chip = new ChromeLabelButton(detection.chipTitle(), symbol, false, chipHelp(detection), content);
        chip->fitToHeight(kChipHeight);
        // A chip that would cross the content's right edge is deleted and ends the row; its
        // detection and all later ones stay in m_detections without a chip.
        if (x + chip->width() > contentWidth) {
            delete chip;
            break;
        }
        chip->move(int(x), 0);
        // The tag is the detection's index, checked again in chipPressed.
        connect(chip, &QAbstractButton::clicked, this, [this, tag = int(i)] { chipPressed(tag); });
        // Added to a view that may be on screen already.
        chip->setVisible(true);
        m_chipButtons.push_back(chip);
        // For example, chips 80 and 100 wide put the next chip at x = 80 + 6 + 100 + 6 = 192.
        x += chip->width() + kChipSpacing;
    }
    // The bottom area's height depends on m_detections being non-empty, not on how many chips fit;
    // the Copy row moves down and the view is resized.
    layoutBottom();
    emit detectionsShown();
}

void OCRResultContentView::layoutBottom()
{
    // 36 holds the button row alone; 66 adds the chip row above it.
    const double bottomArea = m_detections.empty() ? 36 : 66;
    // For example, a 100-point text height with detections gives 66 + 100 + 10 + 22 = 198.
    const double contentHeight = bottomArea + m_textHeight + kGap + kHeaderHeight;
    for (ChromeLabelButton* chip : m_chipButtons)
        chip->move(chip->x(), int(contentHeight - kChipsY - kChipHeight));
    m_copyButton->move(int(contentWidth) - m_copyButton->width(), int(contentHeight - kButtonRow));
    const QSize hint = m_hintLabel->fittedSize();
    // Centres the hint vertically in the button row.
    m_hintLabel->setGeometry(0, int(contentHeight - kButtonRow + (kButtonRow - hint.height()) / 2), hint.width(),
                             hint.height());
    m_slab->setContentSize(QSizeF(contentWidth, contentHeight), EdgeInsets{12, 14, 12, 14});
    // The margin is 36 by 34, matching the slab's placement at (18, 12).
    resize(m_slab->width() + 36, m_slab->height() + 34);
}

void OCRResultContentView::layoutHeader()
{
    const QSize meta = m_metaLabel->fittedSize();
    // Right-aligned to kMetaRight at its fitted width.
    m_metaLabel->setGeometry(int(kMetaRight) - meta.width(), 4, meta.width(), 14);
    const QSize title = m_titleLabel->fittedSize();
    // The title runs from x 22 to 8 points short of the meta label; a longer title is elided, and
    // negative room gives it zero width.
    const int room = int(kMetaRight) - meta.width() - 30;
    m_titleLabel->setGeometry(22, 3, std::max(0, std::min(title.width(), room)), 16);
}

void OCRResultContentView::tintUncertainLines()
{
    QTextCharFormat tint;
    // Orange at 18% alpha, read from the current appearance, so it has to be rebuilt when the
    // appearance changes.
    tint.setBackground(ChromeAppearance::withAlpha(SystemColors::orange(ChromeAppearance::of(this)), 0.18));
    QList<QTextEdit::ExtraSelection> selections;
    for (const QTextCursor& cursor : m_uncertainLines)
        selections.append({cursor, tint});
    // Extra selections colour the ranges without changing the document's text or formats.
    m_textView->setExtraSelections(selections);
}

void OCRResultContentView::changeEvent(QEvent* event)
{
    // Nothing to rebuild when no line is tinted.
    if (ChromeAppearance::isChange(event) && !m_uncertainLines.empty())
        tintUncertainLines();
    QWidget::changeEvent(event);
}

std::vector<OCRLabel::Run> OCRResultContentView::metaRuns(const QString& text, int uncertain)
{
    // Empty text counts 0 lines, otherwise the newlines plus one, so "a\nb" is 2 lines; chars are
    // user-perceived characters.
    const qsizetype lines = text.isEmpty() ? 0 : text.count(QLatin1Char('\n')) + 1;
    std::vector<OCRLabel::Run> runs{
        {QString::number(lines) + (lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
             QStringLiteral(" · ") + QString::number(graphemeCount(text)) + QStringLiteral(" chars"),
         OCRLabel::Tone::secondary}};
    if (uncertain > 0)
        runs.push_back({QStringLiteral(" · ") + QString::number(uncertain) + QStringLiteral(" uncertain"),
                        OCRLabel::Tone::orange});
    return runs;
}

QString OCRResultContentView::chipHelp(const OCRDetection& detection)
{
    switch (detection.kind) {
    case OCRDetection::Kind::url:
        return QStringLiteral("Open ") + detection.url.toString(QUrl::FullyEncoded) + QStringLiteral(" in the browser");
    case OCRDetection::Kind::email:
    case OCRDetection::Kind::phone:
        return QStringLiteral("Copy ") + detection.value;
    }
    return {};
}

void OCRResultContentView::textDidChange()
{
    m_titleLabel->setText(QStringLiteral("Edited"));
    // Recounts from the edited text and passes 0 uncertain, so the orange run disappears after any
    // edit.
    m_metaLabel->setRuns(metaRuns(m_textView->toPlainText(), 0));
    layoutHeader();
}

void OCRResultContentView::copyAndDismiss()
{
    // Copies the text as edited, not as recognised.
    QGuiApplication::clipboard()->setText(m_textView->toPlainText());
    emit dismissRequested();
}

void OCRResultContentView::closePressed() { emit dismissRequested(); }

void OCRResultContentView::chipPressed(int tag)
{
    // An out-of-range tag is ignored.
    if (tag < 0 || size_t(tag) >= m_detections.size())
        return;
    const OCRDetection& detection = m_detections[size_t(tag)];
    switch (detection.kind) {
    case OCRDetection::Kind::email:
    case OCRDetection::Kind::phone:
        QGuiApplication::clipboard()->setText(detection.value);
        break;
    case OCRDetection::Kind::url: {
        // Recognised text is outside input: only web links go to the desktop, and only as a
        // URL handed to its opener, never through a shell.
        const QString scheme = detection.url.scheme();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            QDesktopServices::openUrl(detection.url);
        break;
    }
    }
}

void OCRResultContentView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Records the pointer's offset from the window's top-left, so that moving the window keeps
        // that offset instead of jumping.
        m_dragOffset = event->globalPosition().toPoint() - window()->pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void OCRResultContentView::mouseMoveEvent(QMouseEvent* event)
{
    // Moves only after a left press on this view has set the offset, and only while the button is
    // still held.
    if (m_dragOffset && (event->buttons() & Qt::LeftButton)) {
        window()->move(event->globalPosition().toPoint() - *m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void OCRResultContentView::mouseReleaseEvent(QMouseEvent* event)
{
    // Any release ends the drag.
    m_dragOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

} // namespace zandrel
