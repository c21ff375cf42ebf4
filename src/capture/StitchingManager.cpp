#include "capture/StitchingManager.h"

#include "platform/SystemLog.h"
#include "model/Geometry.h"
#include "model/Image.h"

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
    const bool direct = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
    const QImage& argb = direct ? image : (converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return cv::Mat(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()), std::size_t(argb.bytesPerLine()));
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
    const int xs[2][3] = {{0, xMid, in.cols - xMid}, {in.cols - xMid, 0, xMid}};  // from, to, length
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

} // namespace

// Phase correlation of half-size grey frames. Every working matrix is kept across frames (fresh
// large allocations cost a page fault per 4 KiB on every frame, which on some machines is most
// of a frame's time), and so are the last accepted frame's grey rows and windowed spectrum, so
// a new frame costs one forward and one inverse transform. cv::phaseCorrelate would allocate its
// padded copies, both spectra and three more matrices on every call; this computes the same
// result on kept buffers: Hann window, zero padding to the transform's size, the cross-power
// spectrum normalised by its magnitude, the peak after the centre shift, the 5x5 weighted
// centroid around it, and the response as that centroid's sum over the transform's area.
class StitchingManager::Registration {
public:
    // Prepares `frame` as the current frame, at the working size (the first prepared frame's).
    bool prepare(const QImage& frame);
    // The current frame becomes the previous one.
    void accept() { std::swap(m_previous, m_current); }
    // The movement from the previous to the current frame in whole pixels of the working size,
    // or nothing when the correlation found no match.
    std::optional<int> estimate();
    // Of the whole shifts near `estimate`, the one whose shared rows differ least.
    int refined(int estimate) const;

    int workingHeight() const { return m_size.height; }

private:
    struct Frame {
        cv::Mat grey;      // full size, 8-bit
        cv::Mat spectrum;  // CCS-packed transform of the windowed half-size frame
    };
    Frame m_previous, m_current;
    cv::Size m_size;          // full size of the working frames
    cv::Mat m_half;           // half-size grey
    cv::Mat m_window;         // Hann window, zero in the padding
    cv::Mat m_work;           // windowed frame, then the normalised spectrum, then the correlation
    cv::Mat m_product;        // cross-power spectrum
    cv::Mat m_magnitude;      // its magnitude, then the centred correlation
    QImage m_converted;       // a frame of another pixel format
};

bool StitchingManager::Registration::prepare(const QImage& frame)
{
    const cv::Mat bgra = bgraView(frame, m_converted);
    if (m_size.empty())
        m_size = bgra.size();
    const cv::Size half(m_size.width / 2, m_size.height / 2);
    if (half.width < 2 || half.height < 2)
        return false;
    if (bgra.size() == m_size) {
        cv::cvtColor(bgra, m_current.grey, cv::COLOR_BGRA2GRAY);
    } else {
        cv::Mat grey;
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        cv::resize(grey, m_current.grey, m_size, 0, 0, cv::INTER_AREA);
    }
    m_converted = QImage();
    cv::resize(m_current.grey, m_half, half, 0, 0, cv::INTER_AREA);

    const cv::Size padded(cv::getOptimalDFTSize(half.width), cv::getOptimalDFTSize(half.height));
    if (m_window.size() != padded) {
        m_window = cv::Mat::zeros(padded, CV_32F);
        cv::createHanningWindow(m_window(cv::Rect(cv::Point(), half)), half, CV_32F);
        m_work = cv::Mat::zeros(padded, CV_32F);
        m_product.create(padded, CV_32F);
        m_magnitude.create(padded, CV_32F);
    }
    // The padding of m_work held the last correlation: zero it again.
    if (padded.width > half.width)
        m_work(cv::Rect(half.width, 0, padded.width - half.width, padded.height)).setTo(0);
    if (padded.height > half.height)
        m_work(cv::Rect(0, half.height, half.width, padded.height - half.height)).setTo(0);
    m_half.convertTo(m_work(cv::Rect(cv::Point(), half)), CV_32F);
    cv::multiply(m_window, m_work, m_work);
    cv::dft(m_work, m_current.spectrum, cv::DFT_REAL_OUTPUT);
    return true;
}

std::optional<int> StitchingManager::Registration::estimate()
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
    if (!(response >= kMinimumResponse))
        return std::nullopt;
    centroidY /= sum + DBL_EPSILON;
    const double shiftHalf = correlation.rows / 2.0 - centroidY;
    // Whole full-size pixels: rounding at half size would make every move even.
    return int(geom::roundHalfAway(shiftHalf * 2.0));
}

int StitchingManager::Registration::refined(int estimate) const
{
    // The sub-pixel estimate drifts where the frames share little (a move near half the frame),
    // so the neighbouring whole shifts are compared on the full-size rows themselves.
    int best = estimate;
    double bestDifference = rowDifference(m_previous.grey, m_current.grey, estimate);
    for (int candidate = estimate - 2; candidate <= estimate + 2; ++candidate) {
        const double difference = rowDifference(m_previous.grey, m_current.grey, candidate);
        if (difference < bestDifference) {
            best = candidate;
            bestDifference = difference;
        }
    }
    return best;
}

// The stitched rows, in one anonymous mapping that grows with mremap: the kernel moves page
// tables, never pixels, and the rows are touched only when a frame is drawn into them.
class StitchingManager::Canvas {
public:
    explicit Canvas(int width) : m_width(width), m_bytesPerLine(std::size_t(width) * 4) {}
    ~Canvas()
    {
        if (m_data)
            munmap(m_data, m_capacity);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // Makes room for `rows` rows; an empty string, or why it could not.
    QString reserve(int rows);
    uchar* row(int y) { return static_cast<uchar*>(m_data) + std::size_t(y) * m_bytesPerLine; }
    int width() const { return m_width; }
    std::size_t bytesPerLine() const { return m_bytesPerLine; }

private:
    int m_width;
    std::size_t m_bytesPerLine;
    void* m_data = nullptr;
    std::size_t m_capacity = 0;
};

QString StitchingManager::Canvas::reserve(int rows)
{
    if (rows < 0 || std::size_t(rows) > std::numeric_limits<std::size_t>::max() / 2 / m_bytesPerLine)
        return QStringLiteral("%1 rows of %2 pixels are too many").arg(rows).arg(m_width);
    const std::size_t needed = std::size_t(rows) * m_bytesPerLine;
    if (needed <= m_capacity)
        return {};
    // Address space only: untouched pages cost nothing, so the mapping grows ahead of the rows.
    constexpr std::size_t kUnit = std::size_t(2) << 20;
    const std::size_t capacity = (std::max(needed, m_capacity * 2) + kUnit - 1) / kUnit * kUnit;
    void* data = m_data ? mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                        : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return QStringLiteral("cannot map %1 MiB: %2").arg(capacity >> 20).arg(QString::fromLocal8Bit(std::strerror(errno)));
    if (!m_data)
        madvise(data, capacity, MADV_HUGEPAGE);
    m_data = data;
    m_capacity = capacity;
    return {};
}

StitchingManager::StitchingManager() : m_queue(QStringLiteral("stitching")) {}

StitchingManager::~StitchingManager() = default;

std::optional<double> StitchingManager::verticalOffset(const QImage& previous, const QImage& current)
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
        const std::optional<int> pixels = registration.estimate();
        if (!pixels)
            return std::nullopt;
        return registration.refined(*pixels) * (pointSize(previous).height() / registration.workingHeight());
    } catch (const cv::Exception& e) {
        SystemLog::write(QStringLiteral("[Zandrel] Vision registration failed: ") + QString::fromStdString(e.what()));
        return std::nullopt;
    }
}

bool StitchingManager::appendFrame(const QImage& frame, int bottom)
{
    const QString failure = m_canvas->reserve(bottom);
    if (!failure.isEmpty()) {
        SystemLog::write(QStringLiteral("[Zandrel] Stitching failed: ") + failure);
        return false;
    }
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
            SystemLog::write(QStringLiteral("[Zandrel] Vision registration failed: ") + QString::fromStdString(e.what()));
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
            SystemLog::write(QStringLiteral("[Zandrel] Vision registration failed: ") + QString::fromStdString(e.what()));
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
            if (!copy->reserve(m_height).isEmpty())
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
        QImage out(static_cast<const uchar*>(m_canvas->row(0)), m_canvas->width(), m_height, qsizetype(m_canvas->bytesPerLine()),
                   QImage::Format_ARGB32_Premultiplied, [](void* info) { delete static_cast<std::shared_ptr<Canvas>*>(info); }, keep);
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
