// The scene helper puts real, asymmetric, living content on the X screen: read back from the
// server itself, its backdrop differs from its mirrored, flipped and rotated regions, its fixture
// window is mapped, its patch moves, it hands a command's status and output through, and however
// it ends it leaves the root window as it found it.
#include "selftest/ProcessRun.h"
#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>

using namespace zandrel;

namespace {

const QString kScene = QStringLiteral(ZANDREL_SCENE);

QImage grabRoot()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

// Mean per-channel difference of two regions given in fractions of the image, read on a 24 x 24
// grid of cell centres.
double regionDistance(const QImage& image, QPointF a, QPointF b, QSizeF size)
{
    double sum = 0;
    for (int i = 0; i < 24; ++i) {
        for (int j = 0; j < 24; ++j) {
            const double u = size.width() * (i + 0.5) / 24;
            const double v = size.height() * (j + 0.5) / 24;
            const QRgb p = image.pixel(int((a.x() + u) * image.width()), int((a.y() + v) * image.height()));
            const QRgb q = image.pixel(int((b.x() + u) * image.width()), int((b.y() + v) * image.height()));
            sum +=
                (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))) / 3.0;
        }
    }
    return sum / (24 * 24);
}

// The top-left quarter of the screen shows only the root window: the scene's fixture window and
// patch lie to the right and below it, the window manager's tray along the bottom.
QImage rootOnly(const QImage& screen) { return screen.copy(0, 0, screen.width() / 2, screen.height() / 2); }

class SceneHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        if (desktop().isNull())
            desktop() = rootOnly(grabRoot());
    }

    // A compositing manager shows the root restored when it next repaints, after the scene has
    // gone: the next test's "before" must not be read while the backdrop still shows.
    void TearDown() override
    {
        if (desktop().isNull())
            return;
        EXPECT_TRUE(test::waitUntil([] { return rootOnly(grabRoot()) == desktop(); }, 10'000))
            << "the screen still shows the scene's backdrop";
    }

    // The screen's top-left quarter as it was before any scene of this run.
    static QImage& desktop()
    {
        static QImage shown;
        return shown;
    }
};

} // namespace

TEST_F(SceneHelper, PutsAnAsymmetricBackdropAFixtureWindowAndAMovingPatchOnScreen)
{
    const QImage before = grabRoot();
    QProcess scene;
    scene.start(kScene, {});
    ASSERT_TRUE(scene.waitForStarted());
    ASSERT_TRUE(test::waitUntil(
        [&] { return scene.readAllStandardError().contains("ready") || scene.state() != QProcess::Running; }, 10'000));
    ASSERT_EQ(scene.state(), QProcess::Running);

    const QImage first = grabRoot();
    first.save(test::artifactDir() + QStringLiteral("/zandrel-scene.png"));
    ASSERT_EQ(first.size(), before.size());
    // The patch (lower right) moves on the scene's own clock; the backdrop it sits on does not.
    const QRect patch(first.width() * 80 / 100, first.height() * 78 / 100, 96, 96);
    const auto patchChanges = [&](const QImage& later) {
        int changed = 0;
        for (int y = patch.top(); y <= patch.bottom(); ++y)
            for (int x = patch.left(); x <= patch.right(); ++x)
                changed += first.pixel(x, y) != later.pixel(x, y) ? 1 : 0;
        return changed;
    };
    QImage second;
    EXPECT_TRUE(test::waitUntil([&] { return patchChanges(second = grabRoot()) > 96 * 10; }, 10'000))
        << "the patch did not move";

    // The area check looks for a region of 384 x 216 points in the top-left quarter that differs
    // from its flipped, mirrored and rotated counterparts by at least 25; give it plenty.
    const QSizeF region(384.0 / first.width(), 216.0 / first.height());
    double best = 0;
    for (const double fx : {0.06, 0.10, 0.16, 0.22, 0.28}) {
        for (const double fy : {0.08, 0.12, 0.18, 0.24, 0.30}) {
            if (fx + region.width() >= 0.5 || fy + region.height() >= 0.5)
                continue;
            const double flippedY = 1 - fy - region.height();
            const double mirroredX = 1 - fx - region.width();
            const QPointF at(fx, fy);
            best = std::max(best,
                            std::min({regionDistance(first, at, {fx, flippedY}, region),
                                      regionDistance(first, at, {mirroredX, fy}, region),
                                      regionDistance(first, at, {mirroredX, flippedY}, region)}));
        }
    }
    EXPECT_GT(best, 40);

    // Textured, not a flat colour, and more than a smooth ramp: neighbours differ.
    int changes = 0;
    for (int x = 1; x < 400; ++x)
        changes += first.pixel(x, 300) != first.pixel(x - 1, 300) ? 1 : 0;
    EXPECT_GT(changes, 200);

    EXPECT_EQ(first.copy(0, 0, first.width() / 2, first.height() / 2),
              second.copy(0, 0, first.width() / 2, first.height() / 2));

    const auto info =
        test::runProgram(QStringLiteral("xwininfo"), {QStringLiteral("-name"), QStringLiteral("Zandrel scene fixture")},
                         QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(QStringLiteral("Map State: IsViewable"))) << info.out.toStdString();

    scene.terminate();
    ASSERT_TRUE(scene.waitForFinished(5000));
    EXPECT_EQ(scene.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scene.exitCode(), 0);
}

TEST_F(SceneHelper, RunsACommandInsideTheSceneAndHandsOnItsStatusAndOutput)
{
    const auto run =
        test::runProgram(kScene,
                         {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("xwininfo -name 'Zandrel scene fixture' >/dev/null && echo inside; exit 7")},
                         QProcessEnvironment::systemEnvironment());
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 7);
    EXPECT_EQ(run.out, QStringLiteral("inside\n")) << "the scene must be up when the command starts";

    const auto killed = test::runProgram(
        kScene, {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("kill -TERM $$")},
        QProcessEnvironment::systemEnvironment());
    EXPECT_EQ(killed.exitCode, 128 + 15);
}

TEST_F(SceneHelper, LeavesTheRootWindowAsItFoundItOnEveryWayOut)
{
    struct Case {
        const char* name;
        QStringList arguments;
        int signal; // sent once the scene is ready; 0: none
        int exitCode;
    };
    const Case cases[] = {
        {"SIGTERM", {}, SIGTERM, 0},
        {"SIGINT", {}, SIGINT, 0},
        {"its command ends",
         {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("sleep 0.3; exit 3")},
         0,
         3},
        {"SIGTERM while its command runs",
         {QStringLiteral("--"), QStringLiteral("sleep"), QStringLiteral("30")},
         SIGTERM,
         128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage before = rootOnly(grabRoot());
        QProcess scene;
        scene.start(kScene, c.arguments);
        ASSERT_TRUE(scene.waitForStarted());
        QByteArray err;
        ASSERT_TRUE(test::waitUntil(
            [&] {
                err += scene.readAllStandardError();
                return err.contains("ready");
            },
            10'000));
        ASSERT_NE(rootOnly(grabRoot()), before) << "the root showed the backdrop before the scene put it there";
        if (c.signal)
            ::kill(pid_t(scene.processId()), c.signal);
        ASSERT_TRUE(scene.waitForFinished(10'000));
        EXPECT_EQ(scene.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(scene.exitCode(), c.exitCode);
        // The window manager takes the fixture's frame away on its own time.
        QImage after;
        EXPECT_TRUE(test::waitUntil([&] { return (after = rootOnly(grabRoot())) == before; }, 10'000));
        if (after != before)
            after.save(test::artifactDir() + QStringLiteral("/zandrel-scene-left-behind.png"));
    }
}
