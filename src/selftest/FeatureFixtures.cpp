#include "selftest/FeatureFixtures.h"

#include "selftest/ScreenLayout.h"

#include <QPainter>

#include <cmath>

namespace zandrel::SelfTest {

namespace {

// A white image of that many points at the ratio (the primary screen's when 0 or less).
QImage whiteCanvas(double width, double height, double ratio)
{
    const double r = ratio > 0 ? ratio : screenPixelRatio();
    QImage image(static_cast<int>(std::lround(width * r)), static_cast<int>(std::lround(height * r)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(r);
    image.fill(Qt::white);
    return image;
}

} // namespace

QImage solidFixture(const QColor& color, double width, double height, double ratio)
{
    QImage image = whiteCanvas(width, height, ratio);
    if (image.isNull())
        return image;
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 0, width, height), color);
    painter.fillRect(QRectF(0, height / 2 - 4, width, 4), Qt::white);
    return image;
}

ScrollFixture scrollFixtureFrames(int shift, double frameHeight, double ratio)
{
    const double pageHeight = frameHeight + shift;
    QImage page = whiteCanvas(400, pageHeight, ratio);
    if (page.isNull())
        return {QImage(), QImage(), shift};
    {
        QPainter painter(&page);
        double start = 0; // from the page's bottom edge, upwards
        for (int i = 0; start < pageHeight; ++i) {
            const int step = (37 * i) % 23;
            const QColor color = QColor::fromHsvF(static_cast<float>((13 * i) % 100) / 100.0f, 0.8f, 0.9f);
            const double bandHeight = step + 6;
            // Turned once into the page's own top-down rows.
            painter.fillRect(QRectF(0, pageHeight - start - bandHeight, 400, bandHeight), color);
            start += step + 11;
        }
    }
    // The page in top-down rows: the upper frame begins at row 0, the lower one `shift` points down.
    const double r = page.devicePixelRatio();
    const int framePixels = static_cast<int>(std::lround(frameHeight * r));
    QImage top = page.copy(0, 0, page.width(), framePixels);
    QImage bottom = page.copy(0, static_cast<int>(std::lround(shift * r)), page.width(), framePixels);
    top.setDevicePixelRatio(r);
    bottom.setDevicePixelRatio(r);
    return {top, bottom, shift};
}

} // namespace zandrel::SelfTest
