#include "ocr/TextLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zandrel {

namespace {

// Otsu's threshold of a grey histogram: the level that best separates ink from ground.
int otsuThreshold(const std::array<std::int64_t, 256>& histogram, std::int64_t total)
{
    double sumAll = 0;
    for (int i = 0; i < 256; ++i)
        sumAll += double(i) * double(histogram[size_t(i)]);
    double sumBelow = 0;
    std::int64_t below = 0;
    double best = -1;
    int threshold = 128;
    for (int t = 0; t < 256; ++t) {
        below += histogram[size_t(t)];
        sumBelow += double(t) * double(histogram[size_t(t)]);
        const std::int64_t above = total - below;
        if (below == 0 || above == 0)
            continue;
        const double meanBelow = sumBelow / double(below);
        const double meanAbove = (sumAll - sumBelow) / double(above);
        const double between = double(below) * double(above) * (meanBelow - meanAbove) * (meanBelow - meanAbove);
        if (between > best) {
            best = between;
            threshold = t;
        }
    }
    return threshold;
}

struct Run {
    int start;
    int length;
};

// Maximal runs of true values.
std::vector<Run> runsOf(const std::vector<bool>& marks)
{
    std::vector<Run> runs;
    const int n = int(marks.size());
    for (int i = 0; i < n;) {
        if (!marks[size_t(i)]) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < n && marks[size_t(i)])
            ++i;
        runs.push_back({start, i - start});
    }
    return runs;
}

} // namespace

TextLayout TextLayout::of(const QImage& grey)
{
    TextLayout layout;
    const int w = grey.width();
    const int h = grey.height();
    if (w < 1 || h < 1 || grey.format() != QImage::Format_Grayscale8)
        return layout;

    std::array<std::int64_t, 256> histogram{};
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x)
            ++histogram[row[x]];
    }
    const std::int64_t total = std::int64_t(w) * h;
    const int threshold = otsuThreshold(histogram, total);
    std::int64_t darkCount = 0;
    for (int i = 0; i <= threshold; ++i)
        darkCount += histogram[size_t(i)];
    // The ground is whichever side of the threshold holds most pixels; ink is the rest.
    layout.dark = darkCount * 2 > total;
    const auto isInk = [&](uchar v) { return layout.dark ? v > threshold : v <= threshold; };

    std::vector<bool> inkRows(size_t(h), false);
    std::vector<int> inkPerColumn(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (isInk(row[x])) {
                inkRows[size_t(y)] = true;
                ++inkPerColumn[size_t(x)];
            }
        }
    }

    std::vector<int> heights;
    const std::vector<Run> inkRuns = runsOf(inkRows);
    for (const Run& band : inkRuns) {
        // Rules and underlines are not lines of text.
        if (band.length >= 3)
            heights.push_back(band.length);
    }
    if (heights.empty())
        return layout;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    layout.lineHeight = heights[heights.size() / 2];
    layout.scale = layout.lineHeight < smallTextHeight ? 2 : 1;

    const int minGap = std::max(2, int(std::ceil(lineGap * layout.lineHeight)));
    for (const Run& run : inkRuns) {
        if (!layout.lines.empty() && run.start - layout.lines.back().bottom < minGap)
            layout.lines.back().bottom = run.start + run.length;
        else
            layout.lines.push_back({run.start, run.start + run.length});
    }

    std::vector<bool> blankColumns(size_t(w), false);
    int first = -1;
    int last = -1;
    for (int x = 0; x < w; ++x) {
        if (inkPerColumn[size_t(x)] > 0) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    for (int x = first; x <= last; ++x)
        blankColumns[size_t(x)] = inkPerColumn[size_t(x)] == 0;
    std::vector<int> edges{first};
    for (const Run& gap : runsOf(blankColumns)) {
        if (gap.length >= gutterLines * layout.lineHeight) {
            edges.push_back(gap.start);
            edges.push_back(gap.start + gap.length);
        }
    }
    edges.push_back(last + 1);
    if (edges.size() < 4)
        return layout;
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        if (edges[i + 1] - edges[i] < columnLines * layout.lineHeight)
            return layout;
    }
    layout.segmentation = Segmentation::columns;
    return layout;
}

std::vector<int> TextLayout::bandCuts(int bands) const
{
    std::vector<int> cuts;
    const int count = int(lines.size());
    bands = std::min(bands, count / minBandLines);
    if (segmentation == Segmentation::columns || bands < 2)
        return cuts;
    for (int band = 1; band < bands; ++band) {
        // The first line of this band; the share of lines grows by at most one from band to band.
        const size_t first = size_t(band * count / bands);
        cuts.push_back((lines[first - 1].bottom + lines[first].top) / 2);
    }
    return cuts;
}

} // namespace zandrel
