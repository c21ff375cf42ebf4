/*
 * Builds the synthetic images that the editor checks draw on: a grey ramp with seeded noise around
 * a checked red and blue pattern, and plain single-colour fields. If allocation fails, both return
 * the null image untouched.
 */
#include "selftest/EditorFixtures.h"

#include <algorithm>
#include <cstdint>

namespace zandrel::SelfTest {

QImage makeEditorFixture(int w, int h, const QSizeF& pointSize, const QRect& patternRect)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // A fixed seed makes every call with the same arguments produce identical pixels.
    std::uint32_t s = 335591;
    const int centreX = patternRect.x() + patternRect.width() / 2;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Advanced once for every pixel, pattern or not, so the ramp's noise never depends
            // on where the pattern lies.
            s = s * 1664525u + 1013904223u;
            const bool inPattern = x >= patternRect.x() && x < patternRect.x() + patternRect.width() &&
                y >= patternRect.y() && y < patternRect.y() + patternRect.height();
            if (inPattern) {
                // Each check is 2 x 2 pixels. When (y/2 + x/2) is odd the colour darkens by 24,
                // otherwise it brightens by 24; at (2, 0) the sum is 1, so that pixel is darker.
                const int offset = ((y / 2 + x / 2) % 2 == 1) ? -24 : 24;
                const bool red = x < centreX;
                row[x] = qRgb((red ? 200 : 30) + offset, 30 + offset, (red ? 30 : 200) + offset);
            } else {
                // The top five bits of the state give 0 to 31, which is shifted to -16 to 15.
                const int noise = static_cast<int>((s >> 24) & 31) - 16;
                const int grey = std::clamp(40 + (140 * y) / h + (30 * x) / w + noise, 0, 255);
                row[x] = qRgb(grey, grey, grey);
            }
        }
    }
    // A point width of 0 leaves the ratio at 1. Otherwise, for example, 640 pixels over 320 points
    // gives 2.
    if (pointSize.width() > 0)
        image.setDevicePixelRatio(w / pointSize.width());
    return image;
}

QImage makeEditorFixture() { return makeEditorFixture(640, 400, QSizeF(640, 400), kEditorPatternRect); }

QImage solidImage(const QColor& color, int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (!image.isNull())
        image.fill(color);
    return image;
}

} // namespace zandrel::SelfTest
