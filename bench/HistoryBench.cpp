// The capture history's figure, beside a reference measured in the same run:
// - CaptureHistory::save of a 3840 x 2160 screenshot-like image into a folder that already holds
//   100 captures, so that every save also lists the folder and prunes one file (target: under
//   50 ms median on the main thread), against Qt's default PNG save of the same image to a file,
//   with both file sizes;
// - the history window on 100 such captures: show() until its first paint (target: under
//   100 ms), and until every thumbnail in view is in place (target: within 300 ms), against
//   decoding one of the 4K files whole.
// Runs offscreen: QT_QPA_PLATFORM=offscreen build/bench/history_bench
#include "ScreenshotLike.h"
#include "base/PngEncoder.h"
#include "panel/history/CaptureHistory.h"
#include "panel/history/HistoryGridView.h"
#include "panel/history/HistoryThumbnail.h"
#include "panel/history/HistoryThumbnailLoader.h"
#include "panel/history/HistoryView.h"
#include "panel/history/HistoryWindowController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zandrel;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

bool visibleThumbnailsInPlace(HistoryView& view)
{
    for (HistoryThumbnail* cell : view.grid()->thumbnails()) {
        if (!cell->visibleRegion().isEmpty() && cell->state() == HistoryThumbnail::State::pending)
            return false;
    }
    return true;
}

double fileMegabytes(const QString& path) { return double(QFileInfo(path).size()) / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const QImage image = bench::screenshotLike(3840, 2160);
    QTemporaryDir root;

    CaptureHistory history(root.path() + QStringLiteral("/History"));
    for (int i = 0; i < CaptureHistory::maxHistoryItems; ++i)
        history.save(image.copy(0, 0, 64, 64));
    std::vector<double> saves;
    QString lastSaved;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        const auto saved = history.save(image);
        saves.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!saved)
            return 1;
        lastSaved = saved->path;
    }
    const qsizetype kept = history.list().size();

    std::vector<double> encodes;
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        if (!PngEncoder::encode(image))
            return 1;
        encodes.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    std::vector<double> qtSaves;
    const QString qtPath = root.path() + QStringLiteral("/qt.png");
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        if (!image.save(qtPath, "PNG"))
            return 1;
        qtSaves.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    std::printf("history save of 3840x2160 (encode, write, list and prune with 100 kept): %.1f ms median of 9 "
                "(target < 50 ms), %.2f MB; %lld files kept\n",
                median(saves), fileMegabytes(lastSaved), static_cast<long long>(kept));
    std::printf("of which the PNG encode alone: %.1f ms median of 9\n", median(encodes));
    std::printf("reference: Qt's default PNG save of the same image: %.1f ms median of 3, %.2f MB\n", median(qtSaves),
                fileMegabytes(qtPath));

    // The window on 100 4K captures, each run with a new window and so a cold thumbnail cache.
    const QString windowFolder = root.path() + QStringLiteral("/Window");
    CaptureHistory full(windowFolder);
    for (int i = 0; i < CaptureHistory::maxHistoryItems; ++i)
        QFile::copy(lastSaved, windowFolder + QStringLiteral("/capture_%1.png").arg(i));
    std::vector<double> firstPaints, inPlace;
    for (int i = 0; i < 5; ++i) {
        HistoryWindowController controller(full);
        FirstPaint first;
        QElapsedTimer t;
        t.start();
        controller.show();
        controller.view()->installEventFilter(&first);
        while (!first.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        firstPaints.push_back(double(t.nsecsElapsed()) / 1e6);
        while (!visibleThumbnailsInPlace(*controller.view()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        inPlace.push_back(double(t.nsecsElapsed()) / 1e6);
        controller.view()->removeEventFilter(&first);
    }
    std::vector<double> decodes;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        if (!HistoryThumbnailLoader::readFull(QFile::encodeName(lastSaved)))
            return 1;
        decodes.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("history window on 100 4K captures: first paint %.1f ms (target < 100 ms), thumbnails in view in "
                "place %.1f ms (target < 300 ms), medians of 5\n",
                median(firstPaints), median(inPlace));
    std::printf("reference: decoding one of the 4K PNGs whole: %.1f ms median of 5\n", median(decodes));
    return kept == CaptureHistory::maxHistoryItems ? 0 : 1;
}
