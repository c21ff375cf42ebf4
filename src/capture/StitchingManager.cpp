#include "capture/StitchingManager.h"

#include "base/Geometry.h"
#include "base/Image.h"
#include "model/OpenCvImage.h"
#include "base/SystemLog.h"

#include <QPainter>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/mman.h>

#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace zandrel {

namespace {

// Below this peak response the correlation found no real match.
constexpr double kMinimumResponse = 0.1;

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point& start)
{
    const Clock::time_point now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - start).count();
    start = now;
    return ms;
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

// The mean absolute difference of the rows the two frames share when `b` is `a` moved down by
// `shift` rows.
double rowDifference(const cv::Mat& a, const cv::Mat& b, int shift)
{
    const int first = std::max(0, -shift), last = std::min(a.rows, b.rows - shift);
    if (last - first < 8)
        return std::numeric_limits<double>::infinity();
    const double sum = cv::norm(a.rowRange(first, last), b.rowRange(first + shift, last + shift), cv::NORM_L1);
    return sum / (double(last - first) * a.cols);
}

// An anonymous private mapping that grows with mremap, so the kernel moves page tables, never
// the bytes, and asks for huge pages: on some machines (virtual ones above all) a first touch of
// a 4 KiB page costs tens of microseconds, more than the work done on it.
class Mapping {
public:
    Mapping() = default;
    ~Mapping()
    {
        if (m_data)
            munmap(m_data, m_capacity);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;

    // Makes room for `bytes`: an empty string, or why it could not. Untouched pages cost
    // nothing, so a growing mapping reserves ahead (twice what it had) to move less often.
    QString reserve(std::size_t bytes)
    {
        if (bytes <= m_capacity)
            return {};
        constexpr std::size_t kUnit = std::size_t(2) << 20;
        if (bytes > std::numeric_limits<std::size_t>::max() / 4)
            return QStringLiteral("%1 bytes are too many").arg(bytes);
        auto units = [](std::size_t n) { return (n + kUnit - 1) / kUnit * kUnit; };
        auto map = [&](std::size_t capacity) {
            return m_data ? mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                          : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        };
        std::size_t capacity = units(std::max(bytes, m_capacity * 2));
        void* data = map(capacity);
        if (data == MAP_FAILED && capacity > units(bytes)) // strict overcommit may refuse the reserve
            data = map(capacity = units(bytes));
        if (data == MAP_FAILED)
            return QStringLiteral("cannot map %1 MiB: %2")
                .arg(capacity >> 20)
                .arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (!m_data)
            madvise(data, capacity, MADV_HUGEPAGE);
        m_data = data;
        m_capacity = capacity;
        return {};
    }
    uchar* data() const { return static_cast<uchar*>(m_data); }

private:
    void* m_data = nullptr;
    std::size_t m_capacity = 0;
};

} // namespace

// Phase correlation of half-size grey frames. Every working matrix lives in one mapping made for
// the first frame and kept across frames, and so do the last accepted frame's grey rows and
// windowed spectrum, so a new frame costs one forward and one inverse transform and no
// allocation. cv::phaseCorrelate would allocate its padded copies, both spectra and three more
// matrices on every call; this computes the same result on kept buffers: Hann window, zero
// padding to the transform's size, the cross-power spectrum normalised by its magnitude, the
// peak after the centre shift, the 5x5 weighted centroid around it, and the response as that
// centroid's sum over the transform's area.
class StitchingManager::Registration {
public:
    // Prepares `frame` as the current frame, at the working size (the first prepared frame's).
    bool prepare(const QImage& frame);
    // The current frame becomes the previous one.
    void accept() { std::swap(m_previous, m_current); }
    // The vertical shift from the previous to the current frame at half size, and its response.
    PhaseShift correlate();
    // The movement in whole pixels of the working size, or nothing when the correlation found
    // no match.
    std::optional<int> estimate();
    // Of the whole shifts near `estimate`, the one whose shared rows differ least.
    int refined(int estimate) const;

    int workingHeight() const { return m_size.height; }

private:
    bool allocate(cv::Size size);

    struct Frame {
        cv::Mat grey; // full size, 8-bit
        cv::Mat spectrum; // CCS-packed transform of the windowed half-size frame
    };
    Mapping m_memory;
    Frame m_previous, m_current;
    cv::Size m_size; // full size of the working frames
    cv::Mat m_half; // half-size grey
    cv::Mat m_window; // Hann window, zero in the padding
    cv::Mat m_work; // windowed frame, then the normalised spectrum, then the correlation
    cv::Mat m_product; // cross-power spectrum
    cv::Mat m_magnitude; // its magnitude, then the centred correlation
    QImage m_converted; // a frame of another pixel format
};

bool StitchingManager::Registration::allocate(cv::Size size)
{
    const cv::Size half(size.width / 2, size.height / 2);
    if (half.width < 2 || half.height < 2)
        return false;
    const cv::Size padded(cv::getOptimalDFTSize(half.width), cv::getOptimalDFTSize(half.height));
    auto step = [](std::size_t bytes) { return (bytes + 63) / 64 * 64; };
    const std::size_t greyStep = step(std::size_t(size.width)), halfStep = step(std::size_t(half.width)),
                      floatStep = step(std::size_t(padded.width) * sizeof(float));
    const QString failure =
        m_memory.reserve(2 * greyStep * std::size_t(size.height) + halfStep * std::size_t(half.height) +
                         6 * floatStep * std::size_t(padded.height));
    if (!failure.isEmpty()) {
        SystemLog::write(QStringLiteral("[Zandrel] Scrolling capture failed: no memory for registration: ") + failure);
        return false;
    }
    // A fresh mapping reads as zeros: the window's and the work matrix's padding stay zero.
    uchar* next = m_memory.data();
    auto take = [&](cv::Size s, int type, std::size_t rowBytes) {
        cv::Mat m(s, type, next, rowBytes);
        next += rowBytes * std::size_t(s.height);
        return m;
    };
    m_previous.grey = take(size, CV_8U, greyStep);
    m_current.grey = take(size, CV_8U, greyStep);
    m_half = take(half, CV_8U, halfStep);
    m_window = take(padded, CV_32F, floatStep);
    m_work = take(padded, CV_32F, floatStep);
    m_product = take(padded, CV_32F, floatStep);
    m_magnitude = take(padded, CV_32F, floatStep);
    m_previous.spectrum = take(padded, CV_32F, floatStep);
    m_current.spectrum = take(padded, CV_32F, floatStep);
    cv::createHanningWindow(m_window(cv::Rect(cv::Point(), half)), half, CV_32F);
    m_size = size;
    return true;
}

bool StitchingManager::Registration::prepare(const QImage& frame)
{
    const cv::Mat bgra = bgraView(frame, m_converted);
    if (m_size.empty() && !allocate(bgra.size()))
        return false;
    if (bgra.size() == m_size) {
        cv::cvtColor(bgra, m_current.grey, cv::COLOR_BGRA2GRAY);
    } else {
        cv::Mat grey;
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        cv::resize(grey, m_current.grey, m_size, 0, 0, cv::INTER_AREA);
    }
    m_converted = QImage();
    cv::resize(m_current.grey, m_half, m_half.size(), 0, 0, cv::INTER_AREA);

    const cv::Rect content(cv::Point(), m_half.size());
    // The padding of m_work held the last correlation: zero it again.
    if (m_work.cols > content.width)
        m_work.colRange(content.width, m_work.cols).setTo(0);
    if (m_work.rows > content.height)
        m_work(cv::Rect(0, content.height, content.width, m_work.rows - content.height)).setTo(0);
    m_half.convertTo(m_work(content), CV_32F);
    cv::multiply(m_window, m_work, m_work);
    cv::dft(m_work, m_current.spectrum, cv::DFT_REAL_OUTPUT);
    return true;
}

StitchingManager::PhaseShift StitchingManager::Registration::correlate()
{
    cv::mulSpectrums(m_previous.spectrum, m_current.spectrum, m_product, 0, true);
    magnitudeSpectrum(m_product, m_magnitude);
    cv::divSpectrums(m_product, m_magnitude, m_work, 0, false);
    cv::idft(m_work, m_work);
    cv::Mat& correlation = m_magnitude;
    centreShift(m_work, correlation);

    cv::Point peak;
    cv::minMaxLoc(correlation, nullptr, nullptr, nullptr, &peak);
    const int minY = std::max(0, peak.y - 2), maxY = std::min(correlation.rows - 1, peak.y + 2);
    const int minX = std::max(0, peak.x - 2), maxX = std::min(correlation.cols - 1, peak.x + 2);
    double sum = 0, centroidY = 0;
    for (int y = minY; y <= maxY; ++y) {
        const float* row = correlation.ptr<float>(y);
        for (int x = minX; x <= maxX; ++x) {
            centroidY += double(y) * row[x];
            sum += double(row[x]);
        }
    }
    const double response = sum / (double(correlation.rows) * correlation.cols);
    centroidY /= sum + DBL_EPSILON;
    return {correlation.rows / 2.0 - centroidY, response};
}

std::optional<int> StitchingManager::Registration::estimate()
{
    const PhaseShift shift = correlate();
    if (!(shift.response >= kMinimumResponse))
        return std::nullopt;
    // Whole full-size pixels: rounding at half size would make every move even.
    return int(geom::roundHalfAway(shift.y * 2.0));
}

int StitchingManager::Registration::refined(int estimate) const
{
    // The sub-pixel estimate drifts where the frames share little (a move near half the frame),
    // so the neighbouring whole shifts are compared on the full-size rows themselves.
    int best = estimate;
    double bestDifference = rowDifference(m_previous.grey, m_current.grey, estimate);
    if (bestDifference == 0) // rows that match exactly: no neighbour does better
        return best;
    for (int candidate = estimate - 2; candidate <= estimate + 2; ++candidate) {
        const double difference = rowDifference(m_previous.grey, m_current.grey, candidate);
        if (difference < bestDifference) {
            best = candidate;
            bestDifference = difference;
        }
    }
    return best;
}

// The stitched rows, touched only when a frame is drawn into them.
class StitchingManager::Canvas {
public:
    explicit Canvas(int width) : m_width(width), m_bytesPerLine(std::size_t(width) * 4) {}

    // Makes room for `rows` rows; false, with the reason in the system log, when it cannot.
    bool reserve(int rows)
    {
        const QString failure =
            rows < 0 || std::size_t(rows) > std::numeric_limits<std::size_t>::max() / 4 / m_bytesPerLine
            ? QStringLiteral("%1 rows of %2 pixels are too many").arg(rows).arg(m_width)
            : m_rows.reserve(std::size_t(rows) * m_bytesPerLine);
        if (failure.isEmpty())
            return true;
        SystemLog::write(QStringLiteral("[Zandrel] Scrolling capture failed: the stitched image cannot grow: ") +
                         failure);
        return false;
    }
    uchar* row(int y) { return m_rows.data() + std::size_t(y) * m_bytesPerLine; }
    int width() const { return m_width; }
    std::size_t bytesPerLine() const { return m_bytesPerLine; }

private:
    int m_width;
    std::size_t m_bytesPerLine;
    Mapping m_rows;
};

StitchingManager::StitchingManager() : m_queue(QStringLiteral("stitching")) {}

StitchingManager::~StitchingManager() = default;

namespace {

void logRegistrationFailure(const cv::Exception& e)
{
    SystemLog::write(QStringLiteral("[Zandrel] Vision registration failed: ") + QString::fromStdString(e.what()));
}

} // namespace

template <typename F>
auto StitchingManager::registerPair(const QImage& previous, const QImage& current, F measure)
    -> decltype(measure(std::declval<Registration&>()))
{
    if (previous.isNull() || current.isNull())
        return std::nullopt;
    try {
        Registration registration;
        if (!registration.prepare(previous))
            return std::nullopt;
        registration.accept();
        if (!registration.prepare(current))
            return std::nullopt;
        return measure(registration);
    } catch (const cv::Exception& e) {
        logRegistrationFailure(e);
        return std::nullopt;
    }
}

std::optional<double> StitchingManager::verticalOffset(const QImage& previous, const QImage& current)
{
    return registerPair(previous, current, [&](Registration& registration) -> std::optional<double> {
        const std::optional<int> pixels = registration.estimate();
        if (!pixels)
            return std::nullopt;
        return registration.refined(*pixels) * (pointSize(previous).height() / registration.workingHeight());
    });
}

std::optional<StitchingManager::PhaseShift> StitchingManager::phaseShift(const QImage& previous, const QImage& current)
{
    return registerPair(previous, current, [](Registration& registration) -> std::optional<PhaseShift> {
        return registration.correlate();
    });
}

bool StitchingManager::appendFrame(const QImage& frame, int bottom)
{
    if (!m_canvas->reserve(bottom))
        return false;
    const int top = std::max(0, bottom - frame.height());
    // Rows from the old bottom down to the frame's top (when the frame is shorter than the move)
    // were never written: zero, that is transparent, as in a fresh canvas.
    QImage rows(m_canvas->row(top), m_canvas->width(), bottom - top, qsizetype(m_canvas->bytesPerLine()),
                QImage::Format_ARGB32_Premultiplied);
    QPainter p(&rows);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QPoint(0, bottom - frame.height() - top), frame);
    return true;
}

void StitchingManager::begin(const QImage& image)
{
    m_queue.sync([&] {
        m_canvas.reset();
        m_registration.reset();
        m_height = 0;
        m_registered = false;
        if (image.isNull())
            return;
        m_dpr = image.devicePixelRatio();
        m_previousHeightPt = pointSize(image).height();
        m_canvas = std::make_shared<Canvas>(image.width());
        QImage frame = image;
        frame.setDevicePixelRatio(1.0);
        if (!appendFrame(frame, frame.height())) {
            m_canvas.reset();
            return;
        }
        m_height = frame.height();
        m_registration = std::make_unique<Registration>();
        try {
            m_registered = m_registration->prepare(image);
            m_registration->accept();
        } catch (const cv::Exception& e) {
            logRegistrationFailure(e);
        }
    });
}

bool StitchingManager::addImage(const QImage& image)
{
    return m_queue.sync([&] {
        m_times = {};
        if (!m_canvas || !m_registered || image.isNull())
            return false;
        Clock::time_point lap = Clock::now();
        std::optional<int> pixels;
        try {
            if (!m_registration->prepare(image))
                return false;
            m_times.prepare = msSince(lap);
            pixels = m_registration->estimate();
            m_times.correlate = msSince(lap);
            if (pixels) {
                pixels = m_registration->refined(*pixels);
                m_times.refine = msSince(lap);
            }
        } catch (const cv::Exception& e) {
            logRegistrationFailure(e);
            return false;
        }
        if (!pixels)
            return false;
        const double d = std::abs(*pixels * (m_previousHeightPt / m_registration->workingHeight()));
        if (!(d >= minOffsetThreshold))
            return false;

        const int grow = int(geom::roundHalfAway(d * m_dpr));
        // The frame at the canvas's width and its own height in points, in canvas pixels.
        const int framePixels = int(geom::roundHalfAway(pointSize(image).height() * m_dpr));
        QImage frame = image;
        if (frame.width() != m_canvas->width() || frame.height() != framePixels)
            frame = frame.scaled(m_canvas->width(), framePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        frame.setDevicePixelRatio(1.0);
        // A stitch handed out by stitchedImage() keeps its pixels: continue on a copy.
        if (m_canvas.use_count() > 1) {
            auto copy = std::make_shared<Canvas>(m_canvas->width());
            if (!copy->reserve(m_height))
                return false;
            std::memcpy(copy->row(0), m_canvas->row(0), std::size_t(m_height) * m_canvas->bytesPerLine());
            m_canvas = std::move(copy);
        }
        if (!appendFrame(frame, m_height + grow))
            return false;
        m_height += grow;
        m_previousHeightPt = pointSize(image).height();
        m_registration->accept();
        m_times.append = msSince(lap);
        return true;
    });
}

std::optional<QImage> StitchingManager::stitchedImage()
{
    return m_queue.sync([&]() -> std::optional<QImage> {
        if (!m_canvas)
            return std::nullopt;
        auto* keep = new std::shared_ptr<Canvas>(m_canvas);
        QImage out(
            static_cast<const uchar*>(m_canvas->row(0)), m_canvas->width(), m_height,
            qsizetype(m_canvas->bytesPerLine()), QImage::Format_ARGB32_Premultiplied,
            [](void* info) { delete static_cast<std::shared_ptr<Canvas>*>(info); }, keep);
        if (out.isNull()) {
            delete keep;
            return std::nullopt;
        }
        // A ratio other than 1 detaches the read-only image into a copy of its own; captured
        // frames have ratio 1.
        out.setDevicePixelRatio(m_dpr);
        return out;
    });
}

StitchingManager::StepTimes StitchingManager::lastStepTimes()
{
    return m_queue.sync([&] { return m_times; });
}

} // namespace zandrel
