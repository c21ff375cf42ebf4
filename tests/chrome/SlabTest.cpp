// The slab: its sizing, the rim, ring, backdrop and shadow on real pixels in both appearances,
// the shadow sibling that follows it, and clicks that fall through rim and shadow.
#include "chrome/ChromeAppearance.h"
#include "chrome/ChromePassthroughView.h"
#include "chrome/EditorSlabView.h"
#include "chrome/SlabBackdropSource.h"
#include "chrome/SlabShadowView.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;

namespace {

// A host window of one flat colour in which slabs float.
struct Host {
    // With autoFillBackground on, the palette's Window colour fills the host, so every grab starts
    // from one even ground.
    QWidget widget;
    explicit Host(const QColor& colour, QSize size = QSize(320, 220))
    {
        QPalette p = widget.palette();
        p.setColor(QPalette::Window, colour);
        widget.setPalette(p);
        widget.setAutoFillBackground(true);
        widget.resize(size);
    }
    // The widget is shown and grabbed again on every call, so the picture reflects any changes
    // made since the last shot. The rim test relies on this once per appearance.
    QImage shot()
    {
        widget.show();
        test::spin(20);
        return widget.grab().toImage();
    }
};

// A flat-coloured or striped picture under a slab, as the canvas is.
class Picture : public QWidget, public SlabBackdropSource {
public:
    // The same draw serves both painting and the slab's backdrop. Striped means 4-pixel white bars
    // every 8 pixels, so the average is halfway between the colour and white: 127.5 for black.
    Picture(QWidget* parent, QColor colour, bool striped) : QWidget(parent), m_colour(colour), m_striped(striped) {}
    void drawSlabBackdrop(QPainter& p, const QRect&) const override { draw(p); }
    // The count goes up only when a press actually reaches this picture. The click test reads it
    // to see that clicks fell through the shadow.
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        draw(p);
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }

private:
    void draw(QPainter& p) const
    {
        p.fillRect(rect(), m_colour);
        if (m_striped) {
            for (int x = 0; x < width(); x += 8)
                p.fillRect(x, 0, 4, height(), Qt::white);
        }
    }
    QColor m_colour;
    bool m_striped;
};

// This is the standard normal CDF, computed from erfc. It gives how much of a Gaussian-blurred
// straight edge reaches a given distance, measured in sigmas.
double phi(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

// Straight alpha a of colour c over an 8-bit value.
double over(double c, double a, double under) { return c * a + under * (1 - a); }

} // namespace

TEST(Slab, contentSizeAndInsetsGiveTheSlabFrame)
{
    // The slab's size is the content plus left and right insets in width, and top and bottom
    // insets in height. Insets are ordered top, left, bottom, right. For "plain", 100 + 9 + 9 =
    // 118 and 26 + 5 + 5 = 36, with the content placed at (9, 5).
    struct Case {
        const char* name;
        QSizeF content;
        EdgeInsets insets;
        QRect slab; // size only
        QRect contentRect; // within the slab, y down
    };
    const Case cases[] = {
        {"plain", {100, 26}, {5, 9, 5, 9}, QRect(0, 0, 118, 36), QRect(9, 5, 100, 26)},
        {"palette", {30, 383}, {6, 6, 6, 6}, QRect(0, 0, 42, 395), QRect(6, 6, 30, 383)},
        {"style bar", {335, 26}, {5, 9, 5, 9}, QRect(0, 0, 353, 36), QRect(9, 5, 335, 26)},
        {"action bar", {200, 26}, {4, 6, 4, 6}, QRect(0, 0, 212, 34), QRect(6, 4, 200, 26)},
        {"uneven insets keep the content at (left, top)",
         {50, 20},
         {3, 4, 11, 7},
         QRect(0, 0, 61, 34),
         QRect(4, 3, 50, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        EditorSlabView slab(13, false, &host);
        // Until setContentSize is called, the slab has no size at all.
        EXPECT_EQ(slab.size(), QSize(0, 0));
        slab.setContentSize(c.content, c.insets);
        EXPECT_EQ(slab.size(), c.slab.size());
        EXPECT_EQ(slab.content()->geometry(), c.contentRect);
        EXPECT_EQ(slab.backing()->geometry(), c.slab);
        EXPECT_EQ(slab.rimHost()->geometry(), c.slab);
        // The shadow extends 60 pixels past every side. For "plain" that gives (-60, -60, 238,
        // 156).
        EXPECT_EQ(slab.slabShadow()->geometry(), c.slab.adjusted(-60, -60, 60, 60));
    }
}

TEST(Slab, shadowSiblingFollowsFrameStackingVisibilityAndLife)
{
    QWidget host;
    host.resize(400, 300);
    auto* slab = new EditorSlabView(17, false, &host);
    slab->setContentSize({100, 26}, {4, 6, 4, 6});
    slab->move(50, 40);
    SlabShadowView* shadow = slab->slabShadow();
    // The shadow is a sibling in the host, not a child of the slab, and it ignores the mouse.
    // Clicks on it therefore reach whatever lies underneath.
    ASSERT_EQ(shadow->parentWidget(), &host);
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Qt tells a widget of moves made while hidden only when it is shown.
    host.show();
    EXPECT_TRUE(shadow->isVisible());
    EXPECT_EQ(shadow->geometry(), slab->geometry().adjusted(-60, -60, 60, 60));
    slab->move(70, 90);
    // Moving the slab to (70, 90) must carry the shadow along to (10, 30), 120 pixels larger in
    // each dimension.
    EXPECT_EQ(shadow->geometry(), QRect(70 - 60, 90 - 60, slab->width() + 120, slab->height() + 120));
    auto stackedUnder = [&] {
        const QObjectList& kids = host.children();
        // Sibling order is stacking order, so the shadow must sit at the index just before the
        // slab to lie directly beneath it.
        return kids.indexOf(shadow) + 1 == kids.indexOf(slab);
    };
    EXPECT_TRUE(stackedUnder());

    auto* other = new QWidget(&host);
    other->show();
    // A newly shown sibling stacks on top. Raising the slab must lift the shadow with it, keeping
    // the shadow between the new sibling and the slab.
    slab->raise();
    EXPECT_TRUE(stackedUnder());

    slab->hide();
    EXPECT_TRUE(shadow->isHidden());
    slab->show();
    EXPECT_FALSE(shadow->isHidden());

    // Moved into another parent, the shadow goes along.
    QWidget elsewhere;
    slab->setParent(&elsewhere);
    EXPECT_EQ(shadow->parentWidget(), &elsewhere);

    QPointer<SlabShadowView> watch(shadow);
    // Deleting the slab must also delete its shadow, even though the shadow's parent is another
    // widget. The QPointer becomes null when that happens.
    delete slab;
    EXPECT_TRUE(watch.isNull());
}

TEST(Slab, shadowFallsBelowOutsideTheShapeAndNeverInside)
{
    const double grey = 128;
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(a == Appearance::dark ? "dark" : "light");
        Host host(QColor(128, 128, 128));
        auto* slab = new EditorSlabView(10, false, &host.widget);
        ChromeAppearance::force(slab, a);
        slab->setContentSize({200, 40}, {5, 5, 5, 5});
        slab->move(60, 60);
        const QImage img = host.shot();
        const int cx = slab->x() + slab->width() / 2;
        const int bottom = slab->y() + slab->height();
        const bool dark = a == Appearance::dark;

        // Ambient: radius 10 (sigma 5) 3 down, opacity 0.22 / 0.34; contact: radius 3 (sigma 1.5)
        // 1 down, 0.14 / 0.24. Far from the corners the shape's edge is a straight line.
        for (int k : {1, 2, 4, 8}) {
            // Adding 0.5 samples the centre of the k-th row below the bottom edge. For light at k
            // = 1, the ambient share is 0.22 · phi(0.3) ≈ 0.136 and the contact share is 0.14 ·
            // phi(-0.33) ≈ 0.052.
            const double t = k + 0.5;
            const double ambient = (dark ? 0.34 : 0.22) * phi(-(t - 3.0) / 5.0);
            const double contact = (dark ? 0.24 : 0.14) * phi(-(t - 1.0) / 1.5);
            // The two shadow layers darken in turn, so their remaining fractions multiply. For
            // light at k = 1 this gives 128 · 0.864 · 0.948 ≈ 104.9.
            const double expected = grey * (1 - ambient) * (1 - contact);
            SCOPED_TRACE(k);
            EXPECT_NEAR(test::pixel(img, cx, bottom + k).green(), expected, 3.0);
        }
        // Cast downward: the same distance above the slab is lighter.
        EXPECT_GT(test::pixel(img, cx, slab->y() - 3).green(), test::pixel(img, cx, bottom + 2).green() + 4);

        // Inside: the backdrop (the host's grey blurred under the tint at 0.8) and no shadow at all.
        const QColor tint = dark ? QColor(36, 36, 38) : QColor(246, 246, 246);
        const QColor inside = test::pixel(img, cx, bottom - 4);
        // For light, 246 · 0.8 + 128 · 0.2 = 222.4. Any shadow reaching this pixel would pull it
        // below that value.
        EXPECT_NEAR(inside.red(), over(tint.red(), 0.8, grey), 2.0);
        EXPECT_NEAR(inside.blue(), over(tint.blue(), 0.8, grey), 2.0);
    }
}

TEST(Slab, rimIsBrightestAtTheTopAndRingFollowsTheAppearance)
{
    const double grey = 128;
    struct Case {
        Appearance appearance;
        double rimAlpha;
        QColor ring; // straight alpha
        QColor tint;
    };
    const Case cases[] = {
        {Appearance::light, 0.22, QColor(0, 0, 0, 0), QColor(246, 246, 246)},
        {Appearance::dark, 0.38, QColor(255, 255, 255, 0), QColor(36, 36, 38)},
    };
    Host host(QColor(128, 128, 128));
    auto* slab = new EditorSlabView(12, false, &host.widget);
    slab->setContentSize({200, 30}, {5, 5, 5, 5});
    slab->move(40, 50);
    const int H = slab->height();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.appearance == Appearance::dark ? "dark" : "light");
        // Switched in place: the same slab, recoloured.
        QWidget* backing = slab->backing();
        ChromeAppearance::force(slab, c.appearance);
        // Switching the appearance must recolour the existing backing widget in place rather than
        // replacing it.
        EXPECT_EQ(slab->backing(), backing);
        EXPECT_DOUBLE_EQ(slab->rimAlpha(), c.rimAlpha);
        const bool dark = c.appearance == Appearance::dark;
        const QColor ring = *slab->fallbackRingColor();
        EXPECT_EQ(ring.rgb(), dark ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        EXPECT_NEAR(ring.alphaF(), dark ? 0.14 : 0.1, 0.002);
        EXPECT_DOUBLE_EQ(slab->slabShadow()->ambientOpacity(), dark ? 0.34 : 0.22);
        EXPECT_DOUBLE_EQ(slab->slabShadow()->contactOpacity(), dark ? 0.24 : 0.14);

        const QImage img = host.shot();
        const int cx = slab->x() + slab->width() / 2;
        const double face = over(c.tint.green(), 0.8, grey);
        // The ring is composited over the face. For light, the face is 222.4 and the ring is black
        // at 0.1, so ringed = 200.2.
        const double ringed = dark ? over(255, 0.14, face) : over(0, 0.1, face);
        // Top row: ring, then the rim at its brightest (the gradient runs from the top to 70% down).
        const double rimTop = c.rimAlpha * (1 - 0.5 / (0.7 * H));
        // H is 30 + 10 = 40, so for light rimTop = 0.22 · (1 - 0.5 / 28) ≈ 0.216. White at that
        // alpha over 200.2 gives about 212.
        EXPECT_NEAR(test::pixel(img, cx, slab->y()).green(), over(255, rimTop, ringed), 3.0);
        // Bottom row: the rim has faded out; only the ring is left.
        EXPECT_NEAR(test::pixel(img, cx, slab->y() + H - 1).green(), ringed, 3.0);
    }
}

TEST(Slab, ringLiesUnderTheContentInAWindowAndAboveItOverTheDesktop)
{
    for (bool overDesktop : {false, true}) {
        SCOPED_TRACE(overDesktop ? "over the desktop" : "in a window");
        Host host(QColor(128, 128, 128));
        auto* slab = new EditorSlabView(8, overDesktop, &host.widget);
        // Zero insets let the red content reach the slab's top row, where the ring and the rim are
        // drawn.
        slab->setContentSize({160, 30}, {0, 0, 0, 0});
        slab->move(40, 40);
        auto* fill = new QWidget(slab->content());
        fill->setAutoFillBackground(true);
        QPalette p = fill->palette();
        p.setColor(QPalette::Window, QColor(255, 0, 0));
        fill->setPalette(p);
        fill->setGeometry(slab->content()->rect());

        const QImage img = host.shot();
        const QColor top = test::pixel(img, slab->x() + 80, slab->y());
        const double rimTop = 0.22 * (1 - 0.5 / (0.7 * slab->height()));
        // In a window the ring lies under the content, so red stays 255. Over the desktop the
        // black ring at 0.1 darkens it to 229.5. Green is 0 either way, so only the rim adds
        // green.
        const double red = overDesktop ? over(0, 0.1, 255) : 255.0;
        EXPECT_NEAR(top.red(), over(255, rimTop, red), 3.0);
        EXPECT_NEAR(top.green(), over(255, rimTop, 0), 3.0);
    }
}

TEST(Slab, backdropShowsWhatLiesBeneathBlurredUnderTheTint)
{
    Host host(QColor(255, 255, 255), QSize(400, 260));
    auto* flat = new Picture(&host.widget, QColor(200, 40, 40), false);
    flat->setGeometry(0, 0, 200, 260);
    auto* stripes = new Picture(&host.widget, QColor(0, 0, 0), true);
    stripes->setGeometry(200, 0, 200, 260);
    auto* onFlat = new EditorSlabView(10, false, &host.widget);
    onFlat->setContentSize({60, 30}, {5, 5, 5, 5});
    onFlat->move(65, 110);
    auto* onStripes = new EditorSlabView(10, false, &host.widget);
    onStripes->setContentSize({60, 30}, {5, 5, 5, 5});
    onStripes->move(265, 110);

    const QImage img = host.shot();
    const QColor inside = test::pixel(img, onFlat->x() + 35, onFlat->y() + 20);
    // Red is 246 · 0.8 + 200 · 0.2 = 236.8 and green is 196.8 + 8 = 204.8. The flat picture shows
    // through the tint unchanged by blur.
    EXPECT_NEAR(inside.red(), over(246, 0.8, 200), 3.0);
    EXPECT_NEAR(inside.green(), over(246, 0.8, 40), 3.0);

    // Stripes four pixels apart come through as an even grey, not as stripes.
    int lo = 255, hi = 0;
    // The 50 sampled pixels span about six stripe periods. The blur must flatten them to within 3
    // levels around the half-black, half-white mean of 127.5.
    for (int x = onStripes->x() + 10; x < onStripes->x() + 60; ++x) {
        const int g = test::pixel(img, x, onStripes->y() + 20).green();
        lo = std::min(lo, g);
        hi = std::max(hi, g);
    }
    EXPECT_LE(hi - lo, 3);
    EXPECT_NEAR(lo, over(246, 0.8, 127.5), 6.0);
}

TEST(Slab, clicksOnTheRimAndInTheShadowReachWhatIsBeneath)
{
    Host host(QColor(128, 128, 128), QSize(300, 200));
    auto* canvas = new Picture(&host.widget, QColor(90, 90, 90), false);
    // The canvas is created before the slab, so it stacks beneath it and covers the whole host.
    canvas->setGeometry(host.widget.rect());
    auto* slab = new EditorSlabView(10, false, &host.widget);
    slab->setContentSize({120, 30}, {0, 0, 0, 0});
    slab->move(80, 60);
    auto* button = new QPushButton(slab->content());
    button->setGeometry(slab->content()->rect());
    host.widget.show();
    // Waiting until the window is exposed ensures the synthesized clicks are delivered to a window
    // that is actually mapped.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host.widget));
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    // Clicks go to the QWindow, so Qt picks the target widget by position, exactly as it would for
    // real input.
    QWindow* window = host.widget.windowHandle();
    // The top row of the slab is covered by the rim.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(slab->x() + 60, slab->y()));
    // The click on the rim's row landed on the button beneath it, so the rim does not take mouse
    // input.
    EXPECT_EQ(clicks.count(), 1);
    // Just below the slab is covered by its shadow.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(slab->x() + 60, slab->y() + slab->height() + 4));
    EXPECT_EQ(canvas->presses, 1);
}
