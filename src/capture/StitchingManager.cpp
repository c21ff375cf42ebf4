#include "capture/StitchingManager.h"

#include "platform/SystemLog.h"
#include "model/Geometry.h"
#include "model/Image.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace zandrel {

namespace {

// Below this peak response the correlation found no real match.
constexpr double kMinimumResponse = 0.1;

// The mean absolute difference of the rows the two frames share when `b` is `a` moved down by
// `shift` rows (every other column: plenty for a decision between neighbouring shifts).
double rowDifference(const cv::Mat& a, const cv::Mat& b, int shift)
{
    const int first = std::max(0, -shift), last = std::min(a.rows, b.rows - shift);
    if (last - first < 8)
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (int y = first; y < last; ++y) {
        const uchar* ra = a.ptr<uchar>(y);
        const uchar* rb = b.ptr<uchar>(y + shift);
        int rowSum = 0;
        for (int x = 0; x < a.cols; x += 2)
            rowSum += std::abs(int(ra[x]) - int(rb[x]));
        sum += rowSum;
    }
    return sum / (double(last - first) * ((a.cols + 1) / 2));
}

// Working matrices kept per thread (the stitching queue's): fresh large allocations cost page
// faults on every frame, reused ones do not.
struct Scratch {
    cv::Mat greyA, greyB, smallA, smallB, halfA, halfB, window;
};
Scratch& scratch()
{
    thread_local Scratch s;
    return s;
}

void grey(const QImage& image, cv::Mat& out)
{
    const QImage argb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                                || image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const cv::Mat bgra(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()), std::size_t(argb.bytesPerLine()));
    cv::cvtColor(bgra, out, cv::COLOR_BGRA2GRAY);
}

// A grey frame at half size, as floats for the correlation.
void half(const cv::Mat& grey, cv::Mat& small, cv::Mat& out)
{
    cv::resize(grey, small, cv::Size(std::max(1, grey.cols / 2), std::max(1, grey.rows / 2)), 0, 0, cv::INTER_AREA);
    small.convertTo(out, CV_32F);
}

} // namespace

StitchingManager::StitchingManager() : m_queue(QStringLiteral("stitching")) {}

std::optional<double> StitchingManager::verticalOffset(const QImage& previous, const QImage& current)
{
    if (previous.isNull() || current.isNull())
        return std::nullopt;
    try {
        Scratch& k = scratch();
        grey(previous, k.greyA);
        grey(current, k.greyB);
        const cv::Mat& fullA = k.greyA;
        cv::Mat& fullB = k.greyB;
        if (fullB.size() != fullA.size())
            cv::resize(cv::Mat(fullB), fullB, fullA.size(), 0, 0, cv::INTER_AREA);
        half(fullA, k.smallA, k.halfA);
        half(fullB, k.smallB, k.halfB);
        const cv::Mat& a = k.halfA;
        const cv::Mat& b = k.halfB;
        if (a.rows < 2 || a.cols < 2)
            return std::nullopt;
        if (k.window.size() != a.size())
            cv::createHanningWindow(k.window, a.size(), CV_32F);
        const cv::Mat& window = k.window;
        double response = 0;
        const cv::Point2d shift = cv::phaseCorrelate(a, b, window, &response);
        if (!(response >= kMinimumResponse))
            return std::nullopt;
        // Whole full-size pixels first: rounding at half size would make every move even. The
        // sub-pixel estimate drifts where the frames share little (a move near half the frame),
        // so the neighbouring whole shifts are compared on the full-size rows themselves.
        const int estimate = int(geom::roundHalfAway(shift.y * 2.0));
        int best = estimate;
        double bestDifference = rowDifference(fullA, fullB, estimate);
        for (int candidate = estimate - 2; candidate <= estimate + 2; ++candidate) {
            const double difference = rowDifference(fullA, fullB, candidate);
            if (difference < bestDifference) {
                best = candidate;
                bestDifference = difference;
            }
        }
        const double pixels = best;
        const double pixelsPerPoint = previous.height() / pointSize(previous).height();
        return pixels / pixelsPerPoint;
    } catch (const cv::Exception& e) {
        SystemLog::write(QStringLiteral("[Zandrel] Vision registration failed: ") + QString::fromStdString(e.what()));
        return std::nullopt;
    }
}

namespace {
constexpr int kBandRows = 512;
}

void StitchingManager::drawAt(const QImage& frame, int top)
{
    const int bottom = top + frame.height();
    while (int(m_bands.size()) * kBandRows < bottom) {
        QImage band(m_width, kBandRows, QImage::Format_ARGB32_Premultiplied);
        band.fill(Qt::transparent);
        m_bands.push_back(std::move(band));
    }
    for (int b = top / kBandRows; b * kBandRows < bottom; ++b) {
        QPainter p(&m_bands[std::size_t(b)]);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QPoint(0, top - b * kBandRows), frame);
    }
}

void StitchingManager::begin(const QImage& image)
{
    m_queue.sync([&] {
        m_begun = !image.isNull();
        m_previousImage = image;
        m_bands.clear();
        m_height = 0;
        if (!m_begun)
            return;
        m_width = image.width();
        m_dpr = image.devicePixelRatio();
        QImage frame = image;
        frame.setDevicePixelRatio(1.0);
        drawAt(frame, 0);
        m_height = image.height();
    });
}

bool StitchingManager::addImage(const QImage& image)
{
    return m_queue.sync([&] {
        if (!m_begun || image.isNull())
            return false;
        const std::optional<double> offset = verticalOffset(m_previousImage, image);
        if (!offset)
            return false;
        const double d = std::abs(*offset);
        if (!(d >= minOffsetThreshold))
            return false;

        const int grow = int(geom::roundHalfAway(d * m_dpr));
        // The frame at the canvas's width and its own height in points, in canvas pixels.
        const int framePixels = int(geom::roundHalfAway(pointSize(image).height() * m_dpr));
        QImage frame = image;
        if (frame.width() != m_width || frame.height() != framePixels)
            frame = frame.scaled(m_width, framePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        frame.setDevicePixelRatio(1.0);
        const int newHeight = m_height + grow;
        drawAt(frame, newHeight - framePixels);
        m_height = newHeight;
        m_previousImage = image;
        return true;
    });
}

std::optional<QImage> StitchingManager::stitchedImage()
{
    return m_queue.sync([&]() -> std::optional<QImage> {
        if (!m_begun)
            return std::nullopt;
        QImage out(m_width, m_height, QImage::Format_ARGB32_Premultiplied);
        if (out.isNull())
            return std::nullopt;
        for (int y = 0; y < m_height; ++y)
            std::memcpy(out.scanLine(y), m_bands[std::size_t(y / kBandRows)].constScanLine(y % kBandRows),
                        std::size_t(m_width) * 4);
        out.setDevicePixelRatio(m_dpr);
        return out;
    });
}

} // namespace zandrel
