#include "capture/FrameRegistration.h"

#include "base/SystemLog.h"
#include "model/OpenCvImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zandrel {

namespace {

// A shift is judged on at least this many shared rows: fewer match by chance too easily.
constexpr int kMinimumOverlap = 8;
// Of the shared rows, at most one in eight may differ: a blinking caret or a small animation.
constexpr int kMismatchDivisor = 8;
// A row of the new frame found more often than this in the old one is too common to propose a
// shift (a blank line, a rule, a run of one colour).
constexpr int kMaximumOccurrences = 8;
// Signatures are votes weighted by how rarely they occur: kVoteScale / occurrences, exactly.
constexpr int kVoteScale = 840;
// Rows in a window signature.
constexpr int kWindow = 24;
constexpr int kCorrelationPeaks = 4;
constexpr int kRowProposals = 4;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point& start)
{
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
}

// A 64-bit hash of one row of pixels: four independent multiply-rotate lanes over 8-byte words
// (xxHash64's round), so hashing a frame costs about one read of it.
std::uint64_t rowHash(const uchar* p, std::size_t bytes)
{
    constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull,
                            k4 = 0x85EBCA77C2B2AE63ull;
    auto load = [](const uchar* q) {
        std::uint64_t w;
        std::memcpy(&w, q, sizeof w);
        return w;
    };
    auto round = [](std::uint64_t acc, std::uint64_t w) { return std::rotl(acc + w * k2, 31) * k1; };
    std::uint64_t a = k1 + k2, b = k2, c = 0, d = 0 - k1;
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        a = round(a, load(p + i));
        b = round(b, load(p + i + 8));
        c = round(c, load(p + i + 16));
        d = round(d, load(p + i + 24));
    }
    std::uint64_t h = std::rotl(a, 1) + std::rotl(b, 7) + std::rotl(c, 12) + std::rotl(d, 18) + bytes;
    for (; i + 8 <= bytes; i += 8)
        h = std::rotl(h ^ round(0, load(p + i)), 27) * k1 + k4;
    for (; i < bytes; ++i)
        h = std::rotl(h ^ (p[i] * k1), 11) * k2;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    h ^= h >> 32;
    return h;
}

// A 32-bit view of a frame's pixels, converted only when the frame has another format.
cv::Mat bgraView(const QImage& image, QImage& converted)
{
    const QImage::Format f = image.format();
    const bool direct =
        f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
    const QImage& argb = direct ? image : (converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return constMatOf(argb);
}

// The magnitude of a CCS-packed spectrum, in the same packing (imaginary places zero): what
// OpenCV's phase correlation divides the cross-power spectrum by. The purely real elements (the
// first column, and the last when the width is even) keep their absolute value.
void magnitudeSpectrum(const cv::Mat& src, cv::Mat& dst)
{
    const int rows = src.rows, cols = src.cols;
    auto pair = [](float re, float im) { return float(std::sqrt(double(re) * re + double(im) * im)); };
    for (int k = 0; k < (cols % 2 ? 1 : 2); ++k) {
        const int c = k == 0 ? 0 : cols - 1;
        dst.at<float>(0, c) = std::abs(src.at<float>(0, c));
        if (rows % 2 == 0)
            dst.at<float>(rows - 1, c) = std::abs(src.at<float>(rows - 1, c));
        for (int j = 1; j <= rows - 2; j += 2) {
            dst.at<float>(j, c) = pair(src.at<float>(j, c), src.at<float>(j + 1, c));
            dst.at<float>(j + 1, c) = 0;
        }
    }
    const int last = cols - (cols % 2 == 0 ? 1 : 0);
    for (int y = 0; y < rows; ++y) {
        const float* s = src.ptr<float>(y);
        float* d = dst.ptr<float>(y);
        for (int x = 1; x < last; x += 2) {
            d[x] = pair(s[x], s[x + 1]);
            d[x + 1] = 0;
        }
    }
}

// Moves the zero shift to the centre: element (x, y) goes to ((x + cols/2) mod cols,
// (y + rows/2) mod rows), odd sizes included.
void centreShift(const cv::Mat& in, cv::Mat& out)
{
    const int xMid = in.cols >> 1, yMid = in.rows >> 1;
    const int xs[2][3] = {{0, xMid, in.cols - xMid}, {in.cols - xMid, 0, xMid}}; // from, to, length
    const int ys[2][3] = {{0, yMid, in.rows - yMid}, {in.rows - yMid, 0, yMid}};
    for (const auto& y : ys)
        for (const auto& x : xs)
            if (x[2] > 0 && y[2] > 0)
                in(cv::Rect(x[0], y[0], x[2], y[2])).copyTo(out(cv::Rect(x[1], y[1], x[2], y[2])));
}

} // namespace

QSize FrameRegistration::reducedSize(QSize frame)
{
    // A vertical move needs the rows more than the columns: the rows are halved (a correlation
    // peak is then off by a row or two at full size, which the row comparison settles), the
    // columns reduced to about 400 at most; large frames lose more rows too, to keep the
    // transforms small.
    int x = 2, y = 2;
    while (frame.width() / x > 400)
        x *= 2;
    while (frame.height() / y > 640)
        y *= 2;
    return {frame.width() / x, frame.height() / y};
}

bool FrameRegistration::allocate(cv::Size size)
{
    const QSize reduced = reducedSize(QSize(size.width, size.height));
    const cv::Size small(reduced.width(), reduced.height());
    if (small.width < 2 || small.height < 2)
        return false;
    m_rowsPerSmallRow = size.height / small.height;
    const cv::Size padded(cv::getOptimalDFTSize(small.width), cv::getOptimalDFTSize(small.height));
    auto step = [](std::size_t bytes) { return (bytes + 63) / 64 * 64; };
    const std::size_t greyStep = step(std::size_t(size.width)), smallStep = step(std::size_t(small.width)),
                      floatStep = step(std::size_t(padded.width) * sizeof(float));
    const QString failure =
        m_memory.reserve(greyStep * std::size_t(size.height) + 2 * smallStep * std::size_t(small.height) +
                         6 * floatStep * std::size_t(padded.height));
    if (!failure.isEmpty()) {
        SystemLog::write(QStringLiteral("[Zandrel] Scrolling capture failed: no memory for registration: ") + failure);
        return false;
    }
    uchar* next = m_memory.data();
    auto take = [&](cv::Size s, int type, std::size_t rowBytes) {
        cv::Mat m(s, type, next, rowBytes);
        next += rowBytes * std::size_t(s.height);
        return m;
    };
    m_previous.small = take(small, CV_8U, smallStep);
    m_current.small = take(small, CV_8U, smallStep);
    m_grey = take(size, CV_8U, greyStep);
    m_window = take(padded, CV_32F, floatStep);
    m_work = take(padded, CV_32F, floatStep);
    m_product = take(padded, CV_32F, floatStep);
    m_magnitude = take(padded, CV_32F, floatStep);
    m_previous.spectrum = take(padded, CV_32F, floatStep);
    m_current.spectrum = take(padded, CV_32F, floatStep);
    m_previous.rows.assign(std::size_t(size.height), 0);
    m_current.rows.assign(std::size_t(size.height), 0);
    const std::size_t windows = std::size_t(std::max(0, size.height - kWindow + 1));
    m_previous.windows.assign(windows, 0);
    m_current.windows.assign(windows, 0);
    m_sorted.reserve(std::size_t(size.height));
    m_votes.reserve(2 * std::size_t(size.height) + 1);
    m_size = size;
    return true;
}

bool FrameRegistration::prepare(const QImage& frame)
{
    Clock::time_point lap = Clock::now();
    m_times = {};
    if (frame.isNull())
        return false;
    const cv::Mat bgra = bgraView(frame, m_converted);
    if (m_size.empty() && !allocate(bgra.size()))
        return false;
    const cv::Mat* pixels = &bgra;
    if (bgra.size() != m_size) {
        cv::resize(bgra, m_resized, m_size, 0, 0, cv::INTER_AREA);
        pixels = &m_resized;
    }
    const std::size_t rowBytes = std::size_t(m_size.width) * 4;
    std::vector<std::uint64_t>& rows = m_current.rows;
    for (int y = 0; y < m_size.height; ++y)
        rows[std::size_t(y)] = rowHash(pixels->ptr(y), rowBytes);
    // Window signatures, rolled: w[y] = sum of rows[y + i] * B^(kWindow - 1 - i), modulo 2^64.
    std::vector<std::uint64_t>& windows = m_current.windows;
    if (!windows.empty()) {
        constexpr std::uint64_t base = 0x100000001B3ull;
        std::uint64_t power = 1, w = 0;
        for (int i = 0; i < kWindow; ++i) {
            w = w * base + rows[std::size_t(i)];
            if (i > 0)
                power *= base;
        }
        windows[0] = w;
        for (std::size_t y = 1; y < windows.size(); ++y) {
            w = (w - rows[y - 1] * power) * base + rows[y - 1 + kWindow];
            windows[y] = w;
        }
    }
    cv::cvtColor(*pixels, m_grey, cv::COLOR_BGRA2GRAY);
    cv::resize(m_grey, m_current.small, m_current.small.size(), 0, 0, cv::INTER_AREA);
    m_current.spectrumTop = m_current.spectrumBottom = -1;
    m_converted = QImage();
    m_times.prepare = msSince(lap);
    return true;
}

void FrameRegistration::accept(std::optional<int> movedBy)
{
    std::swap(m_previous, m_current);
    if (!movedBy)
        return;
    std::erase(m_distances, *movedBy);
    m_distances.push_back(*movedBy);
}

void FrameRegistration::transform(Frame& frame, int top, int bottom)
{
    if (frame.spectrumTop == top && frame.spectrumBottom == bottom)
        return;
    const int rows = bottom - top;
    const cv::Rect content(0, 0, frame.small.cols, rows);
    if (rows != m_windowRows) {
        cv::Mat window = m_window(content);
        cv::createHanningWindow(window, content.size(), CV_32F);
        m_windowRows = rows;
    }
    m_work.setTo(0);
    frame.small.rowRange(top, bottom).convertTo(m_work(content), CV_32F);
    cv::Mat windowed = m_work(content);
    cv::multiply(m_window(content), windowed, windowed);
    cv::dft(m_work, frame.spectrum, cv::DFT_REAL_OUTPUT, rows);
    frame.spectrumTop = top;
    frame.spectrumBottom = bottom;
}

// OpenCV's phase correlation on kept buffers: cv::phaseCorrelate would allocate its padded
// copies, both spectra and three more matrices on every call.
const cv::Mat& FrameRegistration::correlation()
{
    cv::mulSpectrums(m_previous.spectrum, m_current.spectrum, m_product, 0, true);
    magnitudeSpectrum(m_product, m_magnitude);
    cv::divSpectrums(m_product, m_magnitude, m_work, 0, false);
    cv::idft(m_work, m_work);
    centreShift(m_work, m_magnitude);
    return m_magnitude;
}

std::vector<int> FrameRegistration::peakShifts(int count)
{
    // Content moves vertically only: the peaks are looked for in the column of no horizontal
    // shift. Repeated content gives a peak per period, and the window can make a wrong one win.
    const cv::Mat& c = m_magnitude;
    const int x = c.cols >> 1, yMid = c.rows >> 1;
    std::vector<std::pair<float, int>> peaks;
    for (int y = 0; y < c.rows; ++y) {
        const float v = c.at<float>(y, x);
        if (v >= c.at<float>((y + c.rows - 1) % c.rows, x) && v > c.at<float>((y + 1) % c.rows, x))
            peaks.emplace_back(v, y);
    }
    const auto end = peaks.begin() + std::min<std::ptrdiff_t>(count, std::ssize(peaks));
    std::partial_sort(peaks.begin(), end, peaks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<int> shifts;
    for (auto it = peaks.begin(); it != end; ++it)
        shifts.push_back(yMid - it->second);
    return shifts;
}

void FrameRegistration::propose(int offset) { m_proposals.push_back(offset); }

void FrameRegistration::proposeFromCorrelation(int top, int bottom)
{
    const int f = m_rowsPerSmallRow;
    const int smallTop = (top + f - 1) / f, smallBottom = bottom / f;
    if (smallBottom - smallTop < 4)
        return;
    transform(m_previous, smallTop, smallBottom);
    transform(m_current, smallTop, smallBottom);
    correlation();
    // A move of more than half the measured rows wraps around: it reads as the move less the
    // rows correlated (the band, or the transform's padded height, at full size).
    const int band = bottom - top, wrap = f * m_work.rows;
    for (const int shift : peakShifts(kCorrelationPeaks))
        for (const int alias : {0, -band, band, -wrap, wrap})
            for (int k = -f; k <= f; ++k)
                propose(f * shift + alias + k);
}

void FrameRegistration::vote(const std::vector<std::uint64_t>& previous, const std::vector<std::uint64_t>& current,
                             bool runStartsOnly)
{
    const int count = int(previous.size());
    auto counted = [&](const std::vector<std::uint64_t>& v, int i) {
        return !runStartsOnly || i == 0 || v[std::size_t(i)] != v[std::size_t(i - 1)];
    };
    m_sorted.clear();
    for (int s = 0; s < count; ++s)
        if (counted(previous, s))
            m_sorted.emplace_back(previous[std::size_t(s)], s);
    std::sort(m_sorted.begin(), m_sorted.end());
    const int height = m_size.height;
    for (int r = 0; r < count; ++r) {
        if (!counted(current, r))
            continue;
        const std::uint64_t h = current[std::size_t(r)];
        const auto from = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::make_pair(h, 0));
        auto to = from;
        while (to != m_sorted.end() && to->first == h && to - from <= kMaximumOccurrences)
            ++to;
        const int found = int(to - from);
        if (found == 0 || found > kMaximumOccurrences)
            continue;
        // A signature found once says more than one found in several places.
        for (auto it = from; it != to; ++it)
            m_votes[std::size_t(r - it->second + height)] += kVoteScale / found;
    }
}

void FrameRegistration::proposeFromRows()
{
    // Signatures of the new frame vote for the shifts at which they reappear in the old one:
    // single rows (at the start of each run of equal rows), which still see an overlap of a few
    // rows, and runs of kWindow rows, which tell apart rows that each occur many times (fine
    // stripes, rules, blank lines).
    const int height = m_size.height;
    m_votes.assign(2 * std::size_t(height) + 1, 0);
    vote(m_previous.rows, m_current.rows, true);
    vote(m_previous.windows, m_current.windows, false);
    for (int i = 0; i < kRowProposals; ++i) {
        const auto best = std::max_element(m_votes.begin(), m_votes.end());
        if (*best == 0)
            break;
        propose(int(best - m_votes.begin()) - height);
        *best = 0;
    }
}

bool FrameRegistration::rowRepeats(int r, int offset) const
{
    const int s = r - offset;
    return r >= 0 && r < m_size.height && s >= 0 && s < m_size.height &&
        m_current.rows[std::size_t(r)] == m_previous.rows[std::size_t(s)];
}

FrameRegistration::Row FrameRegistration::row(int r, int offset) const
{
    const int s = r - offset;
    if (m_current.rows[std::size_t(r)] == m_previous.rows[std::size_t(s)])
        return Row::matches;
    // A fixed row (a sticky header, a footer) that differs from the content shifted under it
    // takes no part: it did not scroll.
    auto fixed = [&](int y) { return y < m_fixedTop || y >= m_fixedFrom; };
    return fixed(r) || fixed(s) ? Row::fixed : Row::differs;
}

std::optional<FrameRegistration::Candidate> FrameRegistration::compare(int offset, bool blankFits) const
{
    Candidate c;
    c.offset = offset;
    c.first = std::max(0, offset);
    c.last = std::min(m_size.height, m_size.height + offset);
    if (c.last - c.first < kMinimumOverlap)
        return std::nullopt;
    // Rows that match must not all be one row: a blank overlap fits every shift. A match of two
    // rows that both stayed put (in a header, in the blank above a rising footer) says nothing
    // about the shift either: it holds at any shift that pairs two rows of one plain band, and
    // does not count.
    auto stayed = [&](int y) { return y < m_fixedTop || y >= m_fixedFrom; };
    std::optional<std::uint64_t> matched;
    bool varied = false;
    for (int r = c.first; r < c.last; ++r) {
        switch (row(r, offset)) {
        case Row::matches:
            ++c.compared;
            if (stayed(r) && stayed(r - offset))
                break;
            if (!matched)
                matched = m_current.rows[std::size_t(r)];
            else
                varied = varied || m_current.rows[std::size_t(r)] != *matched;
            break;
        case Row::differs:
            ++c.compared;
            ++c.mismatches;
            break;
        case Row::fixed:
            break;
        }
    }
    if (c.compared < kMinimumOverlap || c.mismatches > c.compared / kMismatchDivisor || (!varied && !blankFits))
        return std::nullopt;
    return c;
}

FrameRegistration::Tally FrameRegistration::tally(const Candidate& c, int first, int last) const
{
    Tally t;
    for (int r = std::max(first, c.first); r < std::min(last, c.last); ++r) {
        const Row kind = row(r, c.offset);
        t.mismatches += kind == Row::differs;
        t.excused += kind == Row::fixed;
    }
    return t;
}

// Whether `a` explains the frames better than `b`. On the rows both compare, fewer mismatches
// win. Equal there, the two shifts match equally, as on repeated content, where every period
// fits: wheel steps move alike, so a shift close to the last step's distance wins over one that
// is not. Then the shift that excuses fewer differences as rows that stayed put wins: plain rows
// alike at the same place by chance (the blank above a footer rising into view, the footer's
// dark top and bottom) pass for fixed bars and excuse a wrong shift's differences too. Then,
// between two shifts checked on comparable numbers of rows, the one nearer the last step's
// distance wins. Otherwise (and on the first step) the shift checked on more rows wins: a few
// rows that match at a far shift are more likely chance than a long stretch.
bool FrameRegistration::better(const Candidate& a, const Candidate& b) const
{
    const int first = std::max(a.first, b.first), last = std::min(a.last, b.last);
    const Tally ta = tally(a, first, last), tb = tally(b, first, last);
    if (ta.mismatches != tb.mismatches)
        return ta.mismatches < tb.mismatches;
    const int na = a.compared, nb = b.compared;
    std::optional<int> step;
    if (!m_distances.empty()) {
        step = m_distances.back();
        const int slack = std::max(2, std::abs(*step) / 16);
        const int da = std::abs(a.offset - *step), db = std::abs(b.offset - *step);
        if ((da <= slack) != (db <= slack))
            return da <= slack;
    }
    if (ta.excused != tb.excused)
        return ta.excused < tb.excused;
    if (step) {
        const int da = std::abs(a.offset - *step), db = std::abs(b.offset - *step);
        if (da != db && 4 * std::min(na, nb) >= std::max(na, nb))
            return da < db;
    }
    if (na != nb)
        return na > nb;
    if (a.mismatches != b.mismatches)
        return a.mismatches < b.mismatches;
    return a.offset < b.offset;
}

std::optional<FrameRegistration::Measurement> FrameRegistration::measure()
{
    Clock::time_point lap = Clock::now();
    const std::vector<std::uint64_t>& previous = m_previous.rows;
    const std::vector<std::uint64_t>& current = m_current.rows;
    const int height = m_size.height;
    Measurement m;
    while (m.fixedTop < height && previous[std::size_t(m.fixedTop)] == current[std::size_t(m.fixedTop)])
        ++m.fixedTop;
    if (m.fixedTop == height)
        return m; // the same frame: nothing moved
    while (height - 1 - m.fixedBottom > m.fixedTop &&
           previous[std::size_t(height - 1 - m.fixedBottom)] == current[std::size_t(height - 1 - m.fixedBottom)])
        ++m.fixedBottom;
    m_fixedTop = m.fixedTop;
    m_fixedFrom = height - m.fixedBottom;

    m_proposals.clear();
    proposeFromCorrelation(m_fixedTop, m_fixedFrom);
    m_times.correlate = msSince(lap);
    proposeFromRows();
    for (const int distance : m_distances)
        for (int k = -1; k <= 1; ++k)
            propose(distance + k);
    std::sort(m_proposals.begin(), m_proposals.end());
    m_proposals.erase(std::unique(m_proposals.begin(), m_proposals.end()), m_proposals.end());

    m_tried.assign(2 * std::size_t(height) + 1, false);
    m_accepted.clear();
    auto evaluate = [&](int offset) {
        if (offset <= -height || offset >= height || m_tried[std::size_t(offset + height)])
            return;
        m_tried[std::size_t(offset + height)] = true;
        if (const std::optional<Candidate> c = compare(offset))
            m_accepted.push_back(*c);
    };
    for (const int offset : m_proposals)
        evaluate(offset);
    const Candidate* best = nullptr;
    for (const Candidate& c : m_accepted)
        if (!best || better(c, *best))
            best = &c;
    // Frames that share only blank rows (a page's last screens, its text ended above the footer)
    // fit every shift, so no shift proposed above counts them. The wheel moves the content as far
    // as it did the step before: that shift is taken when the frames agree with it on every row
    // it compares and no shift with content in its rows fits as well, rather than ending the
    // capture short of the page's end, or taking a shift that only a few plain rows (a header's,
    // a footer's) seem to confirm. Only a step that the page's end cut short moves less: when
    // that step too shares nothing but blank rows, no pixel tells how much less, and the blank
    // run comes out longer by the difference, the footer still whole below it. On the first step
    // there is no distance to go by: refused.
    std::optional<int> offset;
    if (best)
        offset = best->offset;
    if (!m_distances.empty() && offset != m_distances.back()) {
        const std::optional<Candidate> blank = compare(m_distances.back(), true);
        if (blank && blank->mismatches == 0 &&
            (!best ||
             tally(*best, std::max(blank->first, best->first), std::min(blank->last, best->last)).mismatches > 0))
            offset = blank->offset;
    }
    m_times.compare = msSince(lap);
    if (!offset)
        return std::nullopt;
    m.offset = *offset;
    return m;
}

namespace {

// A registration of two whole frames, prepared and transformed, for the static queries.
template <typename F>
auto withPair(const QImage& previous, const QImage& current, F query)
    -> decltype(query(std::declval<FrameRegistration&>()))
{
    FrameRegistration registration;
    if (!registration.prepare(previous))
        return {};
    registration.accept(std::nullopt);
    if (!registration.prepare(current))
        return {};
    return query(registration);
}

} // namespace

std::optional<FrameRegistration::PhaseShift> FrameRegistration::phaseShift(const QImage& previous,
                                                                           const QImage& current)
{
    return withPair(previous, current, [](FrameRegistration& r) -> std::optional<PhaseShift> {
        const int rows = r.m_previous.small.rows;
        r.transform(r.m_previous, 0, rows);
        r.transform(r.m_current, 0, rows);
        const cv::Mat& c = r.correlation();
        cv::Point peak;
        cv::minMaxLoc(c, nullptr, nullptr, nullptr, &peak);
        const int minY = std::max(0, peak.y - 2), maxY = std::min(c.rows - 1, peak.y + 2);
        const int minX = std::max(0, peak.x - 2), maxX = std::min(c.cols - 1, peak.x + 2);
        double sum = 0, centroidY = 0;
        for (int y = minY; y <= maxY; ++y) {
            const float* row = c.ptr<float>(y);
            for (int x = minX; x <= maxX; ++x) {
                centroidY += double(y) * row[x];
                sum += double(row[x]);
            }
        }
        const double response = sum / (double(c.rows) * c.cols);
        centroidY /= sum + DBL_EPSILON;
        return PhaseShift{c.rows / 2.0 - centroidY, response};
    });
}

std::vector<int> FrameRegistration::correlationPeaks(const QImage& previous, const QImage& current)
{
    return withPair(previous, current, [](FrameRegistration& r) {
        const int rows = r.m_previous.small.rows;
        r.transform(r.m_previous, 0, rows);
        r.transform(r.m_current, 0, rows);
        r.correlation();
        std::vector<int> offsets;
        for (const int shift : r.peakShifts(kCorrelationPeaks))
            offsets.push_back(r.m_rowsPerSmallRow * shift);
        return offsets;
    });
}

} // namespace zandrel
