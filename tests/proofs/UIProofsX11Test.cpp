// The proofs that photograph our real windows, under X: their window captures in-process (the
// picture of a listed window, the failure for one the screen does not list, and the time one
// photograph takes beside a copy of its pixels), and each mode as a user runs it, the real
// executable with a /tmp of its own (PrivateTmp.h), its sheet probed against the layout.
#include "PrivateTmp.h"
#include "panel/card/CapturePanelController.h"
#include "proofs/EditorUIProof.h"
#include "proofs/ModeFrame.h"
#include "proofs/OCRUIProof.h"
#include "proofs/PanelPreview.h"
#include "support/Awaited.h"
#include "support/TestSupport.h"
#include "support/X11ScreenTest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <sys/stat.h>

using namespace zandrel;
using namespace zandrel::proofs;
using zandrel::test::awaited;
using zandrel::test::PrivateTmp;
using zandrel::test::ProcessRun;

namespace {

const QString kExecutable = QStringLiteral(ZANDREL_EXECUTABLE);

void fill(QWidget& window, const QColor& colour)
{
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, colour);
    window.setPalette(palette);
}

bool shown(QWidget& window)
{
    window.show();
    const bool exposed =
        test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);
    test::spin(200);
    return exposed;
}

using WindowPhotographs = test::x11::X11ScreenTest;

} // namespace

TEST_F(WindowPhotographs, AListedWindowIsTakenAtItsPointSizeAndAnUnlistedOneIsNotShareable)
{
    const QColor colour(200, 90, 40);
    QWidget window;
    fill(window, colour);
    window.resize(300, 200);
    ASSERT_TRUE(shown(window));

    for (const bool editor : {true, false}) {
        SCOPED_TRACE(editor ? "editor UI proof" : "OCR UI proof");
        const Result<QImage> shot = awaited(editor ? EditorUIProof::captureWindow(*source, window)
                                                   : OCRUIProof::captureWindow(*source, window));
        ASSERT_TRUE(shot.ok()) << shot.description().toStdString();
        EXPECT_EQ(pointSize(*shot), QSizeF(300, 200));
        EXPECT_EQ(shot->size(), QSize(int(300 * mainScreenScale()), int(200 * mainScreenScale())));
        EXPECT_LE(test::colorDistance(test::pixel(*shot, shot->width() / 2, shot->height() / 2), colour), 3);
    }

    // A window of ours the screen does not list: never shown.
    QWidget hidden;
    const auto id = static_cast<std::uint32_t>(hidden.winId());
    const Result<QImage> editorMissing = awaited(EditorUIProof::captureWindow(*source, hidden));
    ASSERT_FALSE(editorMissing.ok());
    EXPECT_EQ(editorMissing.description(), QStringLiteral("editor window %1 not shareable").arg(id));
    const Result<QImage> panelMissing = awaited(OCRUIProof::captureWindow(*source, hidden));
    ASSERT_FALSE(panelMissing.ok());
    EXPECT_EQ(panelMissing.description(), QStringLiteral("panel window %1 not shareable").arg(id));
}

TEST_F(WindowPhotographs, TimeOfOnePhotographOfA1200By800Window)
{
    QWidget window;
    fill(window, QColor(30, 60, 90));
    window.resize(1200, 800);
    ASSERT_TRUE(shown(window));
    std::vector<double> times;
    QImage last;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer timer;
        timer.start();
        const Result<QImage> shot = awaited(EditorUIProof::captureWindow(*source, window));
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        ASSERT_TRUE(shot.ok()) << shot.description().toStdString();
        last = *shot;
    }
    // The reference: one copy of the same pixels in memory.
    std::vector<uchar> copy(std::size_t(last.sizeInBytes()));
    QElapsedTimer timer;
    timer.start();
    std::memcpy(copy.data(), last.constBits(), copy.size());
    const double memcpyMs = double(timer.nsecsElapsed()) / 1e6;
    std::sort(times.begin(), times.end());
    std::cout << "window photograph of 1200x800 points at scale " << mainScreenScale() << ": median " << times[2]
              << " ms (min " << times.front() << ", max " << times.back() << "); memcpy of its " << last.width() << "x"
              << last.height() << " pixels: " << memcpyMs << " ms\n";
}

namespace {

// The real screen, except that the first photograph of a window first closes the newest card, on
// the main thread, as its auto-close would while the preview awaits its photographs.
class CardClosingScreen final : public platform::ScreenSource {
public:
    CardClosingScreen(std::shared_ptr<platform::ScreenSource> real, CapturePanelController& controller)
        : m_real(std::move(real)), m_controller(controller)
    {
    }

    Result<platform::ShareableContent> shareableContent() override { return m_real->shareableContent(); }
    Result<QImage> grab(const platform::ContentFilter& filter,
                        const platform::StreamConfiguration& configuration) override
    {
        if (std::holds_alternative<platform::WindowContent>(filter) && !m_closed.exchange(true))
            QMetaObject::invokeMethod(
                qApp, [this] { m_controller.dismissEntry(m_controller.entries().back(), false, 0); },
                Qt::BlockingQueuedConnection);
        return m_real->grab(filter, configuration);
    }
    std::unique_ptr<platform::FrameStream> makeStream(const platform::ContentFilter& filter,
                                                      const platform::StreamConfiguration& configuration) override
    {
        return m_real->makeStream(filter, configuration);
    }
    bool compositingActive() override { return m_real->compositingActive(); }
    void expectRepaint(quintptr window, std::chrono::milliseconds bound, const QImage& beneath) override
    {
        m_real->expectRepaint(window, bound, beneath);
    }

private:
    std::shared_ptr<platform::ScreenSource> m_real;
    CapturePanelController& m_controller;
    std::atomic<bool> m_closed = false;
};

} // namespace

// A card that closes while the panel preview photographs the cards one after another ends the
// mode with its failure (the count of cards left), not with a photograph of a card that is gone.
TEST_F(WindowPhotographs, ACardClosingDuringThePanelPreviewsPhotographsEndsTheMode)
{
    CapturePanelController controller;
    auto screen = std::make_shared<CardClosingScreen>(source, controller);
    const Result<QString> run = awaited(PanelPreview::run(*screen, controller), 60'000);
    ASSERT_FALSE(run.ok());
    EXPECT_EQ(run.description(), PanelPreview::countFailure(3));
}

namespace {

// A sheet read back from its PNG, probed in points.
struct Sheet {
    QImage image;
    double scale = 1;

    QColor at(QPointF p) const
    {
        return test::pixel(image, int(std::floor(p.x() * scale)), int(std::floor(p.y() * scale)));
    }
    QSizeF points() const { return QSizeF(image.size()) / scale; }
};

double luminance(const QColor& c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); }

const QColor kSheetGrey(115, 115, 115); // white 0.45
const QColor kBaseColour(46, 120, 84); // the backdrop file: one colour, so every backdrop pixel shows it

std::optional<std::string> whyTheModesCannotRun()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "needs an X display (run under scripts/x-session)";
    if (const auto reason = PrivateTmp::unavailableReason())
        return reason->toStdString();
    return std::nullopt;
}

class UIProofModes : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<std::string> reason = whyTheModesCannotRun())
            GTEST_SKIP() << *reason;
    }

    // Runs the mode at scale 1 on the one-colour backdrop file; the sheet once the mode printed
    // its one line and wrote a private PNG.
    std::optional<Sheet> run(const char* flag, const QString& name, const QString& file, double waitsSeconds)
    {
        QProcessEnvironment env = tmp.environment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
        const ProcessRun r = runMode(flag, name, env, waitsSeconds);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("%1 written to /tmp/%2\n").arg(name, file));
        const QString path = tmp.hostPath(file);
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const QString artifact =
            QStringLiteral("%1/%2-x11-test.png").arg(test::artifactDir(), QString(file).remove(QStringLiteral(".png")));
        QFile::remove(artifact);
        QFile::copy(path, artifact);
        Sheet sheet{QImage(path), 1};
        if (sheet.image.isNull() || HasFailure())
            return std::nullopt;
        return sheet;
    }

    // Runs the mode on the one-colour backdrop file in the environment; prints the run's wall
    // time beside the mode's own waits.
    ProcessRun runMode(const char* flag, const QString& name, QProcessEnvironment env, double waitsSeconds)
    {
        QImage base(800, 500, QImage::Format_RGB32);
        base.fill(kBaseColour);
        base.save(tmp.hostPath(QStringLiteral("base.png")));
        env.insert(QStringLiteral("ZANDREL_PROOF_BASE"), QStringLiteral("/tmp/base.png"));
        QElapsedTimer timer;
        timer.start();
        const ProcessRun r = tmp.run(kExecutable, {QString::fromLatin1(flag)}, env);
        std::cout << name.toStdString() << ": " << double(timer.elapsed()) / 1000 << " s of wall time, " << waitsSeconds
                  << " s of it its own waits\n";
        return r;
    }

    PrivateTmp tmp;
};

} // namespace

TEST_F(UIProofModes, EditorUISheet)
{
    const std::optional<Sheet> s =
        run("--editor-ui-proof", QStringLiteral("editor UI proof"), QStringLiteral("zandrel-editor-ui.png"), 4 * 0.7);
    if (!s)
        return;
    ASSERT_EQ(s->image.size(), QSize(2636, 1796));
    EXPECT_LE(test::colorDistance(s->at({5, 5}), kSheetGrey), 2);
    EXPECT_LE(test::colorDistance(s->at({1318, 900}), kSheetGrey), 2) << "the gutter between the cells";

    // Tile i: column i / 2, row i mod 2 from the top; the window's 1180 x 760 points 60 in from
    // its cell's edges, the cell's margin showing the backdrop.
    auto tile = [](int i) { return QPointF(72 + 1312 * (i / 2), 72 + 892 * (i % 2)); };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "tile " << i);
        const QPointF t = tile(i);
        EXPECT_LE(test::colorDistance(s->at(t + QPointF(-50, 380)), kBaseColour), 3) << "backdrop left of the tile";
        EXPECT_LE(test::colorDistance(s->at(t + QPointF(1230, 380)), kBaseColour), 3) << "backdrop right of it";
        // The editor's own background along its right edge, where no image reaches: dark in the
        // left column, light in the right one.
        std::vector<double> edge;
        for (double y = 150; y <= 600; y += 50)
            edge.push_back(luminance(s->at(t + QPointF(1172, y))));
        std::sort(edge.begin(), edge.end());
        if (i < 2)
            EXPECT_LT(edge[edge.size() / 2], 70) << "dark appearance";
        else
            EXPECT_GT(edge[edge.size() / 2], 110) << "light appearance";
    }

    // The crop bar: the accent-blue chip of the 16:9 preset near the top middle of the crop tiles
    // only; the arrow tiles show the top of the dashboard there, which has no accent blue.
    auto accentPixels = [&](QPointF t) {
        int n = 0;
        for (double y = 30; y < 110; y += 1)
            for (double x = 393; x < 787; x += 1) {
                const QColor c = s->at(t + QPointF(x, y));
                n += c.blue() > 200 && c.red() < 90 && c.green() > 90 && c.green() < 175 ? 1 : 0;
            }
        return n;
    };
    for (int i = 0; i < 4; ++i) {
        if (i % 2 == 1)
            EXPECT_GT(accentPixels(tile(i)), 60) << "crop bar in tile " << i;
        else
            EXPECT_EQ(accentPixels(tile(i)), 0) << "no crop bar in tile " << i;
    }

    // The pending crop: against the arrow tile of the same appearance, the crop tile dims the
    // image outside the rectangle and leaves it inside as it was. Walking out from the window's
    // middle (inside the rectangle) to the first dimmed pixels measures the box: 16:9.
    for (int column : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "column " << column);
        const QPointF arrow = tile(2 * column), crop = tile(2 * column + 1);
        auto dimmed = [&](QPointF p) {
            const double before = luminance(s->at(arrow + p)), after = luminance(s->at(crop + p));
            return before > 30 && after < 0.8 * before;
        };
        auto reach = [&](QPointF from, QPointF step) {
            QPointF p = from;
            int run = 0;
            for (int n = 0; n < 1200 && run < 3; ++n) {
                p += step;
                run = dimmed(p) ? run + 1 : 0;
            }
            return p - 3 * step;
        };
        const QPointF middle(590, 380);
        const double width = reach(middle, {1, 0}).x() - reach(middle, {-1, 0}).x();
        const double height = reach(middle, {0, 1}).y() - reach(middle, {0, -1}).y();
        ASSERT_GT(height, 100);
        EXPECT_NEAR(width / height, 16.0 / 9.0, 0.06) << width << " x " << height;
    }
}

TEST_F(UIProofModes, OCRUISheet)
{
    const std::optional<Sheet> s =
        run("--ocr-ui-proof", QStringLiteral("OCR UI proof"), QStringLiteral("zandrel-ocr-ui.png"), 2 * 0.8);
    if (!s)
        return;
    // Two tiles of the panel's size plus 280 x 192 with 12-point margins: the sheet is
    // 2 x (panel width + 280) + 36 by panel height + 216.
    const QSizeF sheet = s->points();
    const double tw = (sheet.width() - 36) / 2, th = sheet.height() - 24;
    ASSERT_EQ(std::fmod(sheet.width() - 36, 2.0), 0.0);
    const QSizeF panel(tw - 280, th - 192);
    EXPECT_GE(panel.width(), 400);
    EXPECT_GE(panel.height(), 150);
    EXPECT_LE(test::colorDistance(s->at({5, 5}), kSheetGrey), 2);
    EXPECT_LE(test::colorDistance(s->at({12 + tw + 6, sheet.height() / 2}), kSheetGrey), 2) << "the gutter";

    const QPointF dark(12, 12), light(24 + tw, 12);
    // Around the panel both tiles show the same backdrop (the terminal on the file's colour).
    for (QPointF p : {QPointF(4, 4), QPointF(tw - 4, 4), QPointF(4, th - 4), QPointF(tw - 4, th - 4),
                      QPointF(70, th / 2), QPointF(tw - 70, th / 2)})
        EXPECT_LE(test::colorDistance(s->at(dark + p), s->at(light + p)), 3) << p.x() << "," << p.y();

    // The panel itself (the slab, 18 points in from the window's sides, 12 from its top and 22
    // from its bottom): dark on the left, light on the right.
    const QRectF slab(140 + 18, 96 + 12, panel.width() - 36, panel.height() - 34);
    auto meanLuminance = [&](QPointF origin) {
        double sum = 0;
        int n = 0;
        for (double y = slab.top() + 4; y < slab.bottom() - 4; y += 3)
            for (double x = slab.left() + 4; x < slab.right() - 4; x += 3, ++n)
                sum += luminance(s->at(origin + QPointF(x, y)));
        return sum / n;
    };
    EXPECT_LT(meanLuminance(dark), 90);
    EXPECT_GT(meanLuminance(light), 170);

    // One tinted line in each tile: the uncertain registry push. Rows with a long warm run
    // (red above blue by 25 or more over at least 150 points) form exactly one band.
    for (QPointF origin : {dark, light}) {
        SCOPED_TRACE(origin == dark ? "dark" : "light");
        int bands = 0;
        double bandTop = 0;
        bool inBand = false;
        for (double y = slab.top(); y < slab.bottom(); y += 1) {
            int warm = 0;
            for (double x = slab.left(); x < slab.right(); x += 1) {
                const QColor c = s->at(origin + QPointF(x, y));
                warm += c.red() - c.blue() >= 25 ? 1 : 0;
            }
            const bool tinted = warm >= 150;
            bands += tinted && !inBand ? 1 : 0;
            if (tinted && !inBand && bands == 1)
                bandTop = y;
            inBand = tinted;
        }
        EXPECT_EQ(bands, 1);
        // The line above the tinted one (the deploy command) is drawn in the appearance's label
        // colour: light on the dark panel, dark on the light one.
        int ink = 0;
        for (double y = bandTop - 18; y < bandTop - 1; y += 1)
            for (double x = slab.left(); x < slab.right(); x += 1) {
                const double l = luminance(s->at(origin + QPointF(x, y)));
                ink += (origin == dark ? l > 170 : l < 70) ? 1 : 0;
            }
        EXPECT_GT(ink, 40) << "text in the label colour";
    }
}

TEST_F(UIProofModes, PanelPreviewSheet)
{
    const std::optional<Sheet> s =
        run("--panel-preview", QStringLiteral("panel preview"), QStringLiteral("zandrel-panel-preview.png"), 2 * 1.5);
    if (!s)
        return;
    // Four 276 x 194 windows 174 points apart: a column of 308 x 748, two with a 12-point gap.
    ASSERT_EQ(s->image.size(), QSize(628, 748));
    EXPECT_LE(test::colorDistance(s->at({314, 374}), kSheetGrey), 2) << "the gap";
    const QPointF columns[2] = {{0, 0}, {320, 0}};
    for (const QPointF& column : columns) {
        // The column's margin and each window's margin show the backdrop file. (The cards sit 6
        // points from the screen's left edge, so the column's first 10 points lie off the screen
        // and stay grey.)
        EXPECT_LE(test::colorDistance(s->at(column + QPointF(4, 374)), kSheetGrey), 2);
        for (QPointF p : {QPointF(14, 4), QPointF(304, 744), QPointF(20, 380), QPointF(300, 100)})
            EXPECT_LE(test::colorDistance(s->at(column + p), kBaseColour), 3) << p.x() << "," << p.y();
    }
    // Window k's card (240 x 160) lies 18 points in from its left and 12 from its top; the first
    // (16:9) and the last (9:16) are hovered, with their capsule bar over the lower card.
    // Between the thumbnail and the card's lower edge the card's own material shows: dark in the
    // left column, light in the right one.
    auto cardBottom = [&](QPointF column, int k) {
        double sum = 0;
        int n = 0;
        const QPointF card = column + QPointF(16 + 18, 16 + 174 * k + 12);
        for (double y = 150; y < 158; y += 1)
            for (double x = 20; x < 220; x += 2, ++n)
                sum += luminance(s->at(card + QPointF(x, y)));
        return sum / n;
    };
    for (int k : {0, 3}) {
        SCOPED_TRACE(k);
        EXPECT_LT(cardBottom(columns[0], k), 90);
        EXPECT_GT(cardBottom(columns[1], k), 170);
    }
}

TEST_F(UIProofModes, AScreenTooShortForFourCardsEndsThePanelPreviewWithTheCount)
{
    // 1080 pixels at scale 1.6 are 675 points: the stack keeps three cards.
    QProcessEnvironment env = tmp.environment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.6"));
    const ProcessRun r = runMode("--panel-preview", QStringLiteral("panel preview (short screen)"), env, 0);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_TRUE(r.err.endsWith(QStringLiteral(
        "panel preview failed: expected 4 panels on screen, controller holds 3 \u2014 screen too short?\n")))
        << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(tmp.hostPath(QStringLiteral("zandrel-panel-preview.png"))));
}
