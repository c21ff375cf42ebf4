// Text capture end to end on a real X server, driven with XTest like a user: a drag over a
// window of known text leaves that text on the clipboard, as another program pastes it, and
// shows the result panel; a drag over an empty area shows the notice and leaves the clipboard
// alone; the notice lets a click through to the window beneath it; the panel and the notice show
// nothing but their rounded slabs over the window beneath, with a compositing manager or
// without one (where their translucent margins and corners would show black).
#include "capture/AreaSelectionOverlay.h"
#include "chrome/ChromeMotion.h"
#include "chrome/EditorSlabView.h"
#include "model/Fonts.h"
#include "ocr/OCRCapture.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/TextRecognizer.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "platform/x11/screen/X11ScreenSource.h"

#include "../capture/CaptureTestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

const QStringList kText = {QStringLiteral("Quarterly results arrive on Monday"),
                           QStringLiteral("Invoice 2024-117 is due in 30 days")};

// A plain window of black text on white, or of nothing; counts the presses it receives.
class TextWindow : public QWidget {
public:
    explicit TextWindow(QStringList lines) : QWidget(nullptr, Qt::FramelessWindowHint), m_lines(std::move(lines)) {}
    int presses = 0;

    bool showAndWait(const QRect& geometry)
    {
        setGeometry(geometry);
        show();
        return waitUntil([&] { return windowHandle() && windowHandle()->isExposed(); }, 5000) && (spin(200), true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        p.setPen(Qt::black);
        p.setFont(Fonts::system(20, QFont::Normal, this));
        for (qsizetype i = 0; i < m_lines.size(); ++i)
            p.drawText(QPointF(24, 44 + 36 * double(i)), m_lines[i]);
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }

private:
    QStringList m_lines;
};

bool overlayShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<SelectionView*>(w) && w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed())
            return true;
    return false;
}

class OCRCaptureX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        if (QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty())
            GTEST_SKIP() << "needs xclip (scripts/bootstrap installs it)";
        auto opened = platform::x11::X11ScreenSource::open();
        ASSERT_TRUE(opened.ok());
        source = std::move(opened.value());
    }
    // Runs the text capture, dragging across `window` inset by `inset` root pixels.
    bool captureAcross(const TextWindow& window, int inset)
    {
        return captureAcross(std::uint32_t(window.winId()), inset);
    }
    bool captureAcross(std::uint32_t window, int inset)
    {
        bool done = false;
        launch(capture->start(), &done);
        if (!waitUntil(overlayShown, 5000))
            return false;
        spin(150);
        const QRect area = rootRect(window).adjusted(inset, inset, -inset, -inset);
        fakeDrag(area.topLeft(), area.bottomRight());
        return waitUntil([&] { return done; }, 20000);
    }

    std::shared_ptr<platform::x11::X11ScreenSource> source;
    platform::x11::X11CaptureAccess access;
    TextRecognizer recognizer;
    OCRResultPanelController results;
    std::unique_ptr<OCRCapture> capture = nullptr;
};

TEST_F(OCRCaptureX11Test, ADragOverTextPutsItOnTheClipboardForOtherProgramsAndShowsThePanel)
{
    capture = std::make_unique<OCRCapture>(*source, access, recognizer, results);
    TextWindow window(kText);
    ASSERT_TRUE(window.showAndWait(QRect(160, 140, 560, 110)));
    ASSERT_TRUE(captureAcross(window, 4));

    EXPECT_EQ(pastedText(), kText.join(QLatin1Char('\n')));
    OCRResultPanel* panel = results.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible() && panel->windowHandle()->isExposed(); }, 3000));
    EXPECT_FALSE(results.activeNotice());
    // Below the selection, 12 points apart (the slab is 12 points into the window).
    EXPECT_NEAR(panel->geometry().top() + 12, window.geometry().bottom() + 1 - 4 / screenScale() + 12, 2);
}

// The number of runs of rows with dark ink in the image: the lines of text a window shows.
int inkRuns(const QImage& image)
{
    int runs = 0;
    bool inRun = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 128;
        runs += ink && !inRun ? 1 : 0;
        inRun = ink;
    }
    return runs;
}

// A terminal as people run one: JetBrains Mono at 12 points (16 px) in cells of whole pixels,
// where a scheme's colon and its "//" stand as far apart as two words. The links reach the
// clipboard as they stand on screen, and the panel finds the first of them beside the address
// and the number.
TEST_F(OCRCaptureX11Test, ADragOverATerminalCopiesItsLinksAsTheyStandAndFindsThem)
{
    if (!Terminal::available())
        GTEST_SKIP() << "needs xterm";
    const QStringList lines = {
        QStringLiteral("Contact: jane.doe@example.com, +1 (650) 253-0000, https://www.example.org/docs"),
        QStringLiteral("Docs: https://docs.example.org/"),
        QStringLiteral("Usage: tool [options] FILE"),
    };
    capture = std::make_unique<OCRCapture>(*source, access, recognizer, results);
    const Terminal terminal(lines,
                            {QStringLiteral("-fa"), QStringLiteral("JetBrains Mono"), QStringLiteral("-fs"),
                             QStringLiteral("12"), QStringLiteral("-geometry"), QStringLiteral("82x4+160+140")});
    const std::uint32_t window = terminal.xid();
    ASSERT_NE(window, 0u) << "the terminal's window did not show";
    // Its three lines drawn, the cursor gone.
    ASSERT_TRUE(waitUntil([&] { return inkRuns(rawGrab(rootRect(window))) == 3; }, 20000));
    ASSERT_TRUE(captureAcross(window, 2));

    EXPECT_EQ(pastedText().value_or(QStringLiteral("(none)")).toStdString(),
              lines.join(QLatin1Char('\n')).toStdString());
    OCRResultPanel* panel = results.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return !panel->resultContent()->detectionsPending(); }, 10000));
    std::vector<std::string> found;
    for (const OCRDetection& d : panel->resultContent()->detections())
        found.push_back(d.kind == OCRDetection::Kind::url ? d.url.toString().toStdString() : d.value.toStdString());
    EXPECT_EQ(found,
              (std::vector<std::string>{"jane.doe@example.com", "+1 (650) 253-0000", "https://www.example.org/docs"}));
}

TEST_F(OCRCaptureX11Test, ADragOverNothingShowsTheNoticeAndLeavesTheClipboard)
{
    capture = std::make_unique<OCRCapture>(*source, access, recognizer, results);
    TextWindow window({});
    ASSERT_TRUE(window.showAndWait(QRect(160, 140, 400, 200)));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    ASSERT_TRUE(captureAcross(window, 20));

    EXPECT_FALSE(results.panel()) << pastedText().value_or(QString()).toStdString();
    OCRNoticeWindow* notice = results.activeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->messageLabel()->text(), QStringLiteral("No text found"));
    EXPECT_EQ(pastedText(), QStringLiteral("kept"));
}

TEST_F(OCRCaptureX11Test, TheNoticeLetsAClickThroughToTheWindowBeneath)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    TextWindow beneath({});
    ASSERT_TRUE(beneath.showAndWait(QRect(available.center() - QPoint(200, 100), QSize(400, 200))));
    results.showNotice(QStringLiteral("No text found"), std::nullopt);
    OCRNoticeWindow* notice = results.activeNotice();
    ASSERT_TRUE(notice);
    ASSERT_TRUE(waitUntil([&] { return notice->windowHandle() && notice->windowHandle()->isExposed(); }, 3000));
    spin(200);
    ASSERT_TRUE(beneath.geometry().contains(notice->geometry().center()));

    const QPoint centre = primaryOrigin() + (notice->geometry().center() - primaryOrigin()) * screenScale();
    fakeMotion(centre);
    fakeButton(1, true);
    fakeButton(1, false);
    EXPECT_TRUE(waitUntil([&] { return beneath.presses > 0; }, 3000)) << "the click reached the window beneath";
    EXPECT_NE(QGuiApplication::focusWindow(), notice->windowHandle());
}

// Whether the session runs the xcompmgr compositing manager (scripts/x-session --compositor),
// asked of the server's window tree, not of the code under test.
bool compositorRuns()
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    return p.waitForFinished(5000) && p.readAllStandardOutput().contains("\"xcompmgr\"");
}

// The screen's pixels around a floating window's rounded slab: outside the slab's outline (the
// window's margins and the corners the rounding cuts off) they are the window beneath, exactly
// where nothing can blend (no compositing manager) and only darkened by the slab's shadow where
// one can; inside, the slab is drawn. What differs, or nothing.
std::string slabProblems(QWidget& window, EditorSlabView& slab, QRgb beneath)
{
    const double scale = screenScale();
    const QImage shot = rawGrab(rootRect(std::uint32_t(window.winId())));
    if (shot.isNull())
        return "no grab";
    const bool composited = compositorRuns();
    const QRectF slabPt = QRectF(slab.geometry());
    // Just inside each corner of the slab's rectangle a rounding of radius r leaves a clear
    // patch r (1 - 1/sqrt 2) = 0.29 r deep.
    const double in = 0.12 * slab.radius();
    const QPointF outside[] = {
        {slabPt.left() / 2, slabPt.center().y()}, {(slabPt.right() + window.width()) / 2, slabPt.center().y()},
        {slabPt.center().x(), slabPt.top() / 2},  {slabPt.center().x(), (slabPt.bottom() + window.height()) / 2},
        slabPt.topLeft() + QPointF(in, in),       slabPt.topRight() + QPointF(-in, in),
        slabPt.bottomLeft() + QPointF(in, -in),   slabPt.bottomRight() + QPointF(-in, -in),
    };
    std::string problems;
    for (const QPointF& point : outside) {
        const QPoint px = (point * scale).toPoint();
        const QRgb seen = shot.pixel(px);
        const int channels[3][2] = {
            {qRed(seen), qRed(beneath)}, {qGreen(seen), qGreen(beneath)}, {qBlue(seen), qBlue(beneath)}};
        bool fine = true;
        for (const auto& [got, want] : channels)
            fine = fine && (composited ? got >= want / 2 : std::abs(got - want) <= 2);
        if (!fine)
            problems += "(" + std::to_string(px.x()) + "," + std::to_string(px.y()) + ") shows (" +
                std::to_string(qRed(seen)) + "," + std::to_string(qGreen(seen)) + "," + std::to_string(qBlue(seen)) +
                ") ";
    }
    const QRgb middle = shot.pixel((slabPt.center() * scale).toPoint());
    if (std::abs(qGreen(middle) - qGreen(beneath)) + std::abs(qRed(middle) - qRed(beneath)) <= 30)
        problems += "the slab itself is not drawn ";
    if (!problems.empty())
        problems += composited ? "(composited" : "(no compositing manager";
    return problems.empty() ? problems : problems + ", scale " + std::to_string(scale) + ")";
}

// Waits until the window is exposed with its slab's show animation ended, then until only the
// slab shows over the window beneath; what still differed when the window went (a notice lives
// 2.4 s) or after a generous bound, or nothing.
std::string shownAsSlabOnly(QWidget* window, EditorSlabView* slab, QRgb beneath)
{
    QPointer<QWidget> alive = window;
    if (!waitUntil([&] { return alive && alive->windowHandle() && alive->windowHandle()->isExposed(); }, 5000))
        return "never exposed";
    ChromeMotion::of(slab)->settle();
    std::string problems = "never grabbed";
    waitUntil(
        [&] {
            if (!alive || !alive->isVisible())
                return true;
            problems = slabProblems(*window, *slab, beneath);
            return problems.empty();
        },
        5000);
    return problems;
}

class OCRWindowsX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            GTEST_SKIP() << "needs xwininfo (scripts/bootstrap installs it)";
        results.setWindowManagerHints(&hints);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        ASSERT_TRUE(beneath.showAndWait(available.adjusted(40, 40, -40, -40)));
    }
    const QRgb beneathColour = qRgb(60, 170, 110);
    platform::x11::X11WindowManagerHints hints;
    GridWindow beneath{QColor(beneathColour)};
    // After the hints, which it uses until it goes.
    OCRResultPanelController results;
};

TEST_F(OCRWindowsX11Test, ThePanelShowsOnlyItsRoundedSlabOverTheWindowBeneath)
{
    OCRResultPanelController& controller = results;
    controller.present(
        {{QStringLiteral("Invoice 2024-117 is due"), 0.95f}, {QStringLiteral("Questions: ada@example.com"), 0.95f}},
        std::nullopt);
    QPointer<OCRResultPanel> panel = controller.panel();
    ASSERT_TRUE(panel);
    // Grown for its chip: the shape follows.
    ASSERT_TRUE(waitUntil([&] { return panel && !panel->resultContent()->detectionsPending(); }, 10000));
    ASSERT_EQ(panel->resultContent()->chipButtons().size(), 1u);
    EXPECT_EQ(shownAsSlabOnly(panel, panel->resultContent()->slab(), beneathColour), "");
}

TEST_F(OCRWindowsX11Test, TheNoticeShowsOnlyItsPillOverTheWindowBeneath)
{
    results.showNotice(QStringLiteral("No text found"), std::nullopt);
    QPointer<OCRNoticeWindow> notice = results.activeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(shownAsSlabOnly(notice, notice->slab(), beneathColour), "");
}

} // namespace
} // namespace zandrel
