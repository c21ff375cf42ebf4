// The hero movie's script off screen: its curves and tables against the numbers the script
// lists, its scene table (frames, holds, totals), and what chosen frames show, composed from
// solid-colour stand-ins for the photographs so that every layer is told apart by its colour.
#include "proofs/HeroScript.h"
#include "proofs/DemoDraw.h"
#include "proofs/HeroDemo.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

using namespace zandrel;
using namespace zandrel::proofs;
using namespace zandrel::proofs::HeroScript;

namespace {

const QColor kBackground(40, 60, 200);
const QColor kChip(250, 150, 0);
const QColor kRest(0, 200, 0);
const QColor kHover(220, 0, 220);
const QColor kSelection(0, 230, 230);

QImage solid(QSize size, const QColor& color, double dpr = 1)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    image.setDevicePixelRatio(dpr);
    return image;
}

// The photographs at `scale` pixels per point, as the demo hands them over.
Stage stage(double scale)
{
    const auto px = [scale](double w, double h) { return QSize(int(w * scale), int(h * scale)); };
    return Stage{solid(QSize(1280, 800), kBackground), solid(px(100, 30), kChip, scale),
                 solid(px(276, 194), kRest, scale),    solid(px(276, 194), kHover, scale),
                 solid(QSize(1120, 700), kSelection),  kCardRect};
}

// Takes the frames as the recorder would, keeping the holds and the frames asked for.
struct Collector {
    std::set<int> keep;
    std::vector<int> holds;
    std::map<int, QImage> frames;

    FrameSink sink()
    {
        return [this](const Result<QImage>& frame, int hold) -> Result<void> {
            if (!frame)
                return frame.error();
            EXPECT_EQ(frame->size(), QSize(1280, 800));
            if (keep.count(int(holds.size())))
                frames[int(holds.size())] = *frame;
            holds.push_back(hold);
            return {};
        };
    }
};

QColor mix(const QColor& under, const QColor& over, double a)
{
    return QColor::fromRgbF(float(under.redF() * (1 - a) + over.redF() * a),
                            float(under.greenF() * (1 - a) + over.greenF() * a),
                            float(under.blueF() * (1 - a) + over.blueF() * a));
}

void expectColor(const QImage& frame, QPointF p, const QColor& want, int tolerance = 3)
{
    const QColor got = test::pixel(frame, int(p.x()), int(p.y()));
    EXPECT_LE(test::colorDistance(got, want), tolerance)
        << "at " << p.x() << ", " << p.y() << ": " << got.name().toStdString() << " want " << want.name().toStdString();
}

bool isDark(const QColor& c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }

} // namespace

TEST(HeroScript, CurvesAndTablesGiveTheScriptsNumbers)
{
    // The springs start at rest at 0, overshoot 1 once and settle there.
    EXPECT_EQ(arrivalSpring(0), 0);
    EXPECT_EQ(hoverSpring(0), 0);
    EXPECT_NEAR(arrivalSpring(2), 1, 1e-9);

    // Scene 8: the arrival scale and the fade-in.
    const double scales[] = {0.94,   0.9484, 0.9646, 0.9801, 0.9914, 0.9983, 1.0016, 1.0026, 1.0024,
                             1.0017, 1.0010, 1.0005, 1.0001, 0.9999, 0.9999, 0.9999, 0.9999};
    for (int i = 0; i <= 16; ++i)
        EXPECT_NEAR(arrivalScale(i), scales[i], 5e-5) << "scene 8, i = " << i;
    EXPECT_EQ(arrivalScale(0), 0.94);
    for (int i = 1; i <= 16; ++i)
        EXPECT_EQ(arrivalScale(i) <= arrivalScale(7), true) << "the peak is at i = 7, not " << i;
    EXPECT_EQ(arrivalOpacity(0), 0);
    EXPECT_NEAR(arrivalOpacity(1), 1 - std::pow(1 - 1 / 6.0, 3), 1e-12);
    for (int i = 6; i <= 16; ++i)
        EXPECT_EQ(arrivalOpacity(i), 1) << i;

    // Scene 11: the hover scale.
    const double hover[] = {1.0026, 1.0069, 1.0101, 1.0118, 1.0124, 1.0124};
    for (int i = 1; i <= 6; ++i)
        EXPECT_NEAR(hoverScale(i), hover[i - 1], 5e-5) << "scene 11, i = " << i;

    // Scene 13: the hovered look fades out and stays out from i = 10.
    const double fade[] = {0.988, 0.953, 0.893, 0.811, 0.704, 0.574, 0.42, 0.243, 0.041};
    for (int i = 1; i <= 9; ++i)
        EXPECT_NEAR(dragOutHoverOpacity(i), fade[i - 1], 5e-4) << "scene 13, i = " << i;
    for (int i = 10; i <= 26; ++i)
        EXPECT_EQ(dragOutHoverOpacity(i), 0) << i;

    // Scene 4: e = 0, 0.4213, 0.7037, 0.875, 0.963, 0.9954, 1 on the way from (290, 206).
    const double approach[] = {0, 0.4213, 0.7037, 0.875, 0.963, 0.9954, 1};
    for (int i = 0; i <= 6; ++i) {
        EXPECT_NEAR(approachPoint(i).x(), 290 + 70 * approach[i], 70 * 5e-5) << i;
        EXPECT_NEAR(approachPoint(i).y(), 206 + 44 * approach[i], 44 * 5e-5) << i;
    }
    EXPECT_EQ(approachPoint(6), QPointF(360, 250));

    // Scene 5: e(1) ≈ 0.0017, e(17) = 0.5, e(32) ≈ 0.9931 (the poster), e(34) = 1 exactly.
    EXPECT_NEAR(dragPoint(1).x(), 360 + 560 * 0.0017, 0.05);
    EXPECT_EQ(dragPoint(17), QPointF(640, 425));
    EXPECT_NEAR(dragPoint(32).x(), 916.1, 0.05);
    EXPECT_NEAR(dragPoint(32).y(), 597.6, 0.05);
    EXPECT_EQ(dragPoint(34), QPointF(920, 600));

    // The panel scaled about the card's centre; the dismissal's 3 % a side.
    EXPECT_EQ(panelAt(1), QRectF(6, 604, 276, 194));
    const QRectF shrunk = panelAt(0.94);
    EXPECT_NEAR(shrunk.center().x(), 144 + 0.94 * (144 - 144), 1e-9);
    EXPECT_NEAR(shrunk.width(), 276 * 0.94, 1e-9);
    EXPECT_NEAR(shrunk.top(), 696 - 0.94 * 92, 1e-9);
    const QRectF gone = dismissalRect(6);
    EXPECT_NEAR(gone.left(), 6 + 8.28, 1e-9);
    EXPECT_NEAR(gone.top(), 604 + 5.82, 1e-9);
    EXPECT_NEAR(gone.width(), 276 - 16.56, 1e-9);
    EXPECT_NEAR(gone.height(), 194 - 11.64, 1e-9);
    EXPECT_NEAR(dismissalRect(3).left(), 6 + 0.03 * 0.125 * 276, 1e-9);
}

TEST(HeroScript, ScenesAppendTheirFramesAndHolds)
{
    const Stage s = stage(1);
    const QImage snapshot = solid(QSize(1280, 800), Qt::transparent);
    Collector c;
    ASSERT_TRUE(recordOpening(s, c.sink()).ok());
    ASSERT_TRUE(recordApproach(s, snapshot, c.sink()).ok());
    for (int i = 1; i <= kDragSteps; ++i)
        ASSERT_TRUE(c.sink()(dragFrame(s, snapshot, i), 1).ok());
    ASSERT_TRUE(recordRelease(s, snapshot, c.sink()).ok());
    ASSERT_TRUE(recordCardStory(s, c.sink()).ok());

    EXPECT_EQ(int(c.holds.size()), kFrameCount);
    int ticks = 0;
    std::vector<int> stills;
    for (std::size_t i = 0; i < c.holds.size(); ++i) {
        ticks += c.holds[i];
        if (c.holds[i] > 1)
            stills.push_back(int(i) * 100 + c.holds[i]);
    }
    EXPECT_EQ(ticks, kTickCount);
    // Scenes 1, 3, 6, 9, 12 and 17 are the stills, at their places in the movie.
    EXPECT_EQ(
        stills,
        (std::vector<int>{0 * 100 + 12, 9 * 100 + 8, 51 * 100 + 7, 74 * 100 + 10, 96 * 100 + 18, 141 * 100 + 16}));
}

TEST(HeroScript, OpeningAndOverlayFramesLayerInTheirOrder)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const Stage s = stage(scale);
        const QRectF chip = chipRect(s.chip);
        EXPECT_EQ(chip, QRectF((1280 - 100 * scale) / 2, 736, 100 * scale, 30 * scale)) << "pixels taken as points";

        Collector opening{{0, 4, 9}};
        ASSERT_TRUE(recordOpening(s, opening.sink()).ok());
        expectColor(opening.frames[0], chip.center(), kBackground);
        expectColor(opening.frames[4], chip.center(), mix(kBackground, kChip, 4 / 8.0));
        expectColor(opening.frames[9], chip.center(), kChip);

        // A snapshot that is clear where the selection is and white elsewhere stands in for the
        // view's drawing: the window's own 30 % black lies under all of it.
        QImage snapshot = solid(QSize(int(1280 * scale), int(800 * scale)), QColor(255, 255, 255, 128), scale);
        {
            QPainter p(&snapshot);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(QRectF(360, 250, 200, 100), Qt::transparent);
        }
        const Result<QImage> frame = dragFrame(s, snapshot, 17);
        ASSERT_TRUE(frame.ok());
        const QColor dimmed = mix(kBackground, Qt::black, 0.3);
        expectColor(*frame, {400, 300}, dimmed);
        expectColor(*frame, {100, 100}, mix(dimmed, Qt::white, 128 / 255.0));
        expectColor(*frame, chip.center(), kChip);
        // The crosshair centred on the drag point (640, 425): its lower arm 6 points below it,
        // and nothing of it 30 points away.
        EXPECT_GT(test::colorDistance(test::pixel(*frame, 640, 431), mix(dimmed, Qt::white, 128 / 255.0)), 60);
        expectColor(*frame, {670, 455}, mix(dimmed, Qt::white, 128 / 255.0));
    }
}

// The real keycap chip drawn for a 2× screen is 72 rows high: placed from row 736 it would lose
// its last 8 rows off the 800-row stage. The poster (drag step 32) shows it whole: its dark body
// down to its bottom edge, the dimmed page right below it, a few rows above the stage's edge.
TEST(HeroScript, ThePosterShowsTheKeycapChipWholeAtEitherScale)
{
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        Stage s = stage(scale);
        const std::optional<QImage> chip = DemoDraw::captionCard(HeroDemo::keycapText(), scale);
        ASSERT_TRUE(chip);
        s.chip = *chip;
        const QImage snapshot = solid(QSize(int(1280 * scale), int(800 * scale)), Qt::transparent, scale);
        const Result<QImage> poster = dragFrame(s, snapshot, kPosterStep);
        ASSERT_TRUE(poster.ok());

        const QRectF r = chipRect(*chip);
        EXPECT_EQ(r.size(), QSizeF(chip->size())) << "pixels taken as points";
        ASSERT_LE(r.bottom(), 800 - 4);
        const int bottom = int(r.bottom());
        const QColor dimmed = mix(kBackground, Qt::black, 0.3);
        for (const double x : {r.left() + 20, r.center().x(), r.right() - 20}) {
            // The rows above the outline at the bottom edge are the dark body.
            for (int y = bottom - int(6 * scale); y < bottom - int(2 * scale); ++y)
                EXPECT_TRUE(isDark(test::pixel(*poster, int(x), y))) << x << ", " << y;
            expectColor(*poster, {x, bottom + 2.0}, dimmed);
        }
        if (scale == 1) {
            EXPECT_EQ(r.top(), 736) << "where it fits, where the demo places it";
        }
    }
}

TEST(HeroScript, CardStoryShowsTheCardItsHoverTheDragAndTheDrop)
{
    // Scene 7: 0..4, 8: 5..21, 9: 22, 10: 23..37, 11: 38..43, 12: 44, 13: 45..70, 14: 71..74,
    // 15: 75..80, 16: 81..88, 17: 89.
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const Stage s = stage(scale);
        Collector c{{4, 5, 11, 22, 37, 44, 45, 70, 74, 78, 80, 89}};
        ASSERT_TRUE(recordCardStory(s, c.sink()).ok());
        ASSERT_EQ(c.holds.size(), 90u);
        const QPointF card = kCardCentre;
        const QImage background = s.background.convertToFormat(QImage::Format_ARGB32_Premultiplied);

        EXPECT_EQ(c.frames[4], background) << "the keycap's last fade frame shows the page alone";
        EXPECT_EQ(c.frames[5], background) << "the card starts at opacity 0";
        expectColor(c.frames[11], card, kRest);
        expectColor(c.frames[22], card + QPointF(0, -60), kRest);
        // Scene 10 ends with the arrow's tip on the card's centre.
        EXPECT_TRUE(isDark(test::pixel(c.frames[37], int(card.x()) + 2, int(card.y()) + 6)));
        expectColor(c.frames[44], card + QPointF(60, 0), kHover);
        // Scene 13 starts with the hovered look barely faded (0.988 over the resting one) and
        // the drag image over it.
        expectColor(c.frames[45], card, mix(mix(kRest, kHover, 0.988), kSelection, 0.78), 4);
        // Scene 13 ends with the drag image at (860, 160, 240, 160), the hover gone and the
        // shadow under the image's bottom edge.
        const QImage& dropped = c.frames[70];
        expectColor(dropped, {870, 170}, mix(kBackground, kSelection, 0.78));
        expectColor(dropped, card + QPointF(0, -60), kRest);
        const QColor under = test::pixel(dropped, 980, 326);
        EXPECT_LT(under.blue(), kBackground.blue() - 20) << "shadow below the drag image";
        expectColor(dropped, {850, 170}, kBackground, 12);
        // Scene 14 ends with the drag image faded out; scene 15 with the card gone.
        expectColor(c.frames[74], {870, 170}, kBackground);
        expectColor(c.frames[78], card, mix(kBackground, kRest, 1 - std::pow(4 / 6.0, 3)));
        EXPECT_EQ(c.frames[80].copy(0, 560, 320, 240), background.copy(0, 560, 320, 240));
        EXPECT_EQ(c.frames[89], background);
    }
}
