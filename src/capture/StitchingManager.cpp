#include "capture/StitchingManager.h"

#include "base/Geometry.h"
#include "base/Image.h"
#include "base/SystemLog.h"
#include "capture/FrameRegistration.h"
#include "capture/GrowingMapping.h"

#include <QPainter>

#include <opencv2/core.hpp>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace zandrel {

namespace {

using Clock = std::chrono::steady_clock;

void logRegistrationFailure(const cv::Exception& e)
{
    SystemLog::write(QStringLiteral("[Zandrel] Vision registration failed: ") + QString::fromStdString(e.what()));
}

} // namespace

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
    GrowingMapping m_rows;
};

StitchingManager::StitchingManager() : m_queue(QStringLiteral("stitching")) {}

StitchingManager::~StitchingManager() = default;

std::optional<double> StitchingManager::verticalOffset(const QImage& previous, const QImage& current)
{
    if (previous.isNull() || current.isNull())
        return std::nullopt;
    try {
        FrameRegistration registration;
        if (!registration.prepare(previous))
            return std::nullopt;
        registration.accept(std::nullopt);
        if (!registration.prepare(current))
            return std::nullopt;
        const auto measured = registration.measure();
        if (!measured)
            return std::nullopt;
        return measured->offset * (pointSize(previous).height() / registration.workingHeight());
    } catch (const cv::Exception& e) {
        logRegistrationFailure(e);
        return std::nullopt;
    }
}

bool StitchingManager::appendFrame(const QImage& frame, int bottom, int skipTop,
                                   const std::function<bool(int)>& unchanged)
{
    if (!m_canvas->reserve(bottom))
        return false;
    const int frameTop = bottom - frame.height();
    const int first = std::clamp(skipTop, std::max(0, -frameTop), frame.height());
    // Rows from the old bottom down to the frame's top (when the frame is shorter than the move)
    // were never written: zero, that is transparent, as in a fresh canvas.
    if (frame.format() == QImage::Format_RGB32) {
        // Opaque pixels (0xffRRGGBB) are already premultiplied: drawn over anything they replace it.
        const std::size_t bytes = std::size_t(frame.width()) * 4;
        for (int y = first; y < frame.height(); ++y)
            if (!unchanged || !unchanged(y))
                std::memcpy(m_canvas->row(frameTop + y), frame.constScanLine(y), bytes);
        return true;
    }
    QImage rows(m_canvas->row(frameTop + first), m_canvas->width(), frame.height() - first,
                qsizetype(m_canvas->bytesPerLine()), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&rows);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(QPoint(0, 0), frame, QRect(0, first, frame.width(), frame.height() - first));
    return true;
}

bool StitchingManager::ownCanvas()
{
    if (m_canvas.use_count() == 1)
        return true;
    auto copy = std::make_shared<Canvas>(m_canvas->width());
    if (!copy->reserve(m_height))
        return false;
    std::memcpy(copy->row(0), m_canvas->row(0), std::size_t(m_height) * m_canvas->bytesPerLine());
    m_canvas = std::move(copy);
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
        if (!appendFrame(frame, frame.height(), 0)) {
            m_canvas.reset();
            return;
        }
        m_height = frame.height();
        m_registration = std::make_unique<FrameRegistration>();
        try {
            m_registered = m_registration->prepare(image);
            m_registration->accept(std::nullopt);
        } catch (const cv::Exception& e) {
            logRegistrationFailure(e);
        }
    });
}

StitchingManager::Added StitchingManager::addFrame(const QImage& image)
{
    return m_queue.sync([&] {
        m_times = {};
        if (!m_canvas || !m_registered || image.isNull())
            return Added::failed;
        std::optional<FrameRegistration::Measurement> measured;
        try {
            if (!m_registration->prepare(image))
                return Added::failed;
            measured = m_registration->measure();
        } catch (const cv::Exception& e) {
            logRegistrationFailure(e);
            return Added::failed;
        }
        const FrameRegistration::Times& times = m_registration->times();
        m_times = {times.prepare, times.correlate, times.compare, 0};
        if (!measured)
            return Added::unmatched;
        Clock::time_point start = Clock::now();
        const double pointsPerRow = m_previousHeightPt / m_registration->workingHeight();
        const double d = std::abs(measured->offset * pointsPerRow);
        if (!(d >= minOffsetThreshold))
            return Added::still;

        const int grow = int(Geometry::roundHalfAway(d * m_dpr));
        // The frame at the canvas's width and its own height in points, in canvas pixels.
        const int framePixels = int(Geometry::roundHalfAway(pointSize(image).height() * m_dpr));
        QImage frame = image;
        if (frame.width() != m_canvas->width() || frame.height() != framePixels)
            frame = frame.scaled(m_canvas->width(), framePixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        frame.setDevicePixelRatio(1.0);
        // A sticky header stays where the first frame drew it: the canvas under it already holds
        // what the page shows there. Only rows the canvas had before can be left undrawn.
        const int keptRows = std::min(measured->fixedTop, m_registration->workingHeight() - std::abs(measured->offset));
        const int skipTop = int(std::floor(keptRows * pointsPerRow * m_dpr));
        if (!ownCanvas())
            return Added::failed;
        // Rows that repeat the last frame's row at the offset are on the canvas already, where the
        // frame goes: the canvas holds the page there (under a header too). Drawing them again
        // changes nothing but the time (a large frame's rows are tens of megabytes). Only for a
        // frame drawn one to one, and content that moved up: moved down, the frame still goes to
        // the bottom, over other rows.
        std::function<bool(int)> unchanged;
        if (measured->offset < 0 && frame.height() == m_registration->workingHeight() &&
            frame.width() == image.width()) {
            const int offset = measured->offset;
            unchanged = [this, offset](int y) { return m_registration->rowRepeats(y, offset); };
        }
        if (!appendFrame(frame, m_height + grow, skipTop, unchanged))
            return Added::failed;
        m_height += grow;
        m_previousHeightPt = pointSize(image).height();
        m_registration->accept(measured->offset);
        m_times.append = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return Added::appended;
    });
}

void StitchingManager::drawOver(const QImage& image, QPoint at)
{
    m_queue.sync([&] {
        if (!m_canvas || image.isNull() || !ownCanvas())
            return;
        const int rows = std::min(at.y() + image.height(), m_height);
        if (rows <= 0)
            return;
        QImage canvas(m_canvas->row(0), m_canvas->width(), rows, qsizetype(m_canvas->bytesPerLine()),
                      QImage::Format_ARGB32_Premultiplied);
        QPainter p(&canvas);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.drawImage(at, image);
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
