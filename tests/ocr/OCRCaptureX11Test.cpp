// Text capture end to end on a real X server, driven with XTest like a user: a drag over a
// window of known text leaves that text on the clipboard, as another program pastes it, and
// shows the result panel; a drag over an empty area shows the notice and leaves the clipboard
// alone; the notice lets a click through to the window beneath it.
#include "capture/AreaSelectionOverlay.h"
#include "model/Fonts.h"
#include "ocr/OCRCapture.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRResultPanelController.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11ScreenSource.h"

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

// The clipboard as another program pastes it; our event loop turns meanwhile, since this
// process owns the clipboard and must answer.
std::optional<QString> pastedElsewhere()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 5000)) {
        xclip.kill();
        xclip.waitForFinished(1000);
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xclip.readAllStandardOutput());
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
    void TearDown() override
    {
        OCRResultPanelController::shared().closePanelNow();
        OCRResultPanelController::shared().closeNoticeNow();
    }

    // Runs the text capture, dragging across `window` inset by `inset` root pixels.
    bool captureAcross(const TextWindow& window, int inset)
    {
        bool done = false;
        launch(capture->start(), &done);
        if (!waitUntil(overlayShown, 5000))
            return false;
        spin(150);
        const QRect area = rootRect(std::uint32_t(window.winId())).adjusted(inset, inset, -inset, -inset);
        fakeDrag(area.topLeft(), area.bottomRight());
        return waitUntil([&] { return done; }, 20000);
    }

    std::unique_ptr<platform::x11::X11ScreenSource> source;
    platform::x11::X11CaptureAccess access;
    std::unique_ptr<OCRCapture> capture = nullptr;
};

TEST_F(OCRCaptureX11Test, ADragOverTextPutsItOnTheClipboardForOtherProgramsAndShowsThePanel)
{
    capture = std::make_unique<OCRCapture>(*source, access);
    TextWindow window(kText);
    ASSERT_TRUE(window.showAndWait(QRect(160, 140, 560, 110)));
    ASSERT_TRUE(captureAcross(window, 4));

    EXPECT_EQ(pastedElsewhere(), kText.join(QLatin1Char('\n')));
    OCRResultPanel* panel = OCRResultPanelController::shared().panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(waitUntil([&] { return panel->isVisible() && panel->windowHandle()->isExposed(); }, 3000));
    EXPECT_FALSE(OCRResultPanelController::shared().activeNotice());
    // Below the selection, 12 points apart (the slab is 12 points into the window).
    EXPECT_NEAR(panel->geometry().top() + 12, window.geometry().bottom() + 1 - 4 / screenScale() + 12, 2);
}

TEST_F(OCRCaptureX11Test, ADragOverNothingShowsTheNoticeAndLeavesTheClipboard)
{
    capture = std::make_unique<OCRCapture>(*source, access);
    TextWindow window({});
    ASSERT_TRUE(window.showAndWait(QRect(160, 140, 400, 200)));
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    ASSERT_TRUE(captureAcross(window, 20));

    EXPECT_FALSE(OCRResultPanelController::shared().panel()) << pastedElsewhere().value_or(QString()).toStdString();
    OCRNoticeWindow* notice = OCRResultPanelController::shared().activeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->messageLabel()->text(), QStringLiteral("No text found"));
    EXPECT_EQ(pastedElsewhere(), QStringLiteral("kept"));
}

TEST_F(OCRCaptureX11Test, TheNoticeLetsAClickThroughToTheWindowBeneath)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    TextWindow beneath({});
    ASSERT_TRUE(beneath.showAndWait(QRect(available.center() - QPoint(200, 100), QSize(400, 200))));
    OCRResultPanelController::shared().showNotice(QStringLiteral("No text found"), std::nullopt);
    OCRNoticeWindow* notice = OCRResultPanelController::shared().activeNotice();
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

} // namespace
} // namespace zandrel
