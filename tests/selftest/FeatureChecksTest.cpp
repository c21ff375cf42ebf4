// The stitching and history checks of the Features section: their fixtures read the right way
// up at one and two pixels per point; the real stitcher and a real history store in a private
// folder pass; stitchers and stores with the faults the checks exist to catch fail with the
// checks' own reasons.
#include "selftest/FeatureFixtures.h"
#include "selftest/StitchingAndHistoryChecks.h"

#include "panel/history/CaptureHistory.h"
#include "selftest/CheckRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

using namespace zandrel;
using namespace zandrel::SelfTest;
using zandrel::test::CheckRun;

// Colours in failure messages as their bytes.
inline void PrintTo(const QColor& c, std::ostream* os)
{
    *os << "(" << c.red() << "," << c.green() << "," << c.blue() << "," << c.alpha() << ")";
}

namespace {

// Takes point coordinates, scales them by the image's pixel ratio and truncates. For example, y =
// 95.5 reads pixel row 95 at ratio 1 and row 191 at ratio 2, so one list of expectations serves
// both densities.
QColor at(const QImage& image, double xPt, double yPt)
{
    const double r = image.devicePixelRatio();
    return image.pixelColor(static_cast<int>(xPt * r), static_cast<int>(yPt * r)).toRgb();
}

// Compares rows byte for byte using a's bytesPerLine. Both images must share width and format, and
// every row compared must exist in both.
bool sameRows(const QImage& a, int aFirst, const QImage& b, int bFirst, int rows)
{
    for (int y = 0; y < rows; ++y) {
        if (std::memcmp(a.constScanLine(aFirst + y), b.constScanLine(bFirst + y),
                        static_cast<std::size_t>(a.bytesPerLine())))
            return false;
    }
    return true;
}

TEST(FeatureFixtures, solidFixtureHasItsWhiteBandJustAboveHalfTheHeightAtTheScreensDensity)
{
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QImage image = solidFixture(QColor(10, 200, 30), 400, 200, ratio);
        ASSERT_EQ(image.size(), QSize(int(400 * ratio), int(200 * ratio)));
        EXPECT_EQ(image.devicePixelRatio(), ratio);
        // Counted from the top the band spans rows 96 to 100 (points); from the bottom 100 to 104.
        EXPECT_EQ(at(image, 5, 95.5), QColor(10, 200, 30));
        // The band covers points 96 up to, but not including, 100. It is 4 points high, so 95.5
        // and 100 fall on either side of it.
        EXPECT_EQ(at(image, 5, 96), QColor(Qt::white));
        EXPECT_EQ(at(image, 399, 99.5), QColor(Qt::white));
        EXPECT_EQ(at(image, 5, 100), QColor(10, 200, 30));
        EXPECT_EQ(at(image, 5, 0), QColor(10, 200, 30));
        EXPECT_EQ(at(image, 5, 199.5), QColor(10, 200, 30));
    }
}

TEST(FeatureFixtures, scrollFramesAreThePagesUpperAndLowerPartsOverlappingByTheRest)
{
    for (double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // This gives a 120-point shift between two frames that are each 300 points tall and 400
        // points wide.
        const ScrollFixture f = scrollFixtureFrames(120, 300, ratio);
        ASSERT_EQ(f.topFrame.size(), QSize(int(400 * ratio), int(300 * ratio)));
        ASSERT_EQ(f.bottomFrame.size(), f.topFrame.size());
        EXPECT_EQ(f.shift, 120);
        // Scrolling down moves the content up: the top frame's rows from 120 points down are the
        // bottom frame's first 180 points.
        EXPECT_TRUE(sameRows(f.topFrame, int(120 * ratio), f.bottomFrame, 0, int(180 * ratio)));
        // The reverse pairing must not match, so frames handed over in swapped order would be told
        // apart.
        EXPECT_FALSE(sameRows(f.bottomFrame, int(120 * ratio), f.topFrame, 0, int(180 * ratio)));
        // Colours are hue, saturation 0.8 and brightness 0.9 worked out by hand.
        // The page's first band (hue 0, 6 points from its bottom edge) closes the bottom frame;
        // the 5 white points above it come next.
        EXPECT_EQ(at(f.bottomFrame, 200, 299.5), QColor(230, 46, 46));
        EXPECT_EQ(at(f.bottomFrame, 200, 294.5), QColor(230, 46, 46));
        EXPECT_EQ(at(f.bottomFrame, 200, 293.5), QColor(Qt::white));
        EXPECT_EQ(at(f.bottomFrame, 200, 289), QColor(Qt::white));
        // Band 1 (hue 0.13, 20 points high) starts 11 points above the bottom edge.
        EXPECT_EQ(at(f.bottomFrame, 200, 288.5), QColor(230, 189, 46));
        // Band 1 covers points 269 up to 289 from the top, so 269 is its topmost row.
        EXPECT_EQ(at(f.bottomFrame, 200, 269), QColor(230, 189, 46));
    }
}

// Stand-ins for the stitcher with a fault of their own; `grow` draws an image that many points
// taller than the first frame.
Stitcher fakeStitcher(bool accepts, std::optional<double> grow)
{
    // The frame-taking callable and the result callable share this pointer, so the result can
    // match the first frame's ratio and format.
    auto first = std::make_shared<QImage>();
    return Stitcher{[first](const QImage& f) { *first = f; }, [accepts](const QImage&) { return accepts; },
                    [first, grow]() -> std::optional<QImage> {
                        if (!grow)
                            return std::nullopt;
                        const double r = first->devicePixelRatio();
                        // The height is built from 300 points, not from the first frame's height.
                        // For example, a growth of 143.5 at ratio 2 gives lround(887) = 887
                        // pixels, which is 443.5 points, and the case table expects the check to
                        // report 443.
                        QImage out(first->width(), static_cast<int>(std::lround((300 + *grow) * r)), first->format());
                        out.setDevicePixelRatio(r);
                        out.fill(Qt::gray);
                        return out;
                    }};
}

// Joins the frames without registration: the second drawn whole below the first.
Stitcher stackingStitcher()
{
    auto frames = std::make_shared<std::vector<QImage>>();
    // The first callable resets the list to hold just the first frame, and each later frame is
    // appended.
    return Stitcher{[frames](const QImage& f) { *frames = {f}; },
                    [frames](const QImage& f) {
                        frames->push_back(f);
                        return true;
                    },
                    [frames]() -> std::optional<QImage> {
                        const QImage& a = frames->front();
                        QImage out(a.width(), a.height() * 2, a.format());
                        out.setDevicePixelRatio(a.devicePixelRatio());
                        QPainter p(&out);
                        p.drawImage(QPointF(0, 0), a);
                        // The last frame is placed one full frame height (in points) below the
                        // first, so the output is always twice as tall. The growth is then 300 at
                        // either ratio, far outside 120 ± 24.
                        p.drawImage(QPointF(0, a.height() / a.devicePixelRatio()), frames->back());
                        return out;
                    }};
}

// Fields: the case label, a factory for the stitcher under test, the fixture's pixel ratio, the
// expected pass flag and the exact expected detail text.
struct StitchCase {
    const char* name;
    std::function<Stitcher()> make;
    double ratio;
    bool passed;
    const char* detail;
};

TEST(ScrollingCaptureStitches, passesOnTheRealStitcherAndCatchesEachFault)
{
    // Passing details read 300 plus the growth as the height: for example, 120 gives 400x420.
    const StitchCase cases[] = {
        {"real stitcher", realStitcher, 1, true, "400x420, grew 120px"},
        {"real stitcher at scale 2", realStitcher, 2, true, "400x420, grew 120px"},
        {"stacking", stackingStitcher, 1, false, "grew by 300px, expected about 120px"},
        {"stacking at scale 2", stackingStitcher, 2, false, "grew by 300px, expected about 120px"},
        {"refuses", [] { return fakeStitcher(false, 120); }, 1, false,
         "addImage returned false — no overlap was found between the frames"},
        {"no image", [] { return fakeStitcher(true, std::nullopt); }, 1, false, "stitcher returned nil"},
        {"no growth", [] { return fakeStitcher(true, 0); }, 2, false,
         "output is 300px, no taller than the 300px input — nothing was stitched"},
        // Within 24 points of 120 passes, beyond fails.
        {"96 passes", [] { return fakeStitcher(true, 96); }, 1, true, "400x396, grew 96px"},
        {"144 passes", [] { return fakeStitcher(true, 144); }, 2, true, "400x444, grew 144px"},
        {"95 fails", [] { return fakeStitcher(true, 95); }, 1, false, "grew by 95px, expected about 120px"},
        {"145 fails", [] { return fakeStitcher(true, 145); }, 2, false, "grew by 145px, expected about 120px"},
        {"fraction truncated", [] { return fakeStitcher(true, 143.5); }, 2, true, "400x443, grew 143px"},
    };
    for (const StitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh run for each case keeps each outcome in its own report.
        CheckRun run;
        const Outcome& outcome = run("Scrolling capture stitches", scrollingCaptureStitches(c.make, c.ratio));
        EXPECT_EQ(outcome.passed, c.passed);
        EXPECT_EQ(outcome.detail.toStdString(), c.detail);
    }
}

// root is declared before history, so the temporary folder exists when the history path is built
// from it.
struct Store : ::testing::Test {
    QTemporaryDir root;
    CaptureHistory history{root.path() + QStringLiteral("/History")};
};

TEST_F(Store, historyCheckSavesTheSlotsCaptureOrTheGreenFixtureAndFindsItListed)
{
    // An empty slot makes the check save the green fixture, which the pixel and 2:1 size checks
    // below identify.
    ImageRef slot;
    CheckRun run;
    const Outcome& empty = run("History saves and lists", historySavesAndLists(historyOf(history), slot));
    ASSERT_TRUE(empty.passed) << empty.detail.toStdString();
    ASSERT_EQ(history.list().size(), 1);
    EXPECT_EQ(empty.detail, QStringLiteral("wrote ") + QFileInfo(history.list().front()).fileName());
    const QImage green(history.list().front());
    EXPECT_EQ(green.pixelColor(0, 0), QColor(40, 205, 65));
    EXPECT_EQ(green.width(), green.height() * 2);

    // 64 x 48 differs from the green fixture's shape, so the size search below can only find this
    // capture.
    QImage capture(64, 48, QImage::Format_RGB32);
    capture.fill(QColor(1, 2, 3));
    slot = makeImageRef(capture);
    EXPECT_TRUE(run("History saves and lists", historySavesAndLists(historyOf(history), slot)).passed);
    ASSERT_EQ(history.list().size(), 2);
    bool found = false;
    for (const QString& path : history.list())
        found = found || QImage(path).size() == QSize(64, 48);
    EXPECT_TRUE(found) << "the slot's capture was not the image saved";
}

TEST_F(Store, historyCheckSurvivesAFullHistoryAsTheNewestEntry)
{
    // These hundred files are empty, not real PNGs. They fill the history up to the size the list
    // must still report after the check's save.
    for (int i = 0; i < 100; ++i) {
        QFile f(history.historyDirectory() + QStringLiteral("/old%1.png").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The pause gives the check's save a later time than all hundred old files.
    QThread::msleep(25);
    ImageRef slot;
    CheckRun run;
    EXPECT_TRUE(run("History saves and lists", historySavesAndLists(historyOf(history), slot)).passed)
        << run.last().detail.toStdString();
    EXPECT_EQ(history.list().size(), 100);
}

TEST_F(Store, rapidCheckPassesOnTheStoreAndFailsOnATimeOnlyName)
{
    CheckRun run;
    const Outcome& real =
        run("Rapid captures do not overwrite each other", rapidCapturesDoNotOverwriteEachOther(historyOf(history)));
    EXPECT_TRUE(real.passed) << real.detail.toStdString();
    // The detail is fixed text, and the two saves leave exactly two listed files.
    EXPECT_EQ(real.detail, QStringLiteral("two saves in the same second produced two files that both exist"));
    EXPECT_EQ(history.list().size(), 2);

    // A store that names its files by the second alone; the second is fixed so that both saves
    // fall into it whatever the clock does.
    const QString dir = root.path() + QStringLiteral("/TimeOnly");
    QDir().mkpath(dir);
    // The save callable returns the written path, or nullopt if saving fails. Its name never
    // changes, so the second save lands on the first file.
    const HistoryAccess timeOnly{[dir](const QImage& image) -> std::optional<QString> {
                                     const QString path = dir + QStringLiteral("/capture_1765663200.png");
                                     return image.save(path, "PNG") ? std::optional<QString>(path) : std::nullopt;
                                 },
                                 [dir] { return QDir(dir).entryList(QDir::Files); }};
    const Outcome& overwritten =
        run("Rapid captures do not overwrite each other", rapidCapturesDoNotOverwriteEachOther(timeOnly));
    EXPECT_FALSE(overwritten.passed);
    EXPECT_EQ(overwritten.detail,
              QStringLiteral("both saves produced capture_1765663200.png — the second overwrote the first"));
}

// A null reason means that check is not run for this case.
struct StoreFaultCase {
    const char* name;
    std::function<HistoryAccess(const QString& path)> make;
    const char* historyReason;
    const char* rapidReason;
};

TEST(HistoryChecks, storesThatLoseAFileFailWithTheChecksReasons)
{
    QTemporaryDir root;
    // Nothing is ever written to this path. Each store below either returns it or lists it.
    const QString missing = root.path() + QStringLiteral("/never-written.png");
    const StoreFaultCase cases[] = {
        {"save fails",
         [](const QString&) {
             // Every save reports failure and the list is always empty.
             return HistoryAccess{[](const QImage&) { return std::optional<QString>(); }, [] { return QStringList(); }};
         },
         "save returned nil", "a save returned nil"},
        {"not listed, not written",
         [](const QString& path) {
             // The save claims this path without writing anything, and the list never shows it.
             return HistoryAccess{[path](const QImage&) { return std::optional<QString>(path); },
                                  [] { return QStringList(); }};
         },
         "the saved file is not in list()", nullptr},
        {"listed but not on disk",
         [](const QString& path) {
             // The counter makes successive saves return the path with 0 and then 1 appended. The
             // list shows only the 0 name, and neither file is written, so the rapid check finds
             // one of the two saves missing on disk.
             auto n = std::make_shared<int>(0);
             return HistoryAccess{
                 [path, n](const QImage&) { return std::optional<QString>(path + QString::number((*n)++)); },
                 [path] { return QStringList{path + QStringLiteral("0")}; }};
         },
         nullptr, "one of the two saves is not on disk — the second overwrote the first"},
    };
    for (const StoreFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        CheckRun run;
        ImageRef slot;
        if (c.historyReason) {
            const Outcome& o = run("History saves and lists", historySavesAndLists(c.make(missing), slot));
            EXPECT_FALSE(o.passed);
            EXPECT_EQ(o.detail.toStdString(), c.historyReason);
        }
        if (c.rapidReason) {
            const Outcome& o = run("Rapid captures", rapidCapturesDoNotOverwriteEachOther(c.make(missing)));
            EXPECT_FALSE(o.passed);
            EXPECT_EQ(o.detail.toStdString(), c.rapidReason);
        }
    }
    // Listed, but gone from the disk.
    CheckRun run;
    ImageRef slot;
    // Save and list both agree on the missing path, so the check gets past the listing test and
    // fails only when it looks for the file on disk.
    const Outcome& o =
        run("History saves and lists",
            historySavesAndLists(HistoryAccess{[&](const QImage&) { return std::optional<QString>(missing); },
                                               [&] { return QStringList{missing}; }},
                                 slot));
    EXPECT_FALSE(o.passed);
    EXPECT_EQ(o.detail, QStringLiteral("saved file missing at ") + missing);
}

} // namespace
