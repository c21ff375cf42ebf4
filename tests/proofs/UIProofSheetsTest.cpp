// The sheets of the proofs that photograph our windows, laid out from given pictures: where each
// tile goes, what the cells show of the backdrop (also when the backdrop is smaller than a cell)
// and the count and size checks that end a run.
#include "base/Image.h"
#include "proofs/EditorUIProof.h"
#include "proofs/ModeFrame.h"
#include "proofs/OCRUIProof.h"
#include "support/TestSupport.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;
using namespace zandrel::proofs;

namespace {

QImage solid(QSizeF points, const QColor& colour, double scale = 1)
{
    QImage image(int(points.width() * scale), int(points.height() * scale), QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    image.setDevicePixelRatio(scale);
    return image;
}

QColor at(const QImage& sheet, QPointF p)
{
    const double s = sheet.devicePixelRatio();
    return test::pixel(sheet, int(std::floor(p.x() * s)), int(std::floor(p.y() * s)));
}

const QColor kGrey(115, 115, 115);

// Two levels of slack: the tile's shadow still reaches a trace into the margins.
#define EXPECT_NEAR_COLOUR(actual, expected)                                                                           \
    EXPECT_LE(test::colorDistance((actual), (expected)), 2)                                                            \
        << "got " << (actual).name().toStdString() << " expected " << (expected).name().toStdString()

} // namespace

TEST(EditorUISheet, TilesGoDarkLeftLightRightArrowTopCropBottomOverTheBackdropsMiddle)
{
    const QColor colours[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    std::vector<QImage> tiles;
    for (const QColor& c : colours)
        tiles.push_back(solid({1180, 760}, c, 2)); // the window's scale need not be the sheet's
    // A backdrop whose left half differs from its right half, so the central region shows.
    QImage backdrop = solid({3000, 2000}, QColor(10, 20, 30));
    for (int y = 0; y < backdrop.height(); ++y)
        for (int x = backdrop.width() / 2; x < backdrop.width(); ++x)
            backdrop.setPixel(x, y, qRgb(200, 150, 100));

    const Result<QImage> sheet = EditorUIProof::makeSheet(tiles, backdrop);
    ASSERT_TRUE(sheet.ok()) << sheet.description().toStdString();
    EXPECT_EQ(pointSize(*sheet), QSizeF(2636, 1796));
    EXPECT_EQ(at(*sheet, {5, 5}), kGrey);

    const QPointF tileOrigin[4] = {{72, 72}, {72, 964}, {1384, 72}, {1384, 964}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(*sheet, tileOrigin[i] + QPointF(590, 380)), colours[i]);
        // The cell's margin: the backdrop's middle 1300 x 880 points, the seam at its centre.
        const QPointF cell = tileOrigin[i] - QPointF(60, 60);
        EXPECT_NEAR_COLOUR(at(*sheet, cell + QPointF(640, 30)), QColor(10, 20, 30));
        EXPECT_NEAR_COLOUR(at(*sheet, cell + QPointF(660, 30)), QColor(200, 150, 100));
    }
}

TEST(EditorUISheet, ABackdropSmallerThanACellLeavesGreyBandsUnstretched)
{
    std::vector<QImage> tiles(4, solid({1180, 760}, Qt::black));
    // 1260 x 840 points: the cell's 1300 x 880 region reaches 20 points past it on every side.
    // Probed in the margin above the tile, out of reach of its shadow.
    const QColor blue(0, 90, 200);
    const Result<QImage> sheet = EditorUIProof::makeSheet(tiles, solid({1260, 840}, blue));
    ASSERT_TRUE(sheet.ok());
    const QPointF cell(12, 12);
    EXPECT_NEAR_COLOUR(at(*sheet, cell + QPointF(10, 30)), kGrey);
    EXPECT_NEAR_COLOUR(at(*sheet, cell + QPointF(30, 30)), blue);
    EXPECT_NEAR_COLOUR(at(*sheet, cell + QPointF(640, 10)), kGrey);
    EXPECT_NEAR_COLOUR(at(*sheet, cell + QPointF(640, 30)), blue);
}

TEST(UIProofSheets, CountAndSizeChecks)
{
    const QImage backdrop = solid({2000, 1200}, Qt::white);
    for (std::size_t n : {0u, 3u, 5u}) {
        const Result<QImage> sheet =
            EditorUIProof::makeSheet(std::vector<QImage>(n, solid({10, 10}, Qt::red)), backdrop);
        ASSERT_FALSE(sheet.ok());
        EXPECT_EQ(sheet.description(), QStringLiteral("expected 4 tiles, rendered %1").arg(n));
    }

    const QString mismatched = QStringLiteral("appearance passes produced mismatched tiles");
    EXPECT_EQ(OCRUIProof::makeSheet({solid({700, 500}, Qt::red)}).description(), mismatched);
    EXPECT_EQ(OCRUIProof::makeSheet({solid({700, 500}, Qt::red), solid({700, 501}, Qt::red)}).description(),
              mismatched);
    const Result<QImage> sheet = OCRUIProof::makeSheet({solid({700, 500}, Qt::red), solid({700, 500}, Qt::blue)});
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(pointSize(*sheet), QSizeF(1436, 524));
    EXPECT_EQ(at(*sheet, {6, 6}), kGrey);
    EXPECT_EQ(at(*sheet, {12 + 350, 262}), QColor(Qt::red));
    EXPECT_EQ(at(*sheet, {718, 262}), kGrey) << "the gutter";
    EXPECT_EQ(at(*sheet, {724 + 350, 262}), QColor(Qt::blue));
}

TEST(OCRUITile, TheBackdropAroundThePanelAndThePanelInTheMiddle)
{
    QImage backdrop = solid({1000, 800}, QColor(20, 40, 60));
    const QRectF panel(300, 250, 436, 200);
    const QRectF tileRect = panel.adjusted(-140, -96, 140, 96);
    const QImage tile = OCRUIProof::makeTile(backdrop, tileRect, solid(panel.size(), QColor(250, 250, 250), 2));
    EXPECT_EQ(pointSize(tile), QSizeF(716, 392));
    EXPECT_EQ(at(tile, {5, 5}), QColor(20, 40, 60));
    EXPECT_EQ(at(tile, {139, 200}), QColor(20, 40, 60));
    EXPECT_EQ(at(tile, {141, 200}), QColor(250, 250, 250));
    EXPECT_EQ(at(tile, {300, 97}), QColor(250, 250, 250));
    EXPECT_EQ(at(tile, {300, 95}), QColor(20, 40, 60));
}
