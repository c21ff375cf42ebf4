#include "ocr/TextLayout.h"

#include "model/OpenCvImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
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

// The median of the values (the upper one of an even count); 0 of none.
template <typename T>
double medianOf(std::vector<T> values)
{
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return double(values[values.size() / 2]);
}

// The 8-connected components of a mask (non-zero pixels), each with its bounding box and area.
// Labelled here rather than by OpenCV, whose labelling hands each image to its thread pool: on a
// busy machine waking the pool costs a hundred times the work.
struct Components {
    struct Box {
        int left = 0;
        int top = 0;
        int right = 0; // inclusive
        int bottom = 0;
        int area = 0;
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };
    // Per pixel, row by row: 0 off the mask, else 1 + the index of its component in `boxes`.
    const int* labels = nullptr;
    int width = 0;
    int height = 0;
    std::vector<Box> boxes;
};

// Per-thread buffers kept from one analysis to the next until released: fresh memory for a
// crop's masks and labels costs more in page faults than the analysis itself (tens of
// milliseconds on a busy machine), and a recogniser's thread analyses crop after crop.
struct Buffers {
    std::array<std::vector<uchar>, 12> bytes;
    std::vector<uchar> cuts;
    std::array<std::vector<int>, 2> labels;
    std::array<std::vector<float>, 2> distances;
    // The labelling's union-find forest and its numbering.
    std::vector<int> parent;
    std::vector<int> index;
};

Buffers& buffers()
{
    thread_local Buffers kept;
    return kept;
}

// A matrix over a kept buffer, grown when too small.
template <typename T>
cv::Mat matOver(std::vector<T>& storage, cv::Size size, int type)
{
    const size_t count = size_t(size.width) * size_t(size.height);
    if (storage.size() < count)
        storage.resize(count);
    return cv::Mat(size, type, storage.data());
}

Components componentsOf(const cv::Mat& mask, std::vector<int>& storage, Buffers& kept)
{
    const int w = mask.cols;
    const int h = mask.rows;
    Components out;
    const size_t count = size_t(w) * size_t(h);
    if (storage.size() < count)
        storage.resize(count);
    std::fill_n(storage.begin(), count, 0);
    int* const all = storage.data();
    out.labels = all;
    out.width = w;
    out.height = h;
    std::vector<int>& parent = kept.parent;
    parent.assign(1, 0);
    const auto root = [&parent](int label) {
        while (parent[size_t(label)] != label) {
            parent[size_t(label)] = parent[size_t(parent[size_t(label)])];
            label = parent[size_t(label)];
        }
        return label;
    };
    for (int y = 0; y < h; ++y) {
        const uchar* row = mask.ptr<uchar>(y);
        int* labels = all + size_t(y) * size_t(w);
        const int* above = y > 0 ? labels - w : nullptr;
        for (int x = 0; x < w; ++x) {
            if (row[x] == 0)
                continue;
            int label = 0;
            const int neighbours[4] = {x > 0 ? labels[x - 1] : 0, above && x > 0 ? above[x - 1] : 0,
                                       above ? above[x] : 0, above && x + 1 < w ? above[x + 1] : 0};
            int previous = 0;
            for (const int n : neighbours) {
                // Inside a region the neighbours mostly share one label: look it up once.
                if (n == 0 || n == previous)
                    continue;
                previous = n;
                const int r = root(n);
                if (label == 0)
                    label = r;
                else if (r != label) {
                    const int low = std::min(r, label);
                    parent[size_t(std::max(r, label))] = low;
                    label = low;
                }
            }
            if (label == 0) {
                label = int(parent.size());
                parent.push_back(label);
            }
            labels[x] = label;
        }
    }
    // Provisional labels to components, numbered in order of first appearance.
    std::vector<int>& index = kept.index;
    index.assign(parent.size(), 0);
    for (size_t label = 1; label < parent.size(); ++label) {
        const int r = root(int(label));
        if (index[size_t(r)] == 0) {
            out.boxes.push_back({});
            index[size_t(r)] = int(out.boxes.size());
        }
        index[label] = index[size_t(r)];
    }
    std::vector<bool> seen(out.boxes.size(), false);
    for (int y = 0; y < h; ++y) {
        int* labels = all + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            if (labels[x] == 0)
                continue;
            const int id = index[size_t(labels[x])];
            labels[x] = id;
            Components::Box& box = out.boxes[size_t(id - 1)];
            if (!seen[size_t(id - 1)]) {
                seen[size_t(id - 1)] = true;
                box = {x, y, x, y, 0};
            }
            box.left = std::min(box.left, x);
            box.right = std::max(box.right, x);
            box.bottom = y;
            ++box.area;
        }
    }
    return out;
}

// Marks the pixels whose component is picked (255, else 0), from the components of a mask.
void maskOf(const Components& components, const std::vector<uchar>& picked, cv::Mat& mask)
{
    const cv::Size size = mask.size();
    for (int y = 0; y < size.height; ++y) {
        const int* labels = components.labels + size_t(y) * size_t(size.width);
        uchar* out = mask.ptr<uchar>(y);
        for (int x = 0; x < size.width; ++x)
            out[x] = labels[x] != 0 && picked[size_t(labels[x] - 1)] ? 255 : 0;
    }
}

// The components of a side big enough to be a glyph, and the median of their heights (0 when
// there are none). Marks lower than a third of the tallest quarter's (full stops, commas, the
// bars of "=", which in code outnumber the letters) are not counted.
struct GlyphHeights {
    int median = 0;
    size_t count = 0;
};

GlyphHeights glyphHeights(const Components& components)
{
    std::vector<int> heights;
    for (const Components::Box& box : components.boxes) {
        if (box.height() >= 2 && box.area >= 3)
            heights.push_back(box.height());
    }
    if (heights.empty())
        return {};
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() * 3 / 4), heights.end());
    const int tall = heights[heights.size() * 3 / 4];
    std::erase_if(heights, [tall](int height) { return 3 * height < tall; });
    std::nth_element(heights.begin(), heights.begin() + std::ptrdiff_t(heights.size() / 2), heights.end());
    return {heights[heights.size() / 2], heights.size()};
}

int glyphHeight(const Components& components) { return glyphHeights(components).median; }

// The height of a glyph in a crop: the median height of the components of either side of the
// threshold that are big enough to be one, whichever side's is larger. On the text's side the
// components are glyphs; on the ground's side they are grounds and the small counters inside
// glyphs. But where one side has several times the other's components, its components are the
// glyphs: the other holds few counters (a bitmap font's are mostly too small to count), and its
// median is a ground's height.
int cropGlyphHeight(const Components& light, const Components& dark)
{
    constexpr size_t several = 3;
    constexpr size_t fewest = 9;
    const GlyphHeights a = glyphHeights(light);
    const GlyphHeights b = glyphHeights(dark);
    if (a.count >= several * b.count && a.count >= fewest)
        return a.median;
    if (b.count >= several * a.count && b.count >= fewest)
        return b.median;
    return std::max(a.median, b.median);
}

// One side of the threshold: its components and the other side's.
struct Side {
    const Components& parts;
    const Components& other;
    bool light;
};

// The median of a histogram's counts from `from` to `to`, inclusive.
int histogramMedian(const std::array<std::int64_t, 256>& histogram, int from, int to)
{
    std::int64_t count = 0;
    for (int v = from; v <= to; ++v)
        count += histogram[size_t(v)];
    std::int64_t seen = 0;
    for (int v = from; v <= to; ++v) {
        seen += histogram[size_t(v)];
        if (2 * seen > count)
            return v;
    }
    return to;
}

// The text a region of one side (the pixels of component `label` in the rows `top` to `bottom`)
// holds on its own side of the threshold. The threshold is the whole crop's: a region between the
// crop's extremes can carry text on its own side of it (a blue title bar's white title over a
// black terminal, light grey text beside a black panel), which differs from the region's level
// by ownTextContrast or more, one way. Such text stands in 8-connected parts no higher than
// `maxHeight` that do not reach the edge of those rows of the component's box; a ground of
// another shade joined to the region (the desktop around a window's frame) reaches that edge or
// is larger, and is no text.
struct OwnText {
    int level = 0;
    // The levels of the text, from `from` to `to`.
    int from = 0;
    int to = -1;
    // The pixels in those rows of the box on the other side of the threshold: text of the usual
    // kind, or anything else that is not this region.
    std::int64_t across = 0;
    // The pixels at the text's levels, whatever they stand as, and their median level.
    std::int64_t candidates = 0;
    int textLevel = 0;
    // The text's pixels, and the heights of its parts; found only when asked for (ownTextParts).
    std::int64_t pixels = 0;
    std::vector<int> heights;
    bool lighter() const { return from > level; }
};

// The levels of a region's own text.
OwnText ownTextOf(const Side& side, int label, int top, int bottom, const cv::Mat& pixels, int threshold)
{
    OwnText text;
    const Components::Box& box = side.parts.boxes[size_t(label - 1)];
    const auto member = [&](int x, int y) {
        return side.parts.labels[size_t(y) * size_t(side.parts.width) + size_t(x)] == label;
    };
    std::array<std::int64_t, 256> histogram{};
    std::array<std::int64_t, 256> others{};
    for (int y = top; y <= bottom; ++y) {
        const uchar* in = pixels.ptr<uchar>(y);
        for (int x = box.left; x <= box.right; ++x)
            ++(member(x, y) ? histogram : others)[in[x]];
    }
    for (int v = 0; v < 256; ++v)
        if ((v > threshold) != side.light)
            text.across += others[size_t(v)];
    text.level = histogramMedian(histogram, 0, 255);
    std::int64_t most = 0;
    for (const auto& [from, to] : {std::pair{std::min(text.level + TextLayout::ownTextContrast, 256), 255},
                                   std::pair{0, text.level - TextLayout::ownTextContrast}}) {
        std::int64_t count = 0;
        for (int v = from; v <= to; ++v)
            count += histogram[size_t(v)];
        if (count > most) {
            most = count;
            text.from = from;
            text.to = to;
        }
    }
    text.candidates = most;
    if (most > 0)
        text.textLevel = histogramMedian(histogram, text.from, text.to);
    return text;
}

// The region's own text itself, at the levels ownTextOf found: its pixels and its parts' heights.
void ownTextParts(OwnText& text, const Side& side, int label, int top, int bottom, const cv::Mat& pixels,
                  double maxHeight)
{
    if (text.candidates == 0)
        return;
    const Components::Box& box = side.parts.boxes[size_t(label - 1)];
    const auto member = [&](int x, int y) {
        return side.parts.labels[size_t(y) * size_t(side.parts.width) + size_t(x)] == label;
    };
    const int w = box.width();
    const auto far = [&](int x, int y) {
        const int v = pixels.ptr<uchar>(y)[x];
        return v >= text.from && v <= text.to && member(x, y);
    };
    std::vector<uchar> seen(size_t(w) * size_t(bottom - top + 1), 0);
    const auto visit = [&](int x, int y) -> uchar& { return seen[size_t(y - top) * size_t(w) + size_t(x - box.left)]; };
    std::vector<QPoint> stack;
    for (int y0 = top; y0 <= bottom; ++y0) {
        for (int x0 = box.left; x0 <= box.right; ++x0) {
            if (visit(x0, y0) != 0 || !far(x0, y0))
                continue;
            std::int64_t count = 0;
            int upper = y0;
            int lower = y0;
            bool edge = false;
            stack.assign(1, QPoint(x0, y0));
            visit(x0, y0) = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++count;
                upper = std::min(upper, p.y());
                lower = std::max(lower, p.y());
                edge = edge || p.x() == box.left || p.x() == box.right || p.y() == top || p.y() == bottom;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p.x() + dx;
                        const int y = p.y() + dy;
                        if (x < box.left || x > box.right || y < top || y > bottom || visit(x, y) != 0 || !far(x, y))
                            continue;
                        visit(x, y) = 1;
                        stack.push_back(QPoint(x, y));
                    }
            }
            if (!edge && lower - upper + 1 <= maxHeight) {
                text.pixels += count;
                if (lower > upper && count >= 3)
                    text.heights.push_back(lower - upper + 1);
            }
        }
    }
}

// The glyphs inside the rows `top` to `bottom` of component `label`: the other side's components
// wholly within them and the region's own text; and the height a region is judged by, the
// crop's glyph height, or where there are three glyphs or more inside and they are smaller,
// theirs (a window's title bar over a terminal in a large font).
struct GlyphsWithin {
    size_t count = 0;
    double judged = 0;
};

GlyphsWithin glyphsWithin(const Side& side, int label, int top, int bottom, const OwnText& own, double glyph)
{
    const Components::Box& box = side.parts.boxes[size_t(label - 1)];
    std::vector<int> heights = own.heights;
    for (const Components::Box& other : side.other.boxes) {
        if (other.left >= box.left && other.right <= box.right && other.top >= top && other.bottom <= bottom &&
            other.height() >= 2 && other.area >= 3)
            heights.push_back(other.height());
    }
    if (heights.size() < 3)
        return {heights.size(), glyph};
    const size_t count = heights.size();
    return {count, std::min(glyph, medianOf(std::move(heights)))};
}

// What the grounds tell of the text on them, per ground pixel: whether the text there is lighter
// than the ground (255: the ground is inverted) and the level that parts text from ground there.
struct GroundText {
    const cv::Mat& pixels;
    int threshold;
    cv::Mat& lighter;
    cv::Mat& cuts;
};

// Reads the text of a ground (the rows `top` to `bottom` of component `label`, marked in
// `grounds`): of the usual kind, across the threshold; or its own text (OwnText) where that
// outweighs what lies across the threshold in the ground's box, parted from the ground midway
// between their levels; its pixels are then no ground.
void readGround(const Side& side, int label, int top, int bottom, const OwnText& own, double glyph, cv::Mat& grounds,
                GroundText& text)
{
    const Components::Box& box = side.parts.boxes[size_t(label - 1)];
    const bool ownText = own.pixels > own.across && double(own.pixels) >= 0.5 * glyph * glyph;
    const int cut = ownText ? (own.level + own.textLevel) / 2 : text.threshold;
    const bool lighter = ownText ? own.lighter() : !side.light;
    // Written for every pixel of the ground, its text's pixels included: they are no ground, but
    // the level and side they take are their nearest ground pixel's.
    for (int y = top; y <= bottom; ++y) {
        const int* labels = side.parts.labels + size_t(y) * size_t(side.parts.width);
        const uchar* in = text.pixels.ptr<uchar>(y);
        uchar* ground = grounds.ptr<uchar>(y);
        uchar* lighterRow = text.lighter.ptr<uchar>(y);
        uchar* cutRow = text.cuts.ptr<uchar>(y);
        for (int x = box.left; x <= box.right; ++x) {
            if (labels[x] != label || ground[x] == 0)
                continue;
            lighterRow[x] = lighter ? 255 : 0;
            cutRow[x] = uchar(cut);
            if (ownText && (lighter ? in[x] > cut : in[x] <= cut))
                ground[x] = 0;
        }
    }
}

// Whether two components stand side by side as the letters of a word do: on the same rows, no
// further apart than the taller is high, and of one size (a capital or an ascender beside a small
// letter is within it).
bool besideAsLetters(const Components::Box& a, const Components::Box& b)
{
    const int shorter = std::min(a.height(), b.height());
    const int taller = std::max(a.height(), b.height());
    const int shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top) + 1;
    const int gap = std::max(a.left, b.left) - std::min(a.right, b.right) - 1;
    return shorter >= TextLayout::letterSize * taller && 2 * shared >= shorter && gap <= taller;
}

// Whether a component's box is large enough for a ground judged against glyphs `glyph` high.
bool largeForGround(const Components::Box& box, double glyph)
{
    return double(box.width()) * box.height() >= TextLayout::groundArea * glyph * glyph;
}

// The components of one side that are no ground though large enough for one (1): large letters
// and the counters inside them. A bold heading's "e" is as thick, as full and as large as a
// ground beside body text a third its size, and so is the counter of its "o". A letter stands in
// a word, beside others of its size on its rows: a chain of at least lettersInAWord glyph-shaped
// components (a rule or a frame's edge is none); and it holds no more than the counters of a
// letter ("B", "g"), where a ground holds the glyphs of its text. A bar, a panel or a window's
// ground stands alone, beside an edge or beside text of another size.
std::vector<uchar> noGroundsOf(const Side& side, double glyph)
{
    const Components& parts = side.parts;
    std::vector<uchar> none(parts.boxes.size(), 0);
    const auto glyphShaped = [](const Components::Box& box) {
        return box.height() >= 3 && box.width() * TextLayout::glyphAspect >= box.height() &&
            box.height() * TextLayout::glyphAspect >= box.width();
    };
    const auto inside = [](const Components::Box& inner, const Components::Box& outer) {
        return inner.left > outer.left && inner.right < outer.right && inner.top > outer.top &&
            inner.bottom < outer.bottom;
    };
    // A component of either side that may be a letter.
    const auto letterShaped = [&](const Components& of, const Components& across, size_t i) {
        const Components::Box& box = of.boxes[i];
        if (!glyphShaped(box))
            return false;
        int held = 0;
        for (const Components::Box& other : across.boxes)
            held += int(inside(other, box));
        return held <= TextLayout::lettersCounters;
    };
    // Whether a component large for a ground stands in a word of its side's components.
    const auto inAWord = [&](const Components& of, size_t i) {
        std::vector<size_t> word{i};
        for (size_t next = 0; next < word.size() && word.size() < TextLayout::lettersInAWord; ++next) {
            const Components::Box& from = of.boxes[word[next]];
            for (size_t j = 0; j < of.boxes.size() && word.size() < TextLayout::lettersInAWord; ++j) {
                if (std::find(word.begin(), word.end(), j) == word.end() && glyphShaped(of.boxes[j]) &&
                    besideAsLetters(from, of.boxes[j]))
                    word.push_back(j);
            }
        }
        return word.size() >= TextLayout::lettersInAWord;
    };
    for (size_t i = 0; i < parts.boxes.size(); ++i) {
        if (largeForGround(parts.boxes[i], glyph) && letterShaped(parts, side.other, i) && inAWord(parts, i))
            none[i] = 1;
    }
    // The counters: inside a large letter of the other side.
    for (size_t l = 0; l < side.other.boxes.size(); ++l) {
        const Components::Box& letter = side.other.boxes[l];
        if (!largeForGround(letter, glyph) || !letterShaped(side.other, parts, l))
            continue;
        bool counters = false;
        for (size_t i = 0; i < parts.boxes.size(); ++i)
            counters = counters || (largeForGround(parts.boxes[i], glyph) && inside(parts.boxes[i], letter));
        if (!counters || !inAWord(side.other, l))
            continue;
        for (size_t i = 0; i < parts.boxes.size(); ++i)
            if (inside(parts.boxes[i], letter))
                none[i] = 1;
    }
    return none;
}

// Marks the grounds among the components of one side of the threshold (255 on a ground), and in
// `frames` (made when first needed) the thin rest of a frame whose bar is a ground; and what
// each ground tells of its text (readGround). Large letters and their counters are none
// (noGroundsOf).
void groundsOf(const Side& side, double glyph, cv::Mat& grounds, cv::Mat& frames, GroundText& text)
{
    const Components& parts = side.parts;
    const std::vector<uchar> noGround = noGroundsOf(side, glyph);
    // Each ground: its component's label, the rows it takes and its own text.
    struct Ground {
        int label;
        int top;
        int bottom;
        OwnText own;
        double glyph;
    };
    std::vector<Ground> found;
    // A region that is large enough for a ground is one when it is thick, filled and large
    // enough for the glyphs on it; a frame's bar only when it holds any (a frame's bottom edge
    // with the desktop below it is no ground, and would take the polarity of the text above it).
    const auto region = [&](int label, int top, int bottom, double width, double height, double area, bool bar) {
        const auto fits = [&](double g) {
            return std::min(width, height) >= TextLayout::groundThickness * g &&
                area >= TextLayout::groundFill * width * height && area >= TextLayout::groundArea * g * g;
        };
        if (width * height < TextLayout::groundArea * glyph * glyph)
            return false;
        double g = glyph;
        // Own text is looked for only where it may outweigh the usual kind, or tell the glyphs'
        // height.
        OwnText own = ownTextOf(side, label, top, bottom, text.pixels, text.threshold);
        if (bar || !fits(g) || own.candidates > own.across)
            ownTextParts(own, side, label, top, bottom, text.pixels, 2 * glyph);
        if (bar || !fits(g)) {
            const GlyphsWithin inside = glyphsWithin(side, label, top, bottom, own, glyph);
            if (bar && inside.count == 0)
                return false;
            g = inside.judged;
        }
        if (!fits(g))
            return false;
        found.push_back({label, top, bottom, std::move(own), g});
        return true;
    };
    std::vector<uchar> isGround(parts.boxes.size(), 0);
    for (size_t i = 0; i < parts.boxes.size(); ++i) {
        const Components::Box& box = parts.boxes[i];
        isGround[i] =
            !noGround[i] && region(int(i) + 1, box.top, box.bottom, box.width(), box.height(), box.area, false);
    }
    maskOf(parts, isGround, grounds);
    // A bar joined to thin borders (a window's title bar with its frame) fills little of the
    // frame's box: its own rows, each mostly filled, are a ground all the same when they are as
    // thick and as large as one. The borders left are the frame's edges, not text.
    for (size_t i = 0; i < parts.boxes.size(); ++i) {
        const Components::Box& box = parts.boxes[i];
        if (isGround[i] || noGround[i] || !largeForGround(box, glyph))
            continue;
        const int label = int(i) + 1;
        std::vector<bool> solid(size_t(box.height()), false);
        for (int y = box.top; y <= box.bottom; ++y) {
            const int* row = parts.labels + size_t(y) * size_t(parts.width);
            const auto count = std::count(row + box.left, row + box.right + 1, label);
            solid[size_t(y - box.top)] = double(count) >= TextLayout::groundFill * box.width();
        }
        std::vector<bool> bar(solid.size(), false);
        bool any = false;
        for (const Run& run : runsOf(solid)) {
            const int top = box.top + run.start;
            // Each row mostly filled: the run fills enough of its box.
            if (region(label, top, top + run.length - 1, box.width(), run.length, double(box.width()) * run.length,
                       true)) {
                std::fill_n(bar.begin() + run.start, run.length, true);
                any = true;
            }
        }
        if (!any)
            continue;
        isGround[i] = 1; // in part
        if (frames.empty())
            frames = cv::Mat::zeros(grounds.size(), CV_8U);
        for (int y = box.top; y <= box.bottom; ++y) {
            const int* row = parts.labels + size_t(y) * size_t(parts.width);
            uchar* out = (bar[size_t(y - box.top)] ? grounds : frames).ptr<uchar>(y);
            for (int x = box.left; x <= box.right; ++x)
                if (row[x] == label)
                    out[x] = 255;
        }
    }
    // A strip thinner than a ground that runs the whole crop down or across (a window's edge,
    // the desktop beyond it, the outline between them) is no text either. Its ink alone need not
    // run the whole crop: beside a title bar it stands on the bar's ground and is no ink, and
    // only beside the terminal below is it ink, running every line of the terminal into one.
    const int w = parts.width;
    const int h = parts.height;
    const double thin = TextLayout::groundThickness * glyph;
    std::vector<uchar> strips(parts.boxes.size(), 0);
    bool anyStrip = false;
    for (size_t i = 0; i < parts.boxes.size(); ++i) {
        const Components::Box& box = parts.boxes[i];
        if (isGround[i] || noGround[i] || std::min(w, h) <= 3 * glyph)
            continue;
        strips[i] = (box.height() == h && box.width() < thin) || (box.width() == w && box.height() < thin);
        anyStrip = anyStrip || strips[i] != 0;
    }
    if (anyStrip) {
        if (frames.empty())
            frames = cv::Mat::zeros(grounds.size(), CV_8U);
        cv::Mat strip = cv::Mat::zeros(grounds.size(), CV_8U);
        maskOf(parts, strips, strip);
        cv::bitwise_or(frames, strip, frames);
    }
    for (const Ground& ground : found)
        readGround(side, ground.label, ground.top, ground.bottom, ground.own, ground.glyph, grounds, text);
}

// What marks are judged by, per row: the glyph height and the line height of the text there.
// The glyphs of a band of rows (the rows of ink with blank rows above and below) are its marks
// at least a third of the band high, not the dots, bars and commas between them, which in code
// outnumber the letters. Where a band is a line of text, with three glyphs or more and at least
// half as high as the crop's glyphs (their median), they are the median height of its glyphs
// and the band's height; else the crop's glyph height and the median height of such bands. A
// title bar's controls stand beside its title, which in a window of large text is much smaller
// than the rest.
struct TextSize {
    std::vector<double> glyph;
    std::vector<double> line;
};

TextSize textSizes(const Components& marks, const std::vector<uchar>& wipe, int rows, double glyph)
{
    std::vector<bool> inkRows(size_t(rows), false);
    for (size_t i = 0; i < marks.boxes.size(); ++i)
        if (wipe[i] == 0)
            std::fill(inkRows.begin() + marks.boxes[i].top, inkRows.begin() + marks.boxes[i].bottom + 1, true);
    std::vector<int> bandOf(size_t(rows), -1);
    const std::vector<Run> bands = runsOf(inkRows);
    for (size_t b = 0; b < bands.size(); ++b)
        std::fill_n(bandOf.begin() + bands[b].start, bands[b].length, int(b));
    std::vector<std::vector<int>> heights(bands.size());
    for (size_t i = 0; i < marks.boxes.size(); ++i) {
        const Components::Box& box = marks.boxes[i];
        const size_t b = size_t(bandOf[size_t(box.top)]);
        if (wipe[i] == 0 && 3 * box.height() >= bands[b].length)
            heights[b].push_back(box.height());
    }
    std::vector<int> all;
    for (const std::vector<int>& band : heights)
        if (band.size() >= 3)
            all.insert(all.end(), band.begin(), band.end());
    const double cropGlyph = all.empty() ? glyph : medianOf(all);
    std::vector<double> glyphs(bands.size(), 0);
    std::vector<int> lines;
    for (size_t b = 0; b < bands.size(); ++b) {
        if (heights[b].size() < 3 || 2 * bands[b].length < cropGlyph)
            continue;
        glyphs[b] = medianOf(heights[b]);
        lines.push_back(bands[b].length);
    }
    const double line = lines.empty() ? 2 * cropGlyph : medianOf(lines);
    TextSize out{std::vector<double>(size_t(rows), cropGlyph), std::vector<double>(size_t(rows), line)};
    for (int y = 0; y < rows; ++y) {
        const int b = bandOf[size_t(y)];
        if (b >= 0 && glyphs[size_t(b)] > 0) {
            out.glyph[size_t(y)] = glyphs[size_t(b)];
            out.line[size_t(y)] = bands[size_t(b)].length;
        }
    }
    return out;
}

// The runs of a component across the row `at` of its box, or down the column `at`.
int runsAcross(const Components& marks, size_t index, int at, bool vertical)
{
    const Components::Box& box = marks.boxes[index];
    const int id = int(index) + 1;
    const auto on = [&](int x, int y) { return marks.labels[size_t(y) * size_t(marks.width) + size_t(x)] == id; };
    int runs = 0;
    if (vertical) {
        for (int y = box.top; y <= box.bottom; ++y)
            runs += int(on(at, y) && (y == box.top || !on(at, y - 1)));
    } else {
        for (int x = box.left; x <= box.right; ++x)
            runs += int(on(x, at) && (x == box.left || !on(x - 1, at)));
    }
    return runs;
}

// Whether every row of a component is one run, as a solid shape's rows are, where a dense letter
// ("m", "w") has gaps.
bool solidRows(const Components& marks, size_t index)
{
    const Components::Box& box = marks.boxes[index];
    for (int y = box.top; y <= box.bottom; ++y)
        if (runsAcross(marks, index, y, false) != 1)
            return false;
    return true;
}

enum class Mark { glyph, solid, outline };

// How an ink component is drawn: as no glyph is, a solid square or disc larger than a full stop
// of the text (a status light, a bullet, a button's face), a solid upright block (a terminal's
// cursor) or the outline of a rectangle (a window's maximise button, a check box, a frame, a
// terminal's cursor when its window is not focused); else as a glyph. `glyph` is the text's
// glyph height.
Mark markOf(const Components& marks, size_t index, double glyph)
{
    const Components::Box& box = marks.boxes[index];
    const int width = box.width();
    const int height = box.height();
    const int shorter = std::min(width, height);
    const int longer = std::max(width, height);
    const double area = double(width) * double(height);
    const int id = int(index) + 1;
    const auto at = [&](int x, int y) { return marks.labels[size_t(y) * size_t(marks.width) + size_t(x)] == id; };
    // A cursor's cell, up to about twice as high as wide, filled whole or outlined; an upright
    // letter drawn solid ("l", "I") is far narrower, and a letter cut by the crop's edge is no
    // cursor however solid it is left.
    const bool upright = height > 1.6 * width;
    const bool cell = upright && height <= 2.5 * width && box.left > 0 && box.top > 0 && box.right + 1 < marks.width &&
        box.bottom + 1 < marks.height;
    if (shorter >= TextLayout::solidMarkSize * glyph && box.area >= (upright ? 0.9 : 0.7) * area &&
        (upright ? cell : longer <= 1.6 * shorter) && solidRows(marks, index))
        return Mark::solid;
    if (shorter < std::max(5.0, TextLayout::outlineMarkSize * glyph) || (upright && !cell) ||
        (!upright && longer > 2 * shorter) || box.area > 0.6 * area)
        return Mark::glyph;
    // An outline covers each edge of its bounding box; letters leave a side open or round off
    // their corners.
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
    for (int x = box.left; x <= box.right; ++x) {
        top += int(at(x, box.top));
        bottom += int(at(x, box.bottom));
    }
    for (int y = box.top; y <= box.bottom; ++y) {
        left += int(at(box.left, y));
        right += int(at(box.right, y));
    }
    const double edge = 0.85;
    return std::min(top, bottom) >= edge * width && std::min(left, right) >= edge * height ? Mark::outline
                                                                                           : Mark::glyph;
}

// Whether a solid mark is a dot of text larger than the crop's glyphs: a full stop, a colon or
// the dot of an i in a heading over body text. A glyph at least 1/solidMarkSize times the mark's
// size stands beside it, above or below it, no further than half that glyph's height; a light
// or a bullet stands beside text of about its own size.
bool dotOfLargerText(const Components& marks, size_t index, const std::vector<Mark>& kinds,
                     const std::vector<uchar>& wipe)
{
    const Components::Box& dot = marks.boxes[index];
    const int size = std::max(dot.width(), dot.height());
    for (size_t j = 0; j < marks.boxes.size(); ++j) {
        const Components::Box& glyph = marks.boxes[j];
        if (j == index || wipe[j] != 0 || kinds[j] != Mark::glyph ||
            TextLayout::solidMarkSize * glyph.height() < size ||
            glyph.width() > TextLayout::glyphAspect * glyph.height())
            continue;
        const int apartX = std::max(dot.left, glyph.left) - std::min(dot.right, glyph.right) - 1;
        const int apartY = std::max(dot.top, glyph.top) - std::min(dot.bottom, glyph.bottom) - 1;
        if (2 * std::max({apartX, apartY, 0}) <= glyph.height())
            return true;
    }
    return false;
}

// A round mark: a small solid disc larger than a full stop (a dot) or the outline of a circle no
// higher than a line (a ring). Letters can be either ("o", "O", "•"), so only a group of them is
// taken for no text (roundGroups). `line` is the height of the text's lines.
enum class Round { none, dot, ring };

Round roundMark(const Components& marks, size_t index, double line)
{
    const Components::Box& box = marks.boxes[index];
    const int width = box.width();
    const int height = box.height();
    const int shorter = std::min(width, height);
    const int longer = std::max(width, height);
    if (shorter < 3 || longer > line || longer - shorter > std::max(1.0, 0.15 * longer))
        return Round::none;
    const double fill = double(box.area) / (double(width) * double(height));
    // Larger than a full stop: an ellipsis standing alone ("..." in code) is text.
    if (fill >= 0.6 && shorter >= TextLayout::dotMarkSize * line && solidRows(marks, index))
        return Round::dot;
    if (shorter >= 5 && fill <= 0.6 && runsAcross(marks, index, (box.top + box.bottom) / 2, false) == 2 &&
        runsAcross(marks, index, (box.left + box.right) / 2, true) == 2)
        return Round::ring;
    return Round::none;
}

// The horizontal gap between two boxes that share rows; none when they share no row.
std::optional<int> rowGap(const Components::Box& a, const Components::Box& b)
{
    if (a.bottom < b.top || b.bottom < a.top)
        return std::nullopt;
    return std::max(a.left, b.left) - std::min(a.right, b.right) - 1;
}

// A mark of no text that the marks standing alone beside it are judged against (marksOfNoText).
struct Seed {
    Components::Box box;
    double glyph;
};

// Groups of two or more round marks of one kind and size in a row or a column, each standing
// apart from everything else (no other mark within a glyph beside it or a line above or below
// it): a window's lights drawn as outlined circles, a menu of dots, radio buttons down a column.
// A letter's dot stands close above its stem, a colon's and an ellipsis's beside their words,
// and an ellipsis alone ("..." in code) between lines of text. They are found among the
// components of faint ink, where a thin ring a light colour draws stays whole, but for the
// `ignored`. Marked 1 in `wipe`; the rings among them are added to `seeds`.
void roundGroups(const Components& faint, const TextSize& sizes, const std::vector<uchar>& ignored,
                 std::vector<uchar>& wipe, std::vector<Seed>& seeds)
{
    const size_t n = faint.boxes.size();
    std::vector<Round> kinds(n, Round::none);
    size_t candidates = 0;
    for (size_t i = 0; i < n; ++i) {
        if (ignored[i] == 0 && (kinds[i] = roundMark(faint, i, sizes.line[size_t(faint.boxes[i].top)])) != Round::none)
            ++candidates;
    }
    if (candidates < 2)
        return;
    // Of one kind and size, within a pixel or a fifth: faint ink cuts off the lightest pixels of
    // one ring and not of another.
    const auto alike = [&](size_t a, size_t b) {
        const Components::Box& p = faint.boxes[a];
        const Components::Box& q = faint.boxes[b];
        const auto near = [](int u, int v) { return std::abs(u - v) <= std::max(1.0, 0.2 * std::max(u, v)); };
        return kinds[a] != Round::none && kinds[a] == kinds[b] && near(p.width(), q.width()) &&
            near(p.height(), q.height());
    };
    std::vector<size_t> apart;
    for (size_t c = 0; c < n; ++c) {
        if (kinds[c] == Round::none)
            continue;
        const Components::Box& box = faint.boxes[c];
        const int reachX = int(std::ceil(sizes.glyph[size_t(box.top)]));
        const int reachY = int(std::ceil(sizes.line[size_t(box.top)]));
        bool alone = true;
        for (size_t k = 0; alone && k < n; ++k) {
            if (k == c || ignored[k] != 0 || alike(c, k))
                continue;
            const Components::Box& other = faint.boxes[k];
            alone = other.right < box.left - reachX || other.left > box.right + reachX ||
                other.bottom < box.top - reachY || other.top > box.bottom + reachY;
        }
        if (alone)
            apart.push_back(c);
    }
    // Neighbours in a group: alike, in one row or one column, at most three sizes apart.
    const auto neighbours = [&](size_t a, size_t b) {
        if (!alike(a, b))
            return false;
        const Components::Box& p = faint.boxes[a];
        const Components::Box& q = faint.boxes[b];
        const int size = std::max(p.width(), p.height());
        const bool row = std::abs((p.top + p.bottom) - (q.top + q.bottom)) <= 2;
        const bool column = std::abs((p.left + p.right) - (q.left + q.right)) <= 2;
        const int gapX = std::max(p.left, q.left) - std::min(p.right, q.right) - 1;
        const int gapY = std::max(p.top, q.top) - std::min(p.bottom, q.bottom) - 1;
        return (row && gapX <= 3 * size) || (column && gapY <= 3 * size);
    };
    std::vector<bool> grouped(apart.size(), false);
    for (size_t a = 0; a < apart.size(); ++a) {
        for (size_t b = a + 1; b < apart.size(); ++b) {
            if (neighbours(apart[a], apart[b]))
                grouped[a] = grouped[b] = true;
        }
    }
    for (size_t a = 0; a < apart.size(); ++a) {
        if (!grouped[a])
            continue;
        wipe[apart[a]] = 1;
        if (kinds[apart[a]] == Round::ring)
            seeds.push_back({faint.boxes[apart[a]], sizes.glyph[size_t(faint.boxes[apart[a]].top)]});
    }
}

// The marks that are no text: the ink components drawn as no glyph is (markOf) but for the dots
// of larger text (dotOfLargerText), groups of round marks standing apart among the components
// of faint ink (roundGroups), and the single ink components standing apart beside a control as
// buttons stand, not as letters of a word (the "_" and "x" of a title bar's controls beside its
// maximise button). Each is judged by the text of its band of rows (textSizes). Marked 1 in
// `wipe` (which holds already the ink components that are no text) and `faintWipe`.
void marksOfNoText(const Components& marks, const Components& faint, int rows, double glyph, std::vector<uchar>& wipe,
                   std::vector<uchar>& faintWipe)
{
    // Faint components that hold ink found to be no text are no text either; those that hold
    // no ink at all (the blended edge of a frame) are not measured.
    std::vector<uchar> inked(faint.boxes.size(), 0);
    const auto spread = [&] {
        for (int y = 0; y < rows; ++y) {
            const int* inkLabels = marks.labels + size_t(y) * size_t(marks.width);
            const int* faintLabels = faint.labels + size_t(y) * size_t(faint.width);
            for (int x = 0; x < marks.width; ++x) {
                if (inkLabels[x] == 0 || faintLabels[x] == 0)
                    continue;
                inked[size_t(faintLabels[x] - 1)] = 1;
                if (wipe[size_t(inkLabels[x] - 1)] != 0)
                    faintWipe[size_t(faintLabels[x] - 1)] = 1;
            }
        }
    };
    const auto ignored = [&] {
        std::vector<uchar> out(faint.boxes.size(), 0);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = faintWipe[i] != 0 || inked[i] == 0;
        return out;
    };
    spread();
    // Measured on faint ink, where a thin mark is one component, not several small ones.
    const TextSize sizes = textSizes(faint, ignored(), rows, glyph);
    const std::vector<double>& glyphs = sizes.glyph;
    std::vector<Mark> kinds(marks.boxes.size(), Mark::glyph);
    for (size_t i = 0; i < marks.boxes.size(); ++i)
        if (wipe[i] == 0)
            kinds[i] = markOf(marks, i, glyphs[size_t(marks.boxes[i].top)]);
    std::vector<Seed> seeds;
    for (size_t i = 0; i < marks.boxes.size(); ++i) {
        const Components::Box& box = marks.boxes[i];
        const double g = glyphs[size_t(box.top)];
        if (kinds[i] == Mark::solid && dotOfLargerText(marks, i, kinds, wipe))
            continue;
        if (kinds[i] != Mark::glyph) {
            wipe[i] = 1;
            // A control, not a cursor beside a prompt.
            if (box.height() <= 2 * g && box.height() <= 1.6 * box.width())
                seeds.push_back({box, g});
        }
    }
    spread();
    roundGroups(faint, sizes, ignored(), faintWipe, seeds);
    // The ink of a group's marks is no text either.
    for (int y = 0; y < rows; ++y) {
        const int* inkLabels = marks.labels + size_t(y) * size_t(marks.width);
        const int* faintLabels = faint.labels + size_t(y) * size_t(faint.width);
        for (int x = 0; x < marks.width; ++x)
            if (inkLabels[x] != 0 && faintLabels[x] != 0 && faintWipe[size_t(faintLabels[x] - 1)] != 0)
                wipe[size_t(inkLabels[x] - 1)] = 1;
    }
    while (!seeds.empty()) {
        const Seed seed = seeds.back();
        seeds.pop_back();
        const double g = seed.glyph;
        for (size_t j = 0; j < marks.boxes.size(); ++j) {
            const Components::Box& mark = marks.boxes[j];
            const std::optional<int> apart = rowGap(seed.box, mark);
            if (wipe[j] != 0 || !apart || *apart < 0 || *apart > 2 * g || mark.height() > 1.5 * g)
                continue;
            // Alone on its rows within a glyph's height, but for marks of no text.
            bool alone = true;
            for (size_t k = 0; alone && k < marks.boxes.size(); ++k) {
                if (k == j || wipe[k] != 0)
                    continue;
                const std::optional<int> near = rowGap(mark, marks.boxes[k]);
                alone = !near || *near >= g;
            }
            if (alone) {
                wipe[j] = 1;
                seeds.push_back({mark, g});
            }
        }
    }
}

// A bitmap font may draw its full stop as a cross of five pixels centred on the baseline (the
// fixed fonts of X terminals), much as it draws its comma: one pixel below the baseline. The
// engine knows round dots that sit on the baseline and reads such a stop as a comma, and a colon
// of two as "?" or "3", which breaks every link and address. Each such cross that stands alone,
// sharp-edged on an even ground (a font drawn smooth blends its edges into the ground), is
// redrawn as an outline font draws a stop: two pixels wide and two high, centred where the cross
// was, its bottom on the cross's middle row. `out` is the image the engine reads (dark text on
// light), `ink` its mask of text.
void redrawCrossStops(const Components& marks, const std::vector<uchar>& wipe, cv::Mat& out, cv::Mat& ink)
{
    // The cross's pixels are of one level, every other pixel around it of another, far lighter.
    constexpr int sharp = 8;
    constexpr int contrast = 96;
    for (size_t i = 0; i < marks.boxes.size(); ++i) {
        const Components::Box& box = marks.boxes[i];
        if (wipe[i] != 0 || box.width() != 3 || box.height() != 3 || box.area != 5 || box.left < 1 || box.top < 1 ||
            box.right + 1 >= out.cols || box.bottom + 1 >= out.rows)
            continue;
        const int cx = box.left + 1;
        const int cy = box.top + 1;
        const auto member = [&](int x, int y) {
            return marks.labels[size_t(y) * size_t(marks.width) + size_t(x)] == int(i) + 1;
        };
        if (!member(cx, cy) || !member(cx - 1, cy) || !member(cx + 1, cy) || !member(cx, cy - 1) || !member(cx, cy + 1))
            continue;
        int inkLow = 255;
        int inkHigh = 0;
        int groundLow = 255;
        int groundHigh = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const int v = out.ptr<uchar>(cy + dy)[cx + dx];
                const bool cross = std::abs(dx) + std::abs(dy) <= 1;
                (cross ? inkLow : groundLow) = std::min(cross ? inkLow : groundLow, v);
                (cross ? inkHigh : groundHigh) = std::max(cross ? inkHigh : groundHigh, v);
            }
        }
        if (inkHigh - inkLow > sharp || groundHigh - groundLow > sharp || groundLow - inkHigh < contrast)
            continue;
        const int level = (inkLow + inkHigh) / 2;
        const int ground = (groundLow + groundHigh) / 2;
        for (int dy = -1; dy <= 1; ++dy) {
            uchar* row = out.ptr<uchar>(cy + dy);
            uchar* mask = ink.ptr<uchar>(cy + dy);
            for (int dx = -1; dx <= 1; ++dx) {
                const bool stop = dy <= 0;
                row[cx + dx] = uchar(!stop ? ground : dx == 0 ? level : (level + ground) / 2);
                mask[cx + dx] = stop && dx == 0 ? 255 : 0;
            }
        }
    }
}

// The heights (3 rows or more: rules and underlines are not lines of text) of the runs of rows
// that hold ink.
void addRunHeights(const std::vector<bool>& rows, std::vector<int>& heights)
{
    for (const Run& run : runsOf(rows))
        if (run.length >= 3)
            heights.push_back(run.length);
}

// The lines among the runs of rows that hold ink. A run at least half a line high is text and a
// line of its own, however close the next one: twelve-pixel text set at thirteen leaves one or
// two blank rows between lines, and its lines must still be told apart to be shared out. A
// lower run (the dot of an i over a line without ascenders, an accent, an underline) belongs to
// the nearer of the lines beside it when one is within lineGap line heights (and 2 rows), else
// it stands alone; but one that reaches the bottom edge is the top of a line the selection cut
// (leaveOutCutLastLine), and a line of its own.
std::vector<TextLayout::Rows> linesOf(const std::vector<bool>& inkRows, double lineHeight)
{
    const std::vector<Run> runs = runsOf(inkRows);
    const int rows = int(inkRows.size());
    const auto isText = [lineHeight, rows](const Run& run) {
        return run.length >= std::max(3.0, lineHeight / 2) || (run.start + run.length == rows && run.length >= 2);
    };
    const int reach = std::max(2, int(std::ceil(TextLayout::lineGap * lineHeight)));
    std::vector<TextLayout::Rows> lines;
    // For each run, the line it joins.
    std::vector<int> lineOf(runs.size(), -1);
    for (size_t i = 0; i < runs.size(); ++i) {
        if (isText(runs[i])) {
            lineOf[i] = int(lines.size());
            lines.push_back({runs[i].start, runs[i].start + runs[i].length});
        }
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        if (lineOf[i] >= 0)
            continue;
        // The nearest text runs above and below, and the blank rows to them.
        int above = -1;
        int below = -1;
        for (size_t j = i; j-- > 0;)
            if (isText(runs[j])) {
                above = int(j);
                break;
            }
        for (size_t j = i + 1; j < runs.size(); ++j)
            if (isText(runs[j])) {
                below = int(j);
                break;
            }
        const int gapAbove =
            above < 0 ? INT_MAX : runs[i].start - (runs[size_t(above)].start + runs[size_t(above)].length);
        const int gapBelow = below < 0 ? INT_MAX : runs[size_t(below)].start - (runs[i].start + runs[i].length);
        const int nearest = gapBelow <= gapAbove ? below : above;
        if (nearest >= 0 && std::min(gapAbove, gapBelow) < reach) {
            TextLayout::Rows& line = lines[size_t(lineOf[size_t(nearest)])];
            line.top = std::min(line.top, runs[i].start);
            line.bottom = std::max(line.bottom, runs[i].start + runs[i].length);
        } else {
            lines.push_back({runs[i].start, runs[i].start + runs[i].length});
        }
    }
    std::sort(lines.begin(), lines.end(),
              [](const TextLayout::Rows& a, const TextLayout::Rows& b) { return a.top < b.top; });
    return lines;
}

// The runs of rows (3 rows or more) that hold ink on light grounds and on dark grounds apart.
std::vector<TextLayout::Rows> runRows(const std::vector<bool>& lightRows, const std::vector<bool>& darkRows)
{
    std::vector<TextLayout::Rows> runs;
    for (const std::vector<bool>* rows : {&lightRows, &darkRows})
        for (const Run& run : runsOf(*rows))
            if (run.length >= 3)
                runs.push_back({run.start, run.start + run.length});
    return runs;
}

// The lines of text (runs of rows with ink at least half a line high) in the columns from `left`
// up to but not including `right`.
int textLinesIn(const cv::Mat& ink, int left, int right, double lineHeight)
{
    std::vector<bool> rows(size_t(ink.rows), false);
    for (int y = 0; y < ink.rows; ++y) {
        const uchar* row = ink.ptr<uchar>(y);
        rows[size_t(y)] = std::any_of(row + left, row + right, [](uchar mark) { return mark != 0; });
    }
    const std::vector<Run> runs = runsOf(rows);
    return int(std::count_if(runs.begin(), runs.end(),
                             [lineHeight](const Run& run) { return run.length >= std::max(3.0, lineHeight / 2); }));
}

// For each of the lines, the ground under most of its ink in the columns from `left` up to but
// not including `right`: whether it is dark, and the median level of the grounds there.
std::vector<TextLayout::LineGround> groundsOfLines(const cv::Mat& ink, const cv::Mat& inverted, const cv::Mat& levels,
                                                   int left, int right, const std::vector<TextLayout::Rows>& lines)
{
    std::vector<TextLayout::LineGround> grounds;
    for (const TextLayout::Rows& line : lines) {
        std::array<std::int64_t, 256> histogram{};
        std::int64_t dark = 0;
        std::int64_t all = 0;
        for (int y = line.top; y < line.bottom; ++y) {
            const uchar* inkRow = ink.ptr<uchar>(y);
            const uchar* invertedRow = inverted.ptr<uchar>(y);
            const uchar* levelRow = levels.ptr<uchar>(y);
            for (int x = left; x < right; ++x) {
                if (inkRow[x] == 0)
                    continue;
                ++all;
                dark += invertedRow[x] != 0;
                ++histogram[levelRow[x]];
            }
        }
        grounds.push_back({dark * 2 > all, histogramMedian(histogram, 0, 255)});
    }
    return grounds;
}

// The median height of the glyphs of each of a column's lines: the components of 3 rows or more
// whose middle lies in the column and on the line's rows; 0 for a line without one (a rule, a
// row of dashes).
void measureGlyphs(TextLayout::Column& column, const std::vector<Components::Box>& glyphs)
{
    std::vector<std::vector<int>> heights(column.lines.size());
    for (const Components::Box& glyph : glyphs) {
        const int x = (glyph.left + glyph.right) / 2;
        const int y = (glyph.top + glyph.bottom) / 2;
        if (x < column.left || x >= column.right)
            continue;
        // The last line starting at or above the middle.
        const auto after = std::upper_bound(column.lines.begin(), column.lines.end(), y,
                                            [](int row, const TextLayout::Rows& line) { return row < line.top; });
        if (after == column.lines.begin() || y >= std::prev(after)->bottom)
            continue;
        heights[size_t(std::prev(after) - column.lines.begin())].push_back(glyph.height());
    }
    column.glyphHeights.clear();
    for (size_t i = 0; i < column.lines.size(); ++i)
        column.glyphHeights.push_back(heights[i].empty() ? 0.0 : medianOf(heights[i]));
}

// A column of the crop, from `left` up to but not including `right`, with its own lines, found
// with its own line height where it has one, else the crop's.
TextLayout::Column columnOf(const cv::Mat& ink, const cv::Mat& inverted, const cv::Mat& levels, int left, int right,
                            double cropLineHeight)
{
    TextLayout::Column column{left, right, {}, {}, {}, {}};
    const size_t h = size_t(ink.rows);
    std::vector<bool> inkRows(h, false);
    std::vector<bool> lightRows(h, false);
    std::vector<bool> darkRows(h, false);
    for (int y = 0; y < ink.rows; ++y) {
        const uchar* inkRow = ink.ptr<uchar>(y);
        const uchar* invertedRow = inverted.ptr<uchar>(y);
        for (int x = left; x < right; ++x) {
            if (inkRow[x] == 0)
                continue;
            inkRows[size_t(y)] = true;
            (invertedRow[x] != 0 ? darkRows : lightRows)[size_t(y)] = true;
        }
    }
    column.runs = runRows(lightRows, darkRows);
    std::vector<int> heights;
    for (const TextLayout::Rows& run : column.runs)
        heights.push_back(run.bottom - run.top);
    const double lineHeight = heights.empty() ? cropLineHeight : medianOf(heights);
    column.lines = linesOf(inkRows, lineHeight);
    column.grounds = groundsOfLines(ink, inverted, levels, left, right, column.lines);
    return column;
}

// The body of a line's letters in the columns from `left` up to but not including `right`: its
// rows of ink as dense as the body (at least denseRow of its densest row), from the first, at the
// top of its small letters, to the last, its baseline; above it are only capitals and ascenders,
// below it only descenders.
TextLayout::Rows bodyOf(const cv::Mat& ink, int left, int right, const TextLayout::Rows& line)
{
    std::vector<int> counts;
    for (int y = line.top; y < line.bottom; ++y) {
        const uchar* row = ink.ptr<uchar>(y);
        counts.push_back(int(std::count_if(row + left, row + right, [](uchar mark) { return mark != 0; })));
    }
    const int densest = *std::max_element(counts.begin(), counts.end());
    TextLayout::Rows body{line.bottom, line.top};
    for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] >= TextLayout::denseRow * densest) {
            body.top = std::min(body.top, line.top + int(i));
            body.bottom = line.top + int(i) + 1;
        }
    return body;
}

// The last row of a line's baseline in the columns from `left` up to but not including `right`.
int baselineOf(const cv::Mat& ink, int left, int right, const TextLayout::Rows& line)
{
    return bodyOf(ink, left, right, line).bottom - 1;
}

// The median width of a line's glyphs, of those among `glyphs` that start on its rows and lie
// in the columns from `left` up to but not including `right`; 0 without any. Unlike its height,
// a cut line keeps it.
double glyphWidth(const std::vector<Components::Box>& glyphs, int left, int right, const TextLayout::Rows& line)
{
    std::vector<int> widths;
    for (const Components::Box& glyph : glyphs) {
        const int x = (glyph.left + glyph.right) / 2;
        if (glyph.top >= line.top && glyph.top < line.bottom && x >= left && x < right)
            widths.push_back(glyph.width());
    }
    return medianOf(widths);
}

int heightOf(const TextLayout::Rows& line) { return line.bottom - line.top; }

// Whether two measures of text (heights, widths) are of one size: within sizeStep of each other.
bool ofOneSize(double a, double b) { return std::max(a, b) <= TextLayout::sizeStep * std::min(a, b); }

// Whether a column's lines i and j are of one size and on one kind of ground (not a title bar's
// beside a terminal's).
bool linesAlike(const TextLayout::Column& column, size_t i, size_t j)
{
    return ofOneSize(heightOf(column.lines[i]), heightOf(column.lines[j])) &&
        (column.grounds.size() < column.lines.size() || column.grounds[i].sameKind(column.grounds[j]));
}

// A column's first line where the crop's top edge cuts it, the selection having started inside
// it. Shown from the tops of its small letters down, it reads as it is, the capitals and
// ascenders cut above them costing a letter or two; cut lower (through the bodies of its small
// letters, or leaving its descenders alone), it reads as garbage, and as garbage on the command
// line too: it is left out, wiped from `out`. Judged against the lines right below it of one
// size and on one kind of ground: how far below their tops the tops of their small letters and
// their baselines lie, and so how much of it the edge hides above its own baseline. Those lines
// are of its size where its baseline stands a line's pitch above theirs, or, with one line only,
// where its glyphs are as wide as that line's (within sizeStep): a heading over smaller text is
// not judged by it. A whole line that starts at the edge hides nothing.
void leaveOutCutFirstLine(TextLayout& layout, const cv::Mat& ink, const std::vector<Components::Box>& glyphs,
                          cv::Mat& out)
{
    for (TextLayout::Column& column : layout.columns) {
        std::vector<TextLayout::Rows>& lines = column.lines;
        const size_t n = lines.size();
        if (n < 2 || lines.front().top > 0)
            continue;
        const TextLayout::Rows cut = lines[0];
        const TextLayout::Rows below = lines[1];
        if (column.grounds.size() == n && !column.grounds[0].sameKind(column.grounds[1]))
            continue;
        size_t end = 2;
        while (end < n && linesAlike(column, end, 1))
            ++end;
        std::vector<int> heights;
        for (size_t i = 1; i < end; ++i)
            heights.push_back(heightOf(lines[i]));
        const double height = medianOf(heights);
        const auto body = [&](const TextLayout::Rows& line) { return bodyOf(ink, column.left, column.right, line); };
        const int cutBaseline = body(cut).bottom;
        const int belowBaseline = body(below).bottom;
        // The pitch of the two lines right below, from baseline to baseline: a line without
        // capitals or ascenders starts lower than its neighbours, but stands on the same grid.
        const int pitch = end > 2 ? body(lines[2]).bottom - belowBaseline : 0;
        const bool ofItsSize = pitch > 0
            ? belowBaseline - cutBaseline >= 0.75 * pitch && belowBaseline - cutBaseline <= 1.5 * pitch
            : ofOneSize(glyphWidth(glyphs, column.left, column.right, cut),
                        glyphWidth(glyphs, column.left, column.right, below));
        if (!ofItsSize)
            continue;
        std::vector<int> toBaselines;
        std::vector<int> toBodies;
        for (size_t i = 1; i < end; ++i) {
            // Whole lines only, not a rule or a row of dots.
            if (heightOf(lines[i]) >= TextLayout::wholeLine * height) {
                const TextLayout::Rows rows = body(lines[i]);
                toBaselines.push_back(rows.bottom - lines[i].top);
                toBodies.push_back(rows.top - lines[i].top);
            }
        }
        if (toBaselines.empty())
            continue;
        // The rows above the crop that its letters would fill, from its own baseline: cut to its
        // descenders, that lies deep in them, and all its body is hidden.
        const int hidden = int(std::lround(medianOf(toBaselines))) - cutBaseline;
        if (hidden <= medianOf(toBodies))
            continue;
        for (int y = cut.top; y < cut.bottom; ++y)
            std::fill(out.ptr<uchar>(y) + column.left, out.ptr<uchar>(y) + column.right, uchar(255));
        lines.erase(lines.begin());
        if (!column.grounds.empty())
            column.grounds.erase(column.grounds.begin());
        if (!column.glyphHeights.empty())
            column.glyphHeights.erase(column.glyphHeights.begin());
        if (layout.segmentation == TextLayout::Segmentation::singleBlock && !layout.lines.empty() &&
            layout.lines.front() == cut)
            layout.lines.erase(layout.lines.begin());
    }
}

// A column's last line where the crop's bottom edge cuts it, the selection having ended inside
// it. Cut above its baseline (through the bodies of its letters), it reads as garbage, and as
// garbage on the command line too: it is left out, wiped from `out`. Cut below its baseline
// (through its descenders only), it is read running off the crop's edge, without a margin below
// it (openBottom), as the command line reads it: above a margin a cut "g" or "y" reads more
// often as "a" or "v". Judged against the lines right above it of one
// size (their heights within sizeStep): how far below its top a line's baseline lies, how high a
// line is and how far apart lines are. Those lines are of its size where it stands a line's
// pitch below them, or, with one line only, where its glyphs are as wide as that line's (within
// sizeStep): a heading over it is not.
void leaveOutCutLastLine(TextLayout& layout, const cv::Mat& ink, const std::vector<Components::Box>& glyphs,
                         cv::Mat& out)
{
    const int h = ink.rows;
    for (TextLayout::Column& column : layout.columns) {
        std::vector<TextLayout::Rows>& lines = column.lines;
        if (lines.size() < 2 || lines.back().bottom < h)
            continue;
        const TextLayout::Rows last = lines.back();
        const TextLayout::Rows above = lines[lines.size() - 2];
        // The lines right above of one size and on one kind of ground (not a title bar's).
        const size_t n = lines.size();
        if (column.grounds.size() == n && !column.grounds[n - 1].sameKind(column.grounds[n - 2]))
            continue;
        size_t first = n - 2;
        while (first > 0 && linesAlike(column, first - 1, n - 2))
            --first;
        std::vector<int> heights;
        for (size_t i = first; i + 1 < n; ++i)
            heights.push_back(heightOf(lines[i]));
        const double height = medianOf(heights);
        // The pitch of the two lines right above, the nearest measure of its own.
        const int pitch = first + 2 < n ? above.top - lines[n - 3].top : 0;
        const bool ofItsSize = pitch > 0 ? last.top - above.top >= 0.75 * pitch && last.top - above.top <= 1.5 * pitch
                                         : ofOneSize(glyphWidth(glyphs, column.left, column.right, last),
                                                     glyphWidth(glyphs, column.left, column.right, above));
        if (!ofItsSize)
            continue;
        std::vector<int> baselines;
        for (size_t i = first; i + 1 < lines.size(); ++i) {
            // Whole lines only, not a rule or a row of dots.
            if (heightOf(lines[i]) >= TextLayout::wholeLine * height)
                baselines.push_back(baselineOf(ink, column.left, column.right, lines[i]) - lines[i].top + 1);
        }
        const double toBaseline = medianOf(baselines);
        // A line without capitals or ascenders starts lower than its neighbours: measured from
        // where it would start one line's pitch below the line above, where that is higher.
        const int shown = last.bottom - (pitch > 0 ? std::min(last.top, above.top + pitch) : last.top);
        if (shown >= height)
            continue;
        // Down to its baseline, a line may be whole: one without descenders ends there.
        if (shown >= toBaseline) {
            column.openBottom = true;
            continue;
        }
        for (int y = last.top; y < h; ++y)
            std::fill(out.ptr<uchar>(y) + column.left, out.ptr<uchar>(y) + column.right, uchar(255));
        lines.pop_back();
        if (column.grounds.size() > lines.size())
            column.grounds.resize(lines.size());
        if (column.glyphHeights.size() > lines.size())
            column.glyphHeights.resize(lines.size());
        if (layout.segmentation == TextLayout::Segmentation::singleBlock && layout.lines.back() == last)
            layout.lines.pop_back();
    }
}

// The lines the selection's edges cut, at its top and at its bottom.
void leaveOutCutLines(TextLayout& layout, const cv::Mat& ink, const std::vector<Components::Box>& glyphs, cv::Mat& out)
{
    leaveOutCutFirstLine(layout, ink, glyphs, out);
    leaveOutCutLastLine(layout, ink, glyphs, out);
}

} // namespace

void TextLayout::releaseBuffers() { buffers() = Buffers{}; }

bool TextLayout::invertedAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || size_t(y) * size_t(m_width) + size_t(x) >= m_inverted.size())
        return false;
    return m_inverted[size_t(y) * size_t(m_width) + size_t(x)];
}

TextLayout TextLayout::of(QImage grey)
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
    Buffers& kept = buffers();
    const cv::Size size = pixels.size();
    cv::Mat light = matOver(kept.bytes[0], size, CV_8U);
    cv::compare(pixels, threshold, light, cv::CMP_GT);
    cv::Mat darkSide = matOver(kept.bytes[1], size, CV_8U);
    cv::bitwise_not(light, darkSide);

    // The grounds of each side, judged against the glyphs' height.
    const Components lightParts = componentsOf(light, kept.labels[0], kept);
    const Components darkParts = componentsOf(darkSide, kept.labels[1], kept);
    const double glyph = cropGlyphHeight(lightParts, darkParts);
    cv::Mat lightGrounds = matOver(kept.bytes[2], size, CV_8U);
    cv::Mat darkGrounds = matOver(kept.bytes[3], size, CV_8U);
    cv::Mat frames;
    // Per ground pixel, whether its text is lighter and the level between them; read at the
    // ground's seeds below.
    cv::Mat lighter = matOver(kept.bytes[8], size, CV_8U);
    cv::Mat cuts = matOver(kept.bytes[9], size, CV_8U);
    GroundText text{pixels, threshold, lighter, cuts};
    groundsOf({lightParts, darkParts, true}, glyph, lightGrounds, frames, text);
    groundsOf({darkParts, lightParts, false}, glyph, darkGrounds, frames, text);

    // Each pixel belongs to the ground nearest it, and takes that ground's polarity and its
    // level there: measured inside the ground, a pixel or more away from its edge, where glyphs'
    // blended edges do not reach. A bar, a panel or a frame of another shade joined to the same
    // side of the threshold keeps its own level. Every ground is then turned white and its text
    // kept as far from it as it was: the engine takes a grey ground beside a white one for a
    // picture and leaves out the text on it. In place: each pixel is read before it is written.
    cv::Mat inverted = matOver(kept.bytes[4], size, CV_8U);
    // Per pixel, the level of the ground it belongs to.
    cv::Mat groundLevels = matOver(kept.bytes[10], size, CV_8U);
    cv::Mat out = matOf(grey);
    const bool anyLight = cv::countNonZero(lightGrounds) > 0;
    const bool anyDark = cv::countNonZero(darkGrounds) > 0;
    if (anyLight || anyDark) {
        cv::Mat seeds = matOver(kept.bytes[5], size, CV_8U);
        int seedCount = 0;
        for (const bool inside : {true, false}) {
            seedCount = 0;
            for (int y = 0; y < h; ++y) {
                uchar* seed = seeds.ptr<uchar>(y);
                for (int x = 0; x < w; ++x) {
                    const cv::Mat& grounds = light.ptr<uchar>(y)[x] ? lightGrounds : darkGrounds;
                    bool isSeed = grounds.ptr<uchar>(y)[x] != 0;
                    for (int dy = -1; inside && isSeed && dy <= 1; ++dy)
                        for (int dx = -1; isSeed && dx <= 1; ++dx) {
                            const int nx = std::clamp(x + dx, 0, w - 1);
                            const int ny = std::clamp(y + dy, 0, h - 1);
                            isSeed = grounds.ptr<uchar>(ny)[nx] != 0;
                        }
                    seed[x] = isSeed ? 0 : 255;
                    seedCount += isSeed;
                }
            }
            // Grounds too thin for an inside are measured at their edges.
            if (seedCount > 0)
                break;
        }
        cv::Mat distance = matOver(kept.distances[0], size, CV_32F);
        cv::Mat nearest = matOver(kept.labels[1], size, CV_32S);
        cv::distanceTransform(seeds, distance, nearest, cv::DIST_L2, 3, cv::DIST_LABEL_PIXEL);
        // Each seed's level, side and cut, by the label it was given.
        std::vector<uchar>& levels = kept.bytes[6];
        std::vector<uchar>& sides = kept.bytes[7];
        std::vector<uchar>& seedCuts = kept.cuts;
        levels.assign(size_t(seedCount) + 1, 255);
        sides.assign(size_t(seedCount) + 1, 0);
        seedCuts.assign(size_t(seedCount) + 1, uchar(threshold));
        for (int y = 0; y < h; ++y) {
            const uchar* seed = seeds.ptr<uchar>(y);
            const int* label = nearest.ptr<int>(y);
            const uchar* in = pixels.ptr<uchar>(y);
            const uchar* isLighter = lighter.ptr<uchar>(y);
            const uchar* cut = cuts.ptr<uchar>(y);
            for (int x = 0; x < w; ++x) {
                if (seed[x] == 0 && label[x] > 0 && label[x] <= seedCount) {
                    levels[size_t(label[x])] = in[x];
                    sides[size_t(label[x])] = isLighter[x];
                    seedCuts[size_t(label[x])] = cut[x];
                }
            }
        }
        // Ink is what lies beyond its ground's cut: lighter where inverted, else darker.
        cv::Mat ink = matOver(kept.bytes[5], size, CV_8U);
        for (int y = 0; y < h; ++y) {
            const int* label = nearest.ptr<int>(y);
            uchar* flip = inverted.ptr<uchar>(y);
            uchar* o = out.ptr<uchar>(y);
            uchar* mark = ink.ptr<uchar>(y);
            uchar* groundLevel = groundLevels.ptr<uchar>(y);
            for (int x = 0; x < w; ++x) {
                const size_t l = size_t(std::clamp(label[x], 0, seedCount));
                const int level = levels[l];
                flip[x] = sides[l];
                groundLevel[x] = uchar(level);
                mark[x] = (flip[x] ? o[x] > seedCuts[l] : o[x] <= seedCuts[l]) ? 255 : 0;
                o[x] =
                    uchar(flip[x] ? std::clamp(255 - (o[x] - level), 0, 255) : std::clamp(o[x] + 255 - level, 0, 255));
            }
        }
    } else {
        // No ground in so small a crop: the side with most pixels is the ground, and ink the
        // other side of the threshold.
        const bool darkGround = cv::countNonZero(darkSide) * 2 > total;
        inverted.setTo(darkGround ? 255 : 0);
        groundLevels.setTo(darkGround ? 0 : 255);
        if (darkGround)
            cv::bitwise_not(out, out);
        cv::Mat ink = matOver(kept.bytes[5], size, CV_8U);
        if (darkGround)
            light.copyTo(ink);
        else
            darkSide.copyTo(ink);
    }
    cv::Mat ink = matOver(kept.bytes[5], size, CV_8U);

    // Marks that run through the whole height of a crop of several lines are the edges of
    // other windows or frames, not text; nor are marks drawn as no glyph is.
    std::vector<Components::Box> glyphs;
    {
        // A frame's thin borders are wiped below; they are not measured as marks.
        if (!frames.empty())
            ink.setTo(0, frames);
        const Components marks = componentsOf(ink, kept.labels[0], kept);
        const int inkGlyph = glyphHeight(marks);
        std::vector<uchar> wipe(marks.boxes.size(), 0);
        for (size_t i = 0; i < marks.boxes.size(); ++i) {
            if (marks.boxes[i].height() == h && h > 3 * inkGlyph)
                wipe[i] = 1;
        }
        // Faint ink: anything that stands out from its ground at all, where a thin light mark
        // stays whole that the threshold cuts into pieces.
        cv::Mat faintInk = matOver(kept.bytes[6], size, CV_8U);
        cv::compare(out, 255 - faintContrast, faintInk, cv::CMP_LE);
        if (!frames.empty())
            faintInk.setTo(0, frames);
        const Components faint = componentsOf(faintInk, kept.labels[1], kept);
        std::vector<uchar> faintWipe(faint.boxes.size(), 0);
        if (inkGlyph > 0)
            marksOfNoText(marks, faint, h, inkGlyph, wipe, faintWipe);
        const bool any = std::find(wipe.begin(), wipe.end(), 1) != wipe.end();
        const bool anyFaint = std::find(faintWipe.begin(), faintWipe.end(), 1) != faintWipe.end();
        if (any || anyFaint || !frames.empty()) {
            // With the blended pixels along their edges.
            cv::Mat core = matOver(kept.bytes[6], size, CV_8U);
            maskOf(marks, wipe, core);
            if (anyFaint) {
                cv::Mat faintCore = matOver(kept.bytes[11], size, CV_8U);
                maskOf(faint, faintWipe, faintCore);
                cv::bitwise_or(core, faintCore, core);
            }
            if (!frames.empty())
                cv::bitwise_or(core, frames, core);
            cv::Mat wiped = matOver(kept.bytes[7], size, CV_8U);
            core.copyTo(wiped);
            for (int y = 0; y < h; ++y) {
                uchar* row = wiped.ptr<uchar>(y);
                for (int dy = -1; dy <= 1; ++dy) {
                    if (y + dy < 0 || y + dy >= h)
                        continue;
                    const uchar* near = core.ptr<uchar>(y + dy);
                    for (int x = 0; x < w; ++x)
                        row[x] |= uchar(near[x] | (x > 0 ? near[x - 1] : 0) | (x + 1 < w ? near[x + 1] : 0));
                }
            }
            out.setTo(255, wiped);
            ink.setTo(0, wiped);
        }
        redrawCrossStops(marks, wipe, out, ink);
        for (size_t i = 0; i < marks.boxes.size(); ++i)
            if (wipe[i] == 0 && marks.boxes[i].height() >= 3)
                glyphs.push_back(marks.boxes[i]);
    }
    layout.normalized = std::move(grey);
    layout.m_width = w;
    layout.m_height = h;
    layout.m_inverted.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* flip = inverted.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            layout.m_inverted[size_t(y) * size_t(w) + size_t(x)] = flip[x] != 0;
    }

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

    layout.lines = linesOf(inkRows, layout.lineHeight);
    layout.columns = {Column{0,
                             w,
                             layout.lines,
                             runRows(lightRows, darkRows),
                             groundsOfLines(ink, inverted, groundLevels, 0, w, layout.lines),
                             {}}};
    measureGlyphs(layout.columns.front(), glyphs);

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
        if (gap.length >= gutterLines * layout.lineHeight &&
            std::min(textLinesIn(ink, first, gap.start, layout.lineHeight),
                     textLinesIn(ink, gap.start + gap.length, last + 1, layout.lineHeight)) >= gutterRunsDown) {
            edges.push_back(gap.start);
            edges.push_back(gap.start + gap.length);
        }
    }
    edges.push_back(last + 1);
    if (edges.size() < 4) {
        leaveOutCutLines(layout, ink, glyphs, out);
        return layout;
    }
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
        if (!apart) {
            leaveOutCutLines(layout, ink, glyphs, out);
            return layout;
        }
    }
    layout.segmentation = Segmentation::columns;
    // Each column reaches midway into the gutters beside it.
    layout.columns.clear();
    const size_t regions = regionDark.size();
    for (size_t r = 0; r < regions; ++r) {
        const int left = r == 0 ? 0 : (edges[2 * r - 1] + edges[2 * r]) / 2;
        const int right = r + 1 == regions ? w : (edges[2 * r + 1] + edges[2 * r + 2]) / 2;
        layout.columns.push_back(columnOf(ink, inverted, groundLevels, left, right, layout.lineHeight));
        measureGlyphs(layout.columns.back(), glyphs);
    }
    leaveOutCutLines(layout, ink, glyphs, out);
    return layout;
}

std::vector<TextLayout::Piece> TextLayout::pieces(int engines) const
{
    std::vector<Piece> out;
    if (lineHeight <= 0)
        return out;
    // Each column is read apart, its lines never run into its neighbour's; and within a column
    // each run of lines on one kind of ground (a window's title on its bar over a terminal) and
    // of one size (a heading over body text) is read apart too, at the size of its own lines, as
    // each would be read alone: the engine reads a block at one size and drops or garbles a
    // heading among lines a third its height.
    struct Part {
        const Column* column;
        size_t first; // of the column's lines
        size_t count;
        int top;
        int bottom;
        int bands = 1;
    };
    std::vector<Part> parts;
    for (const Column& column : columns) {
        const size_t count = column.lines.size();
        // Per line, its height: its tallest run of ink.
        std::vector<double> heights;
        for (const Rows& line : column.lines) {
            int tallest = 0;
            for (const Rows& run : column.runs)
                if (run.top >= line.top && run.bottom <= line.bottom)
                    tallest = std::max(tallest, run.bottom - run.top);
            heights.push_back(tallest > 0 ? tallest : line.bottom - line.top);
        }
        // A line without glyphs (a rule, a row of dashes) is of any size.
        const auto apart = [](double a, double b) {
            return a > 0 && b > 0 && std::max(a, b) > sizeStep * std::min(a, b);
        };
        const auto sameSize = [&](size_t i) {
            return !apart(heights[i], heights[i - 1]) || !apart(column.glyphHeights[i], column.glyphHeights[i - 1]);
        };
        size_t first = 0;
        int top = 0;
        for (size_t i = 1; i <= count; ++i) {
            if (i < count && column.grounds[i].sameKind(column.grounds[first]) && sameSize(i))
                continue;
            const int bottom = i < count ? (column.lines[i - 1].bottom + column.lines[i].top) / 2 : m_height;
            parts.push_back({&column, first, i - first, top, bottom});
            first = i;
            top = bottom;
        }
        if (count == 0)
            parts.push_back({&column, 0, 0, 0, m_height});
    }
    for (int more = engines - int(parts.size()); more > 0; --more) {
        Part* widest = nullptr;
        double widestShare = 0;
        for (Part& part : parts) {
            const int count = int(part.count);
            if (count / (part.bands + 1) < minBandLines)
                continue;
            // The text a piece of this part holds now: its lines times its width.
            const double share = double(count) * double(part.column->right - part.column->left) / part.bands;
            if (share > widestShare) {
                widestShare = share;
                widest = &part;
            }
        }
        if (widest == nullptr)
            break;
        ++widest->bands;
    }
    for (const Part& part : parts) {
        const Column& column = *part.column;
        const int count = int(part.count);
        int top = part.top;
        for (int band = 0; band < part.bands; ++band) {
            int bottom = part.bottom;
            if (band + 1 < part.bands) {
                // The first line of the next band; the share of lines grows by at most one from
                // band to band.
                const size_t first = part.first + size_t((band + 1) * count / part.bands);
                bottom = (column.lines[first - 1].bottom + column.lines[first].top) / 2;
            }
            std::vector<int> heights;
            for (const Rows& run : column.runs)
                if (run.top >= top && run.top < bottom)
                    heights.push_back(run.bottom - run.top);
            const double height = heights.empty() ? lineHeight : medianOf(heights);
            out.push_back({QRect(column.left, top, column.right - column.left, bottom - top), height,
                           height < smallTextHeight ? 2 : 1, column.openBottom && bottom == m_height});
            top = bottom;
        }
    }
    return out;
}

} // namespace zandrel
