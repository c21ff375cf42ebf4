#include "ocr/TextLayout.h"

#include "model/OpenCvImage.h"

#include <opencv2/imgproc.hpp>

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

// The height of a glyph: the median height of the components of either side of the threshold
// that are big enough to be one, whichever side's is larger. On the text's side the components
// are glyphs; on the ground's side they are grounds and the small counters inside glyphs.
int glyphHeight(const cv::Mat& stats)
{
    std::vector<int> heights;
    for (int i = 1; i < stats.rows; ++i) {
        const int height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        if (height >= 2 && stats.at<int>(i, cv::CC_STAT_AREA) >= 3)
            heights.push_back(height);
    }
    if (heights.empty())
        return 0;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    return heights[heights.size() / 2];
}

// The grounds among the components of one side of the threshold, as a mask (255 on a ground).
cv::Mat groundsOf(const cv::Mat& side, double glyph)
{
    cv::Mat labels;
    cv::Mat stats;
    cv::Mat centroids;
    const int count = cv::connectedComponentsWithStats(side, labels, stats, centroids, 8, CV_32S);
    std::vector<uchar> isGround(size_t(count), 0);
    bool any = false;
    for (int i = 1; i < count; ++i) {
        const double width = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const double height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        const double area = stats.at<int>(i, cv::CC_STAT_AREA);
        if (std::min(width, height) >= TextLayout::groundThickness * glyph &&
            area >= TextLayout::groundFill * width * height && area >= TextLayout::groundArea * glyph * glyph) {
            isGround[size_t(i)] = 255;
            any = true;
        }
    }
    cv::Mat grounds = cv::Mat::zeros(side.size(), CV_8U);
    if (!any)
        return grounds;
    for (int y = 0; y < side.rows; ++y) {
        const int* label = labels.ptr<int>(y);
        uchar* out = grounds.ptr<uchar>(y);
        for (int x = 0; x < side.cols; ++x)
            out[x] = isGround[size_t(label[x])];
    }
    return grounds;
}

// The median grey level of the pixels under a mask.
int medianLevel(const cv::Mat& pixels, const cv::Mat& mask)
{
    std::array<std::int64_t, 256> histogram{};
    std::int64_t count = 0;
    for (int y = 0; y < pixels.rows; ++y) {
        const uchar* in = pixels.ptr<uchar>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < pixels.cols; ++x) {
            if (m[x] != 0) {
                ++histogram[in[x]];
                ++count;
            }
        }
    }
    std::int64_t seen = 0;
    for (int v = 0; v < 256; ++v) {
        seen += histogram[size_t(v)];
        if (seen * 2 >= count)
            return v;
    }
    return 255;
}

// The heights (3 rows or more: rules and underlines are not lines of text) of the runs of rows
// that hold ink.
void addRunHeights(const std::vector<bool>& rows, std::vector<int>& heights)
{
    for (const Run& run : runsOf(rows))
        if (run.length >= 3)
            heights.push_back(run.length);
}

} // namespace

bool TextLayout::invertedAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_inverted.width() || y >= m_inverted.height())
        return false;
    return m_inverted.constScanLine(y)[x] != 0;
}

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

    const cv::Mat pixels = constMatOf(grey);
    cv::Mat light;
    cv::compare(pixels, threshold, light, cv::CMP_GT);
    cv::Mat darkSide;
    cv::bitwise_not(light, darkSide);

    // The grounds of each side, judged against the glyphs' height.
    cv::Mat lightLabels;
    cv::Mat lightStats;
    cv::Mat darkLabels;
    cv::Mat darkStats;
    cv::Mat centroids;
    cv::connectedComponentsWithStats(light, lightLabels, lightStats, centroids, 8, CV_32S);
    cv::connectedComponentsWithStats(darkSide, darkLabels, darkStats, centroids, 8, CV_32S);
    const double glyph = std::max(glyphHeight(lightStats), glyphHeight(darkStats));
    cv::Mat lightGrounds = groundsOf(light, glyph);
    cv::Mat darkGrounds = groundsOf(darkSide, glyph);

    // Each pixel belongs to the ground nearest it; without grounds of both kinds, to the side
    // with most pixels (a crop too small to hold a ground is read as before).
    cv::Mat inverted;
    const bool anyLight = cv::countNonZero(lightGrounds) > 0;
    const bool anyDark = cv::countNonZero(darkGrounds) > 0;
    if (anyLight && anyDark) {
        cv::Mat toLight;
        cv::Mat toDark;
        cv::distanceTransform(255 - lightGrounds, toLight, cv::DIST_L2, 3);
        cv::distanceTransform(255 - darkGrounds, toDark, cv::DIST_L2, 3);
        cv::compare(toDark, toLight, inverted, cv::CMP_LT);
    } else {
        const bool darkGround = anyDark || (!anyLight && cv::countNonZero(darkSide) * 2 > total);
        inverted = cv::Mat(pixels.size(), CV_8U, cv::Scalar(darkGround ? 255 : 0));
    }

    // Ink is the side of the threshold its ground is not on.
    cv::Mat ink = (light & inverted) | (darkSide & ~inverted);
    // Every ground turned white, its text kept as far from it as it was: the engine takes a
    // grey ground beside a white one for a picture and leaves out the text on it.
    QImage normalized = grey.copy();
    cv::Mat out = matOf(normalized);
    const int lightLevel = anyLight ? medianLevel(pixels, lightGrounds) : 255;
    const int darkLevel = anyDark ? medianLevel(pixels, darkGrounds) : 0;
    std::array<uchar, 256> keep{};
    std::array<uchar, 256> invert{};
    for (int v = 0; v < 256; ++v) {
        keep[size_t(v)] = uchar(std::clamp(v + 255 - lightLevel, 0, 255));
        invert[size_t(v)] = uchar(std::clamp(255 - (v - darkLevel), 0, 255));
    }
    for (int y = 0; y < h; ++y) {
        const uchar* in = pixels.ptr<uchar>(y);
        const uchar* flip = inverted.ptr<uchar>(y);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            o[x] = flip[x] ? invert[in[x]] : keep[in[x]];
    }

    // Marks that run through the whole height of a crop of several lines are the edges of
    // other windows or frames, not text.
    {
        cv::Mat labels;
        cv::Mat stats;
        const int count = cv::connectedComponentsWithStats(ink, labels, stats, centroids, 8, CV_32S);
        const int inkGlyph = glyphHeight(stats);
        std::vector<uchar> wipe(size_t(count), 0);
        bool any = false;
        for (int i = 1; i < count; ++i) {
            if (stats.at<int>(i, cv::CC_STAT_TOP) == 0 && stats.at<int>(i, cv::CC_STAT_HEIGHT) == h &&
                h > 3 * inkGlyph) {
                wipe[size_t(i)] = 1;
                any = true;
            }
        }
        if (any) {
            cv::Mat marks = cv::Mat::zeros(ink.size(), CV_8U);
            for (int y = 0; y < h; ++y) {
                const int* label = labels.ptr<int>(y);
                uchar* mark = marks.ptr<uchar>(y);
                for (int x = 0; x < w; ++x)
                    mark[x] = wipe[size_t(label[x])] ? 255 : 0;
            }
            // With the blended pixels along their edges.
            cv::dilate(marks, marks, cv::Mat());
            out.setTo(255, marks);
            ink.setTo(0, marks);
        }
    }
    layout.normalized = normalized;
    layout.m_inverted = QImage(w, h, QImage::Format_Grayscale8);
    inverted.copyTo(matOf(layout.m_inverted));

    // Rows of ink on light grounds and on dark grounds apart: a dark bar beside light text is no
    // line as tall as both.
    std::vector<bool> inkRows(size_t(h), false);
    std::vector<bool> lightRows(size_t(h), false);
    std::vector<bool> darkRows(size_t(h), false);
    std::vector<int> inkPerColumn(size_t(w), 0);
    std::vector<int> darkInkPerColumn(size_t(w), 0);
    std::int64_t onDark = 0;
    std::int64_t onLight = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* inkRow = ink.ptr<uchar>(y);
        const uchar* invertedRow = inverted.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            if (inkRow[x] == 0)
                continue;
            inkRows[size_t(y)] = true;
            ++inkPerColumn[size_t(x)];
            if (invertedRow[x] != 0) {
                darkRows[size_t(y)] = true;
                ++darkInkPerColumn[size_t(x)];
                ++onDark;
            } else {
                lightRows[size_t(y)] = true;
                ++onLight;
            }
        }
    }
    layout.dark = onDark > onLight;

    std::vector<int> heights;
    addRunHeights(lightRows, heights);
    addRunHeights(darkRows, heights);
    if (heights.empty())
        return layout;
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    layout.lineHeight = heights[heights.size() / 2];
    layout.scale = layout.lineHeight < smallTextHeight ? 2 : 1;

    const int minGap = std::max(2, int(std::ceil(lineGap * layout.lineHeight)));
    for (const Run& run : runsOf(inkRows)) {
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
    // Whether most of a region's ink stands on dark grounds.
    std::vector<bool> regionDark;
    for (size_t i = 0; i + 1 < edges.size(); i += 2) {
        std::int64_t all = 0;
        std::int64_t dark = 0;
        for (int x = edges[i]; x < edges[i + 1]; ++x) {
            all += inkPerColumn[size_t(x)];
            dark += darkInkPerColumn[size_t(x)];
        }
        regionDark.push_back(dark * 2 > all);
    }
    // A narrow region is a column all the same when its ground differs from its neighbours'
    // (a dark sidebar's list beside light text): its lines are not the neighbour's.
    for (size_t r = 0; r < regionDark.size(); ++r) {
        if (edges[2 * r + 1] - edges[2 * r] >= columnLines * layout.lineHeight)
            continue;
        const bool apart = (r == 0 || regionDark[r - 1] != regionDark[r]) &&
            (r + 1 == regionDark.size() || regionDark[r + 1] != regionDark[r]);
        if (!apart)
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
