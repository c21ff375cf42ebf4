// Adding 1600x1000 and 3200x2000 frames to a stitch: milliseconds per frame at frames 1, 25 and 50,
// the median, where the median frame's time goes, the whole run of 50, and the growth of peak
// memory against the output size; beside a memcpy of one frame measured in the same run.
#include "capture/StitchingManager.h"

#include <QElapsedTimer>
#include <QGuiApplication>

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace zandrel;

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

QImage page(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            std::uint32_t h = std::uint32_t(x / 11) * 2654435761u ^ std::uint32_t(y / 9) * 40503u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            row[x] = 0xff000000u | (h & 0xffffffu);
        }
    }
    return image;
}

// Stitches 51 frames of `width` x `height` cut `step` rows apart from one tall page and prints
// the figures; false when a frame is refused.
bool run(int width, int height, int step, double target)
{
    const int frames = 51;
    const QImage source = page(width, height + step * (frames - 1));
    std::vector<QImage> cut;
    for (int i = 0; i < frames; ++i)
        cut.push_back(source.copy(0, i * step, width, height));

    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<char> a(std::size_t(width) * std::size_t(height) * 4, 1), b(a.size(), 2);
    std::vector<double> copies;
    QElapsedTimer t;
    for (int i = 0; i < 11; ++i) {
        t.start();
        std::memcpy(b.data(), a.data(), a.size());
        copies.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    const long before = peakKiB();
    StitchingManager stitcher;
    t.start();
    stitcher.begin(cut[0]);
    const double begun = double(t.nsecsElapsed()) / 1e6;
    std::vector<double> perFrame;
    std::vector<StitchingManager::StepTimes> steps;
    const long faultsBefore = pageFaults();
    QElapsedTimer total;
    total.start();
    for (int i = 1; i < frames; ++i) {
        t.start();
        if (!stitcher.addImage(cut[std::size_t(i)])) {
            std::fprintf(stderr, "stitching bench: %dx%d frame %d refused\n", width, height, i);
            return false;
        }
        perFrame.push_back(double(t.nsecsElapsed()) / 1e6);
        steps.push_back(stitcher.lastStepTimes());
    }
    const double all = double(total.nsecsElapsed()) / 1e6;
    const double faults = double(pageFaults() - faultsBefore) / (frames - 1);
    const auto out = stitcher.stitchedImage();
    const long grown = peakKiB() - before;
    auto stepMedian = [&](double StitchingManager::StepTimes::*field) {
        std::vector<double> v;
        for (const auto& s : steps)
            v.push_back(s.*field);
        return median(v);
    };

    std::printf("%dx%d frames, %d rows apart\n", width, height, step);
    std::printf("  memcpy of one frame (reference): %.2f ms\n", median(copies));
    std::printf(
        "  adding a frame: frame 1 %.1f ms, frame 25 %.1f ms, frame 50 %.1f ms, median %.1f ms (target < %.0f)\n",
        perFrame[0], perFrame[24], perFrame[49], median(perFrame), target);
    std::printf(
        "  median steps: prepare %.1f ms, correlate %.1f ms, compare %.1f ms, append %.1f ms; begin took %.1f ms\n",
        stepMedian(&StitchingManager::StepTimes::prepare), stepMedian(&StitchingManager::StepTimes::correlate),
        stepMedian(&StitchingManager::StepTimes::compare), stepMedian(&StitchingManager::StepTimes::append), begun);
    std::printf(
        "  50 frames stitched in %.0f ms; %.0f page faults per frame (the new canvas rows are %d pages of 4 KiB, "
        "fewer in huge pages)\n",
        all, faults, width * step * 4 / 4096);
    const double outMiB = double(out->sizeInBytes()) / 1048576.0;
    std::printf("  output %dx%d (%.0f MiB); peak memory grew by %.0f MiB (%.2fx the output; one frame is %.1f MiB)\n",
                out->width(), out->height(), outMiB, double(grown) / 1024.0, double(grown) / 1024.0 / outMiB,
                double(width) * height * 4 / 1048576.0);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // An area of 1600 x 1000 points at scale 1 and at scale 2 (a frame has one point per pixel).
    return run(1600, 1000, 180, 15) && run(3200, 2000, 360, 40) ? 0 : 1;
}
