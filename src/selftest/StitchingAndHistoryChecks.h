// Three checks of the Features section: frame stitching finds the overlap of two real frames and
// grows the image by the scrolled distance, and the capture history writes a file it lists
// again and never lets a second save in the same second overwrite the first.
//
// They drive the real stitcher and the real history store with images drawn in code. The store
// and the stitcher are handed in, so that tests can give them faulty ones; a run uses
// realStitcher() and historyOf() over the process's history. The history checks leave their files
// in the history folder, pruned like any capture.
#pragma once

#include "base/Image.h"
#include "selftest/Harness.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zandrel {
class CaptureHistory;
}

namespace zandrel::SelfTest {

// One stitch as the scrolling check drives it; each call runs on the stitcher's own queue.
struct Stitcher {
    std::function<void(const QImage&)> begin;
    std::function<bool(const QImage&)> addImage;
    std::function<std::optional<QImage>()> stitchedImage;
};

// A new StitchingManager behind the three calls.
Stitcher realStitcher();

// The two calls of the history store the checks make.
struct HistoryAccess {
    std::function<std::optional<QString>(const QImage&)> save; // the new file's path
    std::function<QStringList()> list; // newest first
};

HistoryAccess historyOf(CaptureHistory& history);

// Stitches two frames of a page scrolled by 120 points (fixtures at `ratio`, the primary
// screen's when 0) and expects about 120 points of growth; passes with e.g. "400x420, grew 120px".
Body scrollingCaptureStitches(std::function<Stitcher()> makeStitcher = realStitcher, double ratio = 0);

// Saves the slot's capture, or a green fixture when the slot is empty, and finds it listed and
// on disk; passes with "wrote " and the file's name.
Body historySavesAndLists(HistoryAccess history, const ImageRef& captureSlot);

// Saves one teal fixture twice in a row and expects two files that both exist.
Body rapidCapturesDoNotOverwriteEachOther(HistoryAccess history);

} // namespace zandrel::SelfTest
