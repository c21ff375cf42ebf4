/*
 * Adapters for the real stitcher and the history store, plus the three check bodies that drive
 * them. Each body throws Failure with a reason, or co_returns the pass text.
 */
#include "selftest/StitchingAndHistoryChecks.h"

#include "capture/StitchingManager.h"
#include "model/Colors.h"
#include "panel/history/CaptureHistory.h"
#include "selftest/FeatureFixtures.h"

#include <QFileInfo>

#include <cstdlib>
#include <memory>

namespace zandrel::SelfTest {

namespace {

// A measured length as the reports print it: truncated toward zero.
QString whole(double value) { return QString::number(static_cast<long long>(value)); }

bool fileExists(const QString& path) { return QFileInfo::exists(path); }

} // namespace

Stitcher realStitcher()
{
    // All three callables capture the same manager, so begin, addImage and stitchedImage act on
    // one stitch; the manager lives as long as any copy of the Stitcher.
    auto manager = std::make_shared<StitchingManager>();
    return Stitcher{[manager](const QImage& frame) { manager->begin(frame); },
                    [manager](const QImage& frame) { return manager->addImage(frame); },
                    [manager] { return manager->stitchedImage(); }};
}

HistoryAccess historyOf(CaptureHistory& history)
{
    // Captures the history by reference, so it must outlive the access; the Services that supplies
    // it outlives the run.
    return HistoryAccess{[&history](const QImage& image) -> std::optional<QString> {
                             // Gives the saved entry's path, or nothing when save produced
                             // nothing.
                             if (auto saved = history.save(image))
                                 return saved->path;
                             return std::nullopt;
                         },
                         [&history] { return history.list(); }};
}

Body scrollingCaptureStitches(std::function<Stitcher()> makeStitcher, double ratio)
{
    return [makeStitcher = std::move(makeStitcher), ratio]() -> QCoro::Task<QString> {
        constexpr int expected = 120;
        const ScrollFixture frames = scrollFixtureFrames(expected, 300.0, ratio);
        // Made inside the body, so each run of it gets a new stitcher.
        Stitcher stitcher = makeStitcher();
        stitcher.begin(frames.topFrame);
        if (!stitcher.addImage(frames.bottomFrame))
            throw Failure{QStringLiteral("addImage returned false — no overlap was found between the frames")};
        const std::optional<QImage> result = stitcher.stitchedImage();
        if (!result)
            throw Failure{QStringLiteral("stitcher returned nil")};
        // Sizes in points, though the texts say "px".
        const QSizeF size = pointSize(*result);
        const double inputHeight = pointSize(frames.topFrame).height();
        if (size.height() <= inputHeight)
            throw Failure{QStringLiteral("output is ") + whole(size.height()) +
                          QStringLiteral("px, no taller than the ") + whole(inputHeight) +
                          QStringLiteral("px input — nothing was stitched")};
        // Truncated toward zero, as in the texts. With a 300-point frame, an output of 420 grows
        // by 120 and passes; an output of 450 grows by 150, is 30 off, and fails against the
        // tolerance of 24.
        const long long grew = static_cast<long long>(size.height() - inputHeight);
        if (std::llabs(grew - expected) > 24)
            throw Failure{QStringLiteral("grew by %1px, expected about %2px").arg(grew).arg(expected)};
        co_return whole(size.width()) + QLatin1Char('x') + whole(size.height()) + QStringLiteral(", grew ") +
            QString::number(grew) + QStringLiteral("px");
    };
}

Body historySavesAndLists(HistoryAccess history, const ImageRef& captureSlot)
{
    // The slot is captured by reference and read only when the body runs, so a capture stored by
    // an earlier check is used; the slot must outlive the body.
    return [history = std::move(history), &captureSlot]() -> QCoro::Task<QString> {
        const QImage image = captureSlot ? *captureSlot : solidFixture(SystemColors::green(), 400, 200);
        const std::optional<QString> path = history.save(image);
        if (!path)
            throw Failure{QStringLiteral("save returned nil")};
        // The path must come back from list() and must also exist on disk; either one missing
        // fails the check.
        if (!history.list().contains(*path))
            throw Failure{QStringLiteral("the saved file is not in list()")};
        if (!fileExists(*path))
            throw Failure{QStringLiteral("saved file missing at ") + *path};
        co_return QStringLiteral("wrote ") + QFileInfo(*path).fileName();
    };
}

Body rapidCapturesDoNotOverwriteEachOther(HistoryAccess history)
{
    return [history = std::move(history)]() -> QCoro::Task<QString> {
        const QImage image = solidFixture(SystemColors::teal(), 400, 200);
        // Nothing in between: both saves normally fall into the same second.
        const std::optional<QString> first = history.save(image);
        const std::optional<QString> second = history.save(image);
        if (!first || !second)
            throw Failure{QStringLiteral("a save returned nil")};
        // Equal paths mean the second save landed on the first file; distinct paths still fail if
        // either file is gone.
        if (*first == *second)
            throw Failure{QStringLiteral("both saves produced ") + QFileInfo(*first).fileName() +
                          QStringLiteral(" — the second overwrote the first")};
        if (!fileExists(*first) || !fileExists(*second))
            throw Failure{QStringLiteral("one of the two saves is not on disk — the second overwrote the first")};
        co_return QStringLiteral("two saves in the same second produced two files that both exist");
    };
}

} // namespace zandrel::SelfTest
