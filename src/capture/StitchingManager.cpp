#include "capture/StitchingManager.h"

#include "capture/SystemLog.h"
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

cv::Mat grey(const QImage& image)
{
    const QImage argb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                                || image.format() == QImage::Format_ARGB32_Premultiplied
                            ? image
                            : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const cv::Mat bgra(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()), std::size_t(argb.bytesPerLine()));
    cv::Mat out;
    cv::cvtColor(bgra, out, cv::COLOR_BGRA2GRAY);
    return out;
}

// A grey frame at half size, as floats for the correlation.
cv::Mat half(const cv::Mat& grey)
{
    cv::Mat small, out;
    cv::resize(grey, small, cv::Size(std::max(1, grey.cols / 2), std::max(1, grey.rows / 2)), 0, 0, cv::INTER_AREA);
    small.convertTo(out, CV_32F);
    return out;
}

} // namespace

StitchingManager::StitchingManager() : m_queue(QStringLiteral("stitching")) {}

std::optional<double> StitchingManager::verticalOffset(const QImage& previous, const QImage& current)
{
    if (previous.isNull() || current.isNull())
        return std::nullopt;
    try {
        const cv::Mat fullA = grey(previous);
        cv::Mat fullB = grey(current);
        if (fullB.size() != fullA.size())
            cv::resize(fullB, fullB, fullA.size(), 0, 0, cv::INTER_AREA);
        cv::Mat a = half(fullA), b = half(fullB);
        if (a.rows < 2 || a.cols < 2)
            return std::nullopt;
        cv::Mat window;
        cv::createHanningWindow(window, a.size(), CV_32F);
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

void StitchingManager::begin(const QImage& image)
{
    m_queue.sync([&] {
        m_begun = !image.isNull();
        m_previousImage = image;
        m_canvas = QImage();
        m_height = 0;
        if (!m_begun)
            return;
        m_canvas = QImage(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
        m_canvas.fill(Qt::transparent);
        m_canvas.setDevicePixelRatio(image.devicePixelRatio());
        QPainter p(&m_canvas);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QRectF(QPointF(0, 0), pointSize(image)), image);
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

        const double dpr = m_canvas.devicePixelRatio();
        const int grow = int(geom::roundHalfAway(d * dpr));
        // The frame at the canvas's width and its own height in points.
        const QSizeF framePoints(m_canvas.width() / dpr, pointSize(image).height());
        const int framePixels = int(geom::roundHalfAway(framePoints.height() * dpr));
        const int newHeight = m_height + grow;
        if (newHeight > m_canvas.height()) {
            // Amortised growth: the rows written so far move once per doubling, not per frame.
            QImage larger(m_canvas.width(), std::max(newHeight, m_canvas.height() * 2), QImage::Format_ARGB32_Premultiplied);
            if (larger.isNull())
                return false; // out of memory: the stitch so far stays valid
            larger.setDevicePixelRatio(dpr);
            for (int y = 0; y < m_height; ++y)
                std::memcpy(larger.scanLine(y), m_canvas.constScanLine(y), std::size_t(m_canvas.bytesPerLine()));
            for (int y = m_height; y < larger.height(); ++y)
                std::memset(larger.scanLine(y), 0, std::size_t(larger.bytesPerLine()));
            m_canvas = std::move(larger);
        }
        QPainter p(&m_canvas);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(QRectF(QPointF(0, (newHeight - framePixels) / dpr), framePoints), image);
        p.end();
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
        QImage out = m_canvas.copy(0, 0, m_canvas.width(), m_height);
        out.setDevicePixelRatio(m_canvas.devicePixelRatio());
        return out;
    });
}

} // namespace zandrel
