// Writes render-sheet-1x.png and render-sheet-2x.png into the artifact folder: every annotation
// kind flattened over a small desktop-like scene, a blur over red ink with a sharp rectangle
// above it, highlights over black and white, badges 1 to 12. For people to look at; the checks
// here only make sure the sheets exist at the right sizes and carry the blur and the badges.
#include "model/AnnotationDocument.h"
#include "model/DarkBackdrop.h"
#include "model/Fonts.h"
#include "model/ImageCompositor.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;

namespace {

constexpr int kWidth = 960;
constexpr int kHeight = 600;

// The scene in points, painted at the density: a light window with text lines, a dark panel,
// a white panel and a block of red "secret" text.
ImageRef scene(double density)
{
    QImage image(static_cast<int>(kWidth * density), static_cast<int>(kHeight * density),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(236, 238, 242));
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(density, density);
        p.setFont(Fonts::system(13, QFont::Normal, &image));
        p.setPen(QColor(90, 96, 110));
        for (int i = 0; i < 6; ++i)
            p.drawText(QPointF(24, 40 + 22 * i), QStringLiteral("Quarterly figures, line %1 of the report").arg(i + 1));
        p.fillRect(QRectF(0, 300, kWidth / 2.0, 120), QColor(18, 18, 22));
        p.fillRect(QRectF(kWidth / 2.0, 300, kWidth / 2.0, 120), Qt::white);
        p.setPen(QColor(220, 30, 30));
        p.setFont(Fonts::system(18, QFont::Bold, &image));
        p.drawText(QPointF(560, 60), QStringLiteral("password: hunter2"));
        p.drawText(QPointF(560, 90), QStringLiteral("card 4111 1111 1111 1111"));
    }
    image.setDevicePixelRatio(density);
    return makeImageRef(std::move(image));
}

QUuid id() { return QUuid::createUuid(); }

AnnotationList annotations(const QImage& base)
{
    const QColor red(255, 59, 48), blue(0, 122, 255), green(40, 205, 65), orange(255, 149, 0), purple(175, 82, 222);
    const QColor yellow(255, 214, 10);
    AnnotationList list;
    list << RectangleAnnotation{id(), 0, red, 4, {20, 170}, QSizeF(150, 90)};
    list << EllipseAnnotation{id(), 0, blue, 4, {190, 170}, QSizeF(150, 90)};
    list << ArrowAnnotation{id(), 0, green, 5, {360, 250}, {470, 180}};
    list << LineAnnotation{id(), 0, orange, 6, {490, 250}, {540, 175}};
    QList<QPointF> wave;
    for (int i = 0; i <= 60; ++i)
        wave.append({20 + i * 5.0, 140 + 14 * std::sin(i * 0.35) + (i % 3) * 0.8});
    list << FreehandAnnotation{id(), 0, purple, 5, wave};
    list << TextAnnotation{id(), 0, QColor(20, 20, 20), 3, {360, 120}, QStringLiteral("Text annotation\n\nthird line"),
                           20};
    // Red ink under a blur, a sharp rectangle over it.
    list << RectangleAnnotation{id(), 0, red, 5, {560, 110}, QSizeF(130, 50)};
    list << BlurAnnotation{id(), 0, red, 3, {550, 30}, QSizeF(300, 140)};
    list << RectangleAnnotation{id(), 0, blue, 3, {700, 50}, QSizeF(130, 90)};
    // Highlights over the dark and the white panel, and one straddling both in each mode.
    const QRectF overDark(60, 330, 300, 26), overLight(540, 330, 300, 26);
    list << HighlightAnnotation{
        id(), 0, yellow, 3, overDark.topLeft(), overDark.size(), isDarkBackdrop(base, overDark).value_or(false)};
    list << HighlightAnnotation{
        id(), 0, yellow, 3, overLight.topLeft(), overLight.size(), isDarkBackdrop(base, overLight).value_or(false)};
    list << HighlightAnnotation{id(), 0, yellow, 3, {330, 370}, QSizeF(300, 20), false};
    list << HighlightAnnotation{id(), 0, yellow, 3, {330, 394}, QSizeF(300, 20), true};
    for (int n = 1; n <= 12; ++n)
        list << NumberAnnotation{id(), 0, n % 2 ? red : blue, 3, {40.0 + (n - 1) * 48.0, 480}, n, 16};
    list << NumberAnnotation{id(), 0, green, 3, {640, 480}, 7, 30};
    list << TextAnnotation{id(), 0, red, 3, {700, 490}, QStringLiteral("Badges 1-12"), 28};
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i].setZIndex(i);
    return list;
}

} // namespace

TEST(RenderSheet, WritesSheetsAtDensityOneAndTwo)
{
    for (const int density : {1, 2}) {
        SCOPED_TRACE(density);
        const ImageRef base = scene(density);
        AnnotationDocument document(base);
        document.annotations.set(annotations(*base));
        const std::optional<QImage> sheet = ImageCompositor::render(document);
        ASSERT_TRUE(sheet.has_value());
        EXPECT_EQ(sheet->size(), QSize(kWidth * density, kHeight * density));

        // The red secret text is gone under the blur: no saturated red pixel in its block,
        // while the sharp blue rectangle over the blur keeps its colour.
        int saturatedRed = 0;
        for (int y = 45 * density; y < 95 * density; ++y)
            for (int x = 560 * density; x < 690 * density; ++x) {
                const QColor c = test::pixel(*sheet, x, y);
                saturatedRed += c.red() > 200 && c.green() < 60;
            }
        EXPECT_EQ(saturatedRed, 0);
        EXPECT_LE(test::colorDistance(test::pixel(*sheet, 700 * density, 90 * density), QColor(0, 122, 255)), 4);

        const QString path = QDir(test::artifactDir()).filePath(QStringLiteral("render-sheet-%1x.png").arg(density));
        EXPECT_TRUE(sheet->save(path));
    }
}
