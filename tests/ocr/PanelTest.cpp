// The result panel, its content and the notice, on the offscreen platform: frames and texts,
// the counts line before and after an edit, the chips, the keys, copying, and how the
// controller replaces and removes its windows.
#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/EditorSlabView.h"
#include "ocr/AnchoredOrigin.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/OCRText.h"
#include "ocr/OCRTextView.h"
#include "ocr/OCRTextWellView.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>

#include <gtest/gtest.h>

#include <optional>

using namespace zandrel;
using namespace zandrel::test;

namespace {

std::vector<OCRLine> lines(const QStringList& texts, float confidence = 0.95f)
{
    std::vector<OCRLine> out;
    for (const QString& text : texts)
        out.push_back({text, confidence});
    return out;
}

// Delivers one key press synchronously, so the widget has handled it before this returns; no
// release follows. The text is the character a text view inserts, so Escape and Ctrl+Return are
// sent with none.
void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &event);
}

// gtest builds a fresh fixture for each test, so every test starts with a controller showing no
// panel or notice, and what it shows goes with it.
class PanelTest : public ::testing::Test {
protected:
    OCRResultPanelController results;
};

// Receives the links the panel hands to the desktop.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // Every URL handed over, in the order received; the chip test expects exactly one.
    std::vector<QUrl> opened;
public slots:
    // setUrlHandler finds this slot by the name "open" through the meta-object, which the moc
    // include at the end of the file supplies.
    void open(const QUrl& url) { opened.push_back(url); }
};

// A content view with the chips of its text, as the controller hands them in.
void showChips(OCRResultContentView& view, const std::vector<OCRLine>& lines)
{
    // Two steps, as the controller takes them: the view is built from the text alone and the chips
    // arrive later, capped at the view's own chip limit.
    view.showDetections(OCRText::detectLinks(lines, OCRResultContentView::chipLimit));
}

} // namespace

TEST_F(PanelTest, ContentFramesFollowTheTextAndTheDetections)
{
    // Each case gives the text height, the bottom area and the chip count; every frame checked in
    // the loop is derived from them.
    struct Case {
        const char* name;
        QStringList texts;
        double textHeight;
        double bottomArea;
        size_t chips;
    };
    // Sixty lines are more than the text well shows, so its height stops at 330 and the text
    // scrolls.
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("line %1 of a long listing").arg(i);
    const Case cases[] = {
        {"one line, nothing detected", {QStringLiteral("Hello")}, 44, 36, 0},
        {"long text scrolls", many, 330, 36, 0},
        {"four detections, three chips", {QStringLiteral("a.com b.com c.com d.com")}, 44, 66, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OCRResultContentView view(lines(c.texts));
        showChips(view, lines(c.texts));
        // Content height stacks the bottom area, the text well, 10 and 22; one plain line gives 36
        // + 44 + 10 + 22 = 112.
        const double contentHeight = c.bottomArea + c.textHeight + 10 + 22;
        EXPECT_EQ(view.textHeight(), c.textHeight);
        // The slab adds 14 on each side of the 400-wide content and 12 above and below, so 400 by
        // 112 becomes 428 by 136.
        EXPECT_EQ(view.slab()->size(), QSize(400 + 28, int(contentHeight) + 24));
        // The window leaves 18 beside the slab on each side, 12 above it and 22 below, so 428 by
        // 136 becomes 464 by 170.
        EXPECT_EQ(view.size(), view.slab()->size() + QSize(36, 34));
        EXPECT_EQ(view.slab()->pos(), QPoint(18, 12));
        EXPECT_EQ(view.slab()->content()->geometry(), QRect(14, 12, 400, int(contentHeight)));
        // The text well starts 32 below the content's top, under the 22-high close glyph, and the
        // text view is inset 8 on every side, so a 44-high well holds a 28-high view.
        EXPECT_EQ(view.textWell()->geometry(), QRect(0, 32, 400, int(c.textHeight)));
        EXPECT_EQ(view.textView()->geometry(), QRect(8, 8, 384, int(c.textHeight) - 16));
        // 378 is 400 minus the glyph's 22, putting the close glyph in the top right corner.
        EXPECT_EQ(view.closeButton()->geometry(), QRect(378, 0, 22, 22));
        EXPECT_EQ(view.chipButtons().size(), c.chips);
        const QRect copy = view.copyButton()->geometry();
        // QRect's right and bottom are inclusive, so adding 1 checks that the copy button sits
        // flush with the content's right and bottom edges.
        EXPECT_EQ(copy.right() + 1, 400);
        EXPECT_EQ(copy.bottom() + 1, int(contentHeight));
        EXPECT_EQ(copy.height(), 26);
        // Chips run from the content's left edge, 6 apart, in one row 56 above its bottom: at 142
        // - 56 = 86 in the chips case, where the content is 66 + 44 + 32 = 142 high.
        int x = 0;
        for (ChromeLabelButton* chip : view.chipButtons()) {
            EXPECT_EQ(chip->geometry(), QRect(x, int(contentHeight) - 56, chip->width(), 22));
            x += chip->width() + 6;
        }
    }
}

TEST_F(PanelTest, ALongChipThatWouldPassTheRowIsLeftOutWithTheOnesAfterIt)
{
    const QString longHost = QStringLiteral("averyveryverylongsubdomainname.example.com");
    OCRResultContentView view(lines({QStringLiteral("a@example.com b@example.com ") + longHost}));
    showChips(view, lines({QStringLiteral("a@example.com b@example.com ") + longHost}));
    // Three things are detected but only two become chips, the long host's chip being the one that
    // would pass the row.
    ASSERT_EQ(view.detections().size(), 3u);
    ASSERT_EQ(view.chipButtons().size(), 2u);
    // 399 is the content's last column, so the last chip shown ends inside the 400-wide row.
    EXPECT_LE(view.chipButtons().back()->geometry().right(), 399);
}

TEST_F(PanelTest, TextsAndTooltipsAreThePanelsOwn)
{
    const std::vector<OCRLine> text =
        lines({QStringLiteral("Visit https://example.org"), QStringLiteral("mail ada@example.com")});
    OCRResultContentView view(text);
    showChips(view, text);
    // Before any edit the title says the text was copied; an edit changes it, as the tinting test
    // below shows.
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Copied to clipboard"));
    EXPECT_EQ(view.closeButton()->toolTip(), QStringLiteral("Dismiss (esc)"));
    EXPECT_EQ(view.copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_TRUE(view.copyButton()->prominent());
    EXPECT_EQ(view.copyButton()->toolTip(), QStringLiteral("Copy the text and dismiss (Ctrl+Return)"));
    EXPECT_EQ(view.hintLabel()->text(), QStringLiteral("esc dismisses · Ctrl+Return copies"));
    ASSERT_EQ(view.chipButtons().size(), 2u);
    // A link's chip shows only its host and opens the link; an address's chip carries a copy
    // symbol and copies the address.
    EXPECT_EQ(view.chipButtons()[0]->text(), QStringLiteral("example.org"));
    EXPECT_EQ(view.chipButtons()[0]->symbolName(), QStringLiteral("arrow.up.right"));
    EXPECT_EQ(view.chipButtons()[0]->toolTip(), QStringLiteral("Open https://example.org in the browser"));
    EXPECT_EQ(view.chipButtons()[1]->symbolName(), QStringLiteral("doc.on.doc"));
    EXPECT_EQ(view.chipButtons()[1]->toolTip(), QStringLiteral("Copy ada@example.com"));
    // The view joins the recognised lines with line feeds.
    EXPECT_EQ(view.textView()->toPlainText(), QStringLiteral("Visit https://example.org\nmail ada@example.com"));
}

TEST_F(PanelTest, MetaLineCountsEveryPieceBetweenLineFeedsAndUserPerceivedCharacters)
{
    struct Case {
        QString text;
        int uncertain;
        QString counts;
        QString uncertainPart;
    };
    // Characters are those the user perceives as one, line feeds included: "ab\ncd" is 5, and the
    // joined emoji, the space and the accented letter make 3. Empty text has 0 lines, not one
    // empty piece.
    const Case cases[] = {
        {QString(), 0, QStringLiteral("0 lines · 0 chars"), {}},
        {QStringLiteral("Hello"), 0, QStringLiteral("1 line · 5 chars"), {}},
        {QStringLiteral("ab\ncd"), 2, QStringLiteral("2 lines · 5 chars"), QStringLiteral(" · 2 uncertain")},
        // Empty pieces count, as an editor shows them: the line count does not jump when the
        // user presses Return.
        {QStringLiteral("a\n\nb"), 0, QStringLiteral("3 lines · 4 chars"), {}},
        {QStringLiteral("a\n"), 0, QStringLiteral("2 lines · 2 chars"), {}},
        {QStringLiteral("👩‍💻 é"), 1, QStringLiteral("1 line · 3 chars"), QStringLiteral(" · 1 uncertain")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const std::vector<OCRLabel::Run> runs = OCRResultContentView::metaRuns(c.text, c.uncertain);
        // The orange run follows only a nonzero uncertain count; otherwise the counts run stands
        // alone.
        ASSERT_EQ(runs.size(), c.uncertainPart.isEmpty() ? 1u : 2u);
        EXPECT_EQ(runs[0].text, c.counts);
        EXPECT_EQ(runs[0].tone, OCRLabel::Tone::secondary);
        if (runs.size() == 2) {
            EXPECT_EQ(runs[1].text, c.uncertainPart);
            EXPECT_EQ(runs[1].tone, OCRLabel::Tone::orange);
        }
    }
}

TEST_F(PanelTest, UncertainLinesAreTintedAndAnEditDropsTheUncertainCountAndSaysEdited)
{
    // 0.5 and 0.79 count as uncertain and 0.95 does not. "sure\nunsure\nno" is 4 + 1 + 6 + 1 + 2 =
    // 14 characters.
    std::vector<OCRLine> input{
        {QStringLiteral("sure"), 0.95f}, {QStringLiteral("unsure"), 0.5f}, {QStringLiteral("no"), 0.79f}};
    OCRResultContentView view(input);
    EXPECT_EQ(view.metaLabel()->text(), QStringLiteral("3 lines · 14 chars · 2 uncertain"));
    // The tint lies over the text as the view's extra selections, in the appearance's orange.
    const auto tint = [&](int position) -> std::optional<QColor> {
        for (const QTextEdit::ExtraSelection& s : view.textView()->extraSelections())
            if (s.cursor.selectionStart() <= position && position < s.cursor.selectionEnd() &&
                s.format.background().style() != Qt::NoBrush)
                return s.format.background().color();
        return std::nullopt;
    };
    EXPECT_FALSE(tint(0));
    EXPECT_TRUE(tint(5));
    EXPECT_TRUE(tint(12));
    EXPECT_FALSE(tint(4)) << "the line feed before the uncertain line";
    // Switched on the live view, the tint follows the appearance without editing the text.
    for (Appearance a : {Appearance::dark, Appearance::light}) {
        // Forcing the appearance on the view must repaint the tint in that appearance's orange at
        // 0.18 alpha, with no new text set.
        ChromeAppearance::force(&view, a);
        const std::optional<QColor> colour = tint(5);
        ASSERT_TRUE(colour);
        EXPECT_EQ(*colour, ChromeAppearance::withAlpha(SystemColors::orange(a), 0.18));
    }
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Copied to clipboard"));
    // Filling in and tinting the recognised text leave the document unmodified, so the title still
    // says copied.
    EXPECT_FALSE(view.textView()->document()->isModified());

    view.textView()->setFocus();
    // The typed x adds a character, 14 becomes 15, and the edit drops the orange run, leaving only
    // the counts.
    press(view.textView(), Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Edited"));
    EXPECT_EQ(view.metaLabel()->text(), QStringLiteral("3 lines · 15 chars"));
    EXPECT_EQ(view.metaLabel()->runs().size(), 1u);
    // The longer title must still end before the counts begin.
    EXPECT_LE(view.titleLabel()->geometry().right(), view.metaLabel()->geometry().left());
}

TEST_F(PanelTest, CtrlReturnAfterAnEditCopiesTheEditAndDismisses)
{
    OCRResultPanelController& controller = results;
    // The clipboard starts with the recognised text, so only a copy of the edit can make it read
    // a\nb.
    QGuiApplication::clipboard()->setText(QStringLiteral("recognised"));
    controller.present(lines({QStringLiteral("recognised")}), std::nullopt);
    QPointer<OCRResultPanel> panel = controller.panel();
    ASSERT_TRUE(panel);
    OCRTextView* text = panel->resultContent()->textView();
    text->selectAll();
    // Selecting all first makes the typed a replace the whole text.
    press(text, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    press(text, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    press(text, Qt::Key_B, Qt::NoModifier, QStringLiteral("b"));
    EXPECT_EQ(text->toPlainText(), QStringLiteral("a\nb")) << "Return breaks the line";
    // The key goes to the focused text first, as a real key press does.
    press(text, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("a\nb"));
    // The controller drops the panel at once, while the QPointer shows the window itself lives on
    // until its fade ends and it is deleted.
    EXPECT_FALSE(controller.panel());
    ASSERT_TRUE(waitUntil([&] { return !panel; }, 2000)) << "closed after the fade and freed";
}

TEST_F(PanelTest, EscapeInTheTextAndTheCloseGlyphDismissWithoutCopying)
{
    OCRResultPanelController& controller = results;
    // One controller serves both rounds; the second round presents after the first panel was
    // dismissed.
    for (const bool useGlyph : {false, true}) {
        SCOPED_TRACE(useGlyph ? "close glyph" : "escape");
        QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
        controller.present(lines({QStringLiteral("text")}), std::nullopt);
        OCRResultPanel* panel = controller.panel();
        ASSERT_TRUE(panel);
        if (useGlyph)
            panel->resultContent()->closeButton()->click();
        else
            press(panel->resultContent()->textView(), Qt::Key_Escape);
        EXPECT_FALSE(controller.panel());
        // The clipboard is reset before each round, so an unchanged value shows neither way of
        // dismissing copied.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("untouched"));
    }
}

TEST_F(PanelTest, ChipsCopyAddressesOpenOnlyWebLinksAndKeepThePanel)
{
    UrlSink sink;
    // These route openUrl for both schemes to the sink instead of a browser; they are removed
    // before the sink is destroyed at the end of the test.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    OCRResultPanelController& controller = results;
    controller.present(lines({QStringLiteral("ada@x.io +1 415-555-0132 https://x.io/y")}), std::nullopt);
    OCRResultContentView* content = controller.panel()->resultContent();
    // Chips come from the detectors off the main thread, so the test waits; address, phone and
    // link appear in the order they stand in the text.
    ASSERT_TRUE(waitUntil([&] { return content->chipButtons().size() == 3u; }, 10000));

    content->chipButtons()[0]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ada@x.io"));
    content->chipButtons()[1]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("+1 415-555-0132"));
    content->chipButtons()[2]->click();
    ASSERT_EQ(sink.opened.size(), 1u);
    EXPECT_EQ(sink.opened[0], QUrl(QStringLiteral("https://x.io/y")));
    // Indices past either end of the three chips are ignored: nothing more opens and the panel
    // stays.
    content->chipPressed(3);
    content->chipPressed(-1);
    EXPECT_EQ(sink.opened.size(), 1u);
    EXPECT_TRUE(controller.panel()) << "chips keep the panel";
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

TEST_F(PanelTest, PresentingAgainClosesTheOldPanelAtOnceAndANoticeLeavesThePanelAlone)
{
    OCRResultPanelController& controller = results;
    controller.present(lines({QStringLiteral("first")}), std::nullopt);
    QPointer<OCRResultPanel> first = controller.panel();
    controller.present(lines({QStringLiteral("second")}), std::nullopt);
    ASSERT_TRUE(controller.panel());
    EXPECT_NE(controller.panel(), first.data());
    // The first panel may already be deleted; if not, it must at least be hidden.
    EXPECT_TRUE(!first || !first->isVisible()) << "closed without a fade";
    EXPECT_TRUE(controller.panel()->isVisible());
    EXPECT_TRUE(controller.panel()->constructedOnMainThread());

    // A notice is apart from the panel: showing one keeps the panel up.
    controller.showNotice(QStringLiteral("No text found"), std::nullopt);
    EXPECT_TRUE(controller.panel() && controller.panel()->isVisible());
    EXPECT_TRUE(controller.activeNotice());
}

// The detectors run off the main thread: the panel shows the text at once and its chips when
// they are found; a panel closed or replaced meanwhile gets none, and the current panel never
// gets another's.
TEST_F(PanelTest, ChipsFollowTheTextFromAWorkerAndNeverReachAPanelThatIsGone)
{
    OCRResultPanelController& controller = results;
    // Each text gives one chip of its own, so a chip shows which text it came from.
    const std::vector<OCRLine> first = lines({QStringLiteral("see https://first.example.org")});
    const std::vector<OCRLine> second = lines({QStringLiteral("mail ada@second.example.net")});

    controller.present(first, std::nullopt);
    QPointer<OCRResultPanel> closed = controller.panel();
    ASSERT_TRUE(closed);
    const QSize textOnly = closed->size();
    EXPECT_TRUE(closed->resultContent()->detectionsPending()) << "the detectors ran before the panel came up";
    EXPECT_TRUE(closed->resultContent()->chipButtons().empty());
    // Closing at once leaves the detection for the first text unfinished.
    controller.closePanelNow();

    controller.present(first, std::nullopt);
    QPointer<OCRResultPanel> replaced = controller.panel();
    // Presenting again at once replaces this panel before its detection ends.
    controller.present(second, std::nullopt);
    QPointer<OCRResultPanel> current = controller.panel();
    ASSERT_TRUE(current);
    // The detector reads in order: once the current panel has its chips, the others' are done.
    ASSERT_TRUE(waitUntil([&] { return current && !current->resultContent()->detectionsPending(); }, 10000));
    ASSERT_EQ(current->resultContent()->chipButtons().size(), 1u);
    EXPECT_EQ(current->resultContent()->chipButtons()[0]->text(), QStringLiteral("ada@second.example.net"));
    // 66 minus 36 gives the 30 extra rows; the panel grows and its content keeps filling it.
    EXPECT_EQ(current->size(), textOnly + QSize(0, 30)) << "the bottom area grows from 36 to 66 for the chips";
    EXPECT_EQ(current->resultContent()->size(), current->size());
    // Either earlier panel may already be deleted; one that lives on stays pending with no chips.
    for (const QPointer<OCRResultPanel>& gone : {closed, replaced}) {
        if (gone) {
            EXPECT_TRUE(gone->resultContent()->detectionsPending());
            EXPECT_TRUE(gone->resultContent()->chipButtons().empty());
        }
    }
}

TEST_F(PanelTest, APanelFloatsWithoutTakingTheFocusAndANoticeNeverTakesItNorTheMouse)
{
    OCRResultPanelController& controller = results;
    controller.present(lines({QStringLiteral("text")}), std::nullopt);
    controller.showNotice(QStringLiteral("No text found"), std::nullopt);
    const Qt::WindowFlags panel = controller.panel()->windowFlags();
    // The panel is a frameless tool window kept above other windows.
    EXPECT_TRUE(panel.testFlag(Qt::Tool) && panel.testFlag(Qt::FramelessWindowHint) &&
                panel.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(panel.testFlag(Qt::WindowDoesNotAcceptFocus)) << "a click may give it the focus for editing";
    EXPECT_TRUE(controller.panel()->testAttribute(Qt::WA_ShowWithoutActivating));
    const Qt::WindowFlags notice = controller.activeNotice()->windowFlags();
    EXPECT_TRUE(notice.testFlag(Qt::WindowDoesNotAcceptFocus));
    // Input passes through the notice to what lies under it.
    EXPECT_TRUE(notice.testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(controller.activeNotice()->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(PanelTest, ThePillIs34HighAndAsWideAsItsMessage)
{
    OCRNoticeWindow shortNotice(QStringLiteral("No text found"));
    OCRNoticeWindow longNotice(QStringLiteral("Capture failed, and a longer message"));
    for (OCRNoticeWindow* notice : {&shortNotice, &longNotice}) {
        // The pill is always 34 high; its width is the message label's width plus 49.
        EXPECT_EQ(notice->pillSize().height(), 34);
        EXPECT_EQ(notice->pillSize().width(), notice->messageLabel()->width() + 49);
        // The window adds the same 36 by 34 around its slab as the result panel does, with the
        // slab at (18, 12).
        EXPECT_EQ(notice->size(), (notice->pillSize() + QSizeF(36, 34)).toSize());
        EXPECT_EQ(notice->slab()->pos(), QPoint(18, 12));
    }
    EXPECT_GT(longNotice.pillSize().width(), shortNotice.pillSize().width());
}

TEST_F(PanelTest, ASecondNoticeReplacesTheFirstAtOnceAndStaysItsFullTime)
{
    OCRResultPanelController& controller = results;
    controller.showNotice(QStringLiteral("No text found"), std::nullopt);
    QPointer<OCRNoticeWindow> first = controller.activeNotice();
    // The second notice comes 1.2 s into the first one's time.
    spin(1200);
    controller.showNotice(QStringLiteral("Capture failed"), std::nullopt);
    QPointer<OCRNoticeWindow> second = controller.activeNotice();
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(!first || !first->isVisible());
    // The first notice's timer fires 2.4 s after it was shown and must leave the second alone.
    spin(1500);
    EXPECT_EQ(controller.activeNotice(), second.data());
    // The second then goes on its own timer, within this 2 s wait.
    ASSERT_TRUE(waitUntil([&] { return !controller.activeNotice(); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return !second; }, 1000)) << "closed after its fade";
}

TEST(AnchoredOrigin, PlacesTheSlabNextToTheAnchorInsideTheVisibleFrame)
{
    // Two screens side by side; the main one has a 30-point panel at its top.
    const ScreenFrames left{QRectF(0, 0, 1000, 800), QRectF(0, 30, 1000, 770)};
    const ScreenFrames right{QRectF(1000, 0, 800, 600), QRectF(1000, 0, 800, 600)};
    const std::vector<ScreenFrames> screens{left, right};
    const QSizeF slab(300, 100);
    const QPointF margins(18, 12);
    struct Case {
        const char* name;
        std::optional<QRectF> anchor;
        // The slab is centred on the anchor and 12 below it: anchor (200, 200, 200, 100) has
        // centre 300 and bottom 300, giving 150 and 312. Where below does not fit it goes 12
        // above: 650 - 12 - 100 = 538.
        QPointF slabOrigin;
    };
    // Clamped, the slab stays 10 inside the visible frame: at the right 1000 - 10 - 300 = 690, at
    // the top 30 + 10 = 40. With no anchor it is centred there: 30 + (770 - 100) / 2 = 365.
    const Case cases[] = {
        {"below, centred", QRectF(200, 200, 200, 100), QPointF(150, 312)},
        {"above at the bottom edge", QRectF(200, 650, 200, 100), QPointF(150, 538)},
        {"clamped at the left edge", QRectF(0, 200, 50, 50), QPointF(10, 262)},
        {"clamped at the right edge", QRectF(950, 200, 40, 40), QPointF(690, 252)},
        {"on the second screen", QRectF(1700, 100, 50, 50), QPointF(1490, 162)},
        {"no anchor: centred on the main screen", std::nullopt, QPointF(350, 365)},
        {"an anchor on no screen: the main screen", QRectF(5000, 5000, 10, 10), QPointF(690, 690)},
        {"no room below, nor above: kept inside at the top", QRectF(100, 60, 600, 700), QPointF(250, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // anchoredOrigin returns the window's origin, so each expected slab origin has the margins
        // taken off.
        EXPECT_EQ(anchoredOrigin(c.anchor, slab, margins, screens, left), c.slabOrigin - margins);
    }
    // With no screens and no main screen the result is (0, 0), without the margins taken off.
    EXPECT_EQ(anchoredOrigin(QRectF(0, 0, 10, 10), slab, margins, {}, std::nullopt), QPointF(0, 0));
}

#include "PanelTest.moc"
