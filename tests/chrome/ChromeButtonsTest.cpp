// The five chrome buttons: their looks by state on real pixels, the hover fade, appearance
// switches, sizing, and how they click.
#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeChipButton.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeSwatchButton.h"
#include "chrome/ChromeWidthButton.h"
#include "model/Fonts.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;

namespace {

// A mid grey, so that black tints in light mode and white tints in dark mode both land visibly
// away from it.
const QColor paper(128, 128, 128);

// The button drawn by itself over an opaque grey, as the pixels a person would see on a bar of
// that colour.
QImage renderOverPaper(QWidget* w)
{
    // The paper is filled first, so translucent button pixels blend onto an opaque ground. With
    // DrawChildren alone, no window background is painted over the grey.
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(paper);
    QPainter p(&image);
    w->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    p.end();
    return image;
}

// Straight-alpha colour c composited over the opaque paper.
QColor over(const QColor& c, const QColor& under = paper)
{
    // The standard over blend: each channel is c times a plus under times (1 − a), rounded. For
    // example, black at 217/255 (about 0.851) over 128 gives round(128 × 0.149) = 19.
    const double a = c.alphaF();
    return QColor(static_cast<int>(std::round(c.red() * a + under.red() * (1 - a))),
                  static_cast<int>(std::round(c.green() * a + under.green() * (1 - a))),
                  static_cast<int>(std::round(c.blue() * a + under.blue() * (1 - a))));
}

// Builds a colour with a fractional straight alpha, the form the system's translucent label
// colours take here.
QColor rgba(int r, int g, int b, double a)
{
    QColor c(r, g, b);
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// Equal as the 8-bit colours that reach the screen.
bool same(const QColor& a, const QColor& b) { return a.rgba() == b.rgba(); }

void enter(QWidget* w)
{
    // The local, scene and global positions are all (3, 3), which is inside every button these
    // tests build.
    QEnterEvent e(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QCoreApplication::sendEvent(w, &e);
}

void leave(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(w, &e);
}

// A parent whose appearance the buttons inherit.
struct Bar {
    QWidget widget;
    // Forcing the appearance on the parent lets each button created as its child take it up.
    // Forcing it again later recolours them.
    explicit Bar(Appearance a) { ChromeAppearance::force(&widget, a); }
};

// Raw system colours: label black/white at 0.85, accent blue.
QColor labelColor(Appearance a)
{
    // 217/255 is the 0.85 alpha rounded to 8 bits.
    return a == Appearance::dark ? rgba(255, 255, 255, 217 / 255.0) : rgba(0, 0, 0, 217 / 255.0);
}
QColor labelAt(Appearance a, double alpha)
{
    return a == Appearance::dark ? rgba(255, 255, 255, alpha) : rgba(0, 0, 0, alpha);
}
// The accent is opaque, so composited over the paper it is itself.
QColor accent(Appearance a) { return a == Appearance::dark ? QColor(10, 132, 255) : QColor(0, 122, 255); }

} // namespace

class ChromeButtons : public ::testing::Test {
protected:
    // Set once for the suite so that named symbols such as "pin" resolve from the Adwaita theme.
    // labelFitsItsTitleAndSymbolToAHeight asserts that they do.
    static void SetUpTestSuite() { QIcon::setThemeName(QStringLiteral("Adwaita")); }
};

TEST_F(ChromeButtons, glyphBackgroundAndTintFollowSelectionThenHover)
{
    struct Case {
        const char* name;
        Appearance appearance;
        bool selected;
        bool hovering;
        // Qt::transparent composites to the paper itself, which is what a resting glyph shows.
        QColor background; // straight alpha, composited over the paper
        bool whiteSymbol;
    };
    // The selected cases expect the accent whether or not the pointer is over the button.
    const Case cases[] = {
        {"light rest", Appearance::light, false, false, Qt::transparent, false},
        {"light hover", Appearance::light, false, true, labelAt(Appearance::light, 0.12), false},
        {"light selected", Appearance::light, true, false, accent(Appearance::light), true},
        {"light selected wins over hover", Appearance::light, true, true, accent(Appearance::light), true},
        {"dark rest", Appearance::dark, false, false, Qt::transparent, true},
        {"dark hover", Appearance::dark, false, true, labelAt(Appearance::dark, 0.12), true},
        {"dark selected", Appearance::dark, true, false, accent(Appearance::dark), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar bar(c.appearance);
        // The bar owns the button, so it is freed when the bar leaves scope at the end of each
        // case.
        auto* b = new ChromeGlyphButton(QStringLiteral("rectangle"), QStringLiteral("Rectangle (R)"), 13, &bar.widget);
        b->resize(30, 30);
        b->setMarked(c.selected);
        if (c.hovering) {
            enter(b);
            // Hover fades in, so the test waits until the on-screen colour reaches the target
            // before it samples.
            ASSERT_TRUE(test::waitUntil([&] { return b->presentationBackgroundColor() == b->backgroundColor(); }));
        }
        const QImage img = renderOverPaper(b);
        // Left middle: inside the rounded background, clear of the symbol.
        EXPECT_LE(test::colorDistance(test::pixel(img, 3, 15), over(c.background)), 2);
        EXPECT_EQ(b->toolTip(), QStringLiteral("Rectangle (R)"));

        // The symbol's strongest pixel carries the tint: white, or the label colour.
        const QColor expectedInk =
            c.whiteSymbol && c.selected ? QColor(Qt::white) : over(labelColor(c.appearance), over(c.background));
        // The closest pixel in the inner 18 by 18 square is taken. One pixel near the tint is
        // enough, so antialiased edges of the symbol do not matter.
        int best = 255;
        for (int y = 6; y < 24; ++y)
            for (int x = 6; x < 24; ++x)
                best = std::min(best, test::colorDistance(test::pixel(img, x, y), expectedInk));
        EXPECT_LE(best, 12);
    }
}

TEST_F(ChromeButtons, labelAndChipBackgroundsByState)
{
    const Appearance L = Appearance::light;
    // The accent mixed 12% toward white: red 0 + 0.12 × 255 = 30.6, so 31; green 122 + 0.12 × (255
    // − 122) = 137.96, so 138; blue stays 255.
    const QColor blendedAccent(static_cast<int>(std::round(0 + 0.12 * 255)),
                               static_cast<int>(std::round(122 + 0.12 * 133)), 255);
    struct Case {
        const char* name;
        // Picks which button is built below. It also decides whether `current` is applied, and
        // only chips are marked.
        int kind; // 0 plain label, 1 prominent label, 2 chip
        bool current;
        bool hovering;
        QColor background;
    };
    const Case cases[] = {
        {"plain", 0, false, false, labelAt(L, 0.05)}, {"plain hover", 0, false, true, labelAt(L, 0.12)},
        {"prominent", 1, false, false, accent(L)},    {"prominent hover", 1, false, true, blendedAccent},
        {"chip", 2, false, false, Qt::transparent},   {"chip hover", 2, false, true, labelAt(L, 0.12)},
        {"chip current", 2, true, false, accent(L)},  {"chip current wins over hover", 2, true, true, accent(L)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bar bar(L);
        ChromeButton* b = nullptr;
        if (c.kind < 2) {
            auto* label = new ChromeLabelButton(QStringLiteral("Copy"), QString(), c.kind == 1, QString(), &bar.widget);
            // Sizes the label to 26 rows tall. The sample below is taken at row 2 of that height.
            label->fitToHeight(26);
            b = label;
        } else {
            auto* chip = new ChromeChipButton(QStringLiteral("16:9"), QString(), &bar.widget);
            chip->sizeToFit();
            // Adds 12 to the chip's fitted width and makes it 22 tall.
            chip->resize(chip->width() + 12, 22);
            chip->setMarked(c.current);
            b = chip;
        }
        if (c.hovering) {
            enter(b);
            ASSERT_TRUE(test::waitUntil([&] { return b->presentationBackgroundColor() == b->backgroundColor(); }));
        }
        const QImage img = renderOverPaper(b);
        // Samples row 2 at the horizontal centre, inside the background and above the title text.
        EXPECT_LE(test::colorDistance(test::pixel(img, b->width() / 2, 2), over(c.background)), 2);
    }
}

TEST_F(ChromeButtons, hoverFadesGlyphAndLabelButChangesChipAtOnce)
{
    Bar bar(Appearance::light);
    auto* glyph = new ChromeGlyphButton(QStringLiteral("crop"), QStringLiteral("Crop (C)"), 13, &bar.widget);
    auto* label = new ChromeLabelButton(QStringLiteral("Pin"), QStringLiteral("pin"), false, QString(), &bar.widget);
    auto* chip = new ChromeChipButton(QStringLiteral("Free"), QString(), &bar.widget);
    // Taken before hover, so it is the label's resting colour. The leave at the end returns to
    // label black at 0.05.
    const QColor labelRest = label->presentationBackgroundColor();

    enter(glyph);
    enter(label);
    enter(chip);
    EXPECT_TRUE(glyph->hovering());
    // Glyph and label start their 0.12 s fade from the colour on screen; the chip is already there.
    EXPECT_EQ(glyph->presentationBackgroundColor().alpha(), 0);
    EXPECT_TRUE(same(label->presentationBackgroundColor(), labelRest));
    EXPECT_TRUE(same(chip->presentationBackgroundColor(), labelAt(Appearance::light, 0.12)));

    // 1000 ms is far past the fade. The glyph's fade began together with the label's, so once the
    // label arrives the glyph has too.
    ASSERT_TRUE(test::waitUntil(
        [&] { return same(label->presentationBackgroundColor(), labelAt(Appearance::light, 0.12)); }, 1000));
    EXPECT_TRUE(same(glyph->presentationBackgroundColor(), labelAt(Appearance::light, 0.12)));

    leave(label);
    leave(chip);
    EXPECT_FALSE(label->hovering());
    // The chip's leave is immediate, straight back to transparent, while the label still fades
    // out.
    EXPECT_EQ(chip->presentationBackgroundColor().alpha(), 0);
    ASSERT_TRUE(test::waitUntil(
        [&] { return same(label->presentationBackgroundColor(), labelAt(Appearance::light, 0.05)); }, 1000));
}

TEST_F(ChromeButtons, assigningTheSameStateDoesNotRestyle)
{
    Bar bar(Appearance::light);
    auto* glyph = new ChromeGlyphButton(QStringLiteral("circle"), QStringLiteral("Ellipse (O)"), 13, &bar.widget);
    glyph->setGeometry(150, 0, 30, 30);
    enter(glyph);
    // Sampled right after the enter, so the on-screen colour has not yet reached the hover target.
    ASSERT_FALSE(same(glyph->presentationBackgroundColor(), glyph->backgroundColor())) << "the fade has just begun";
    // An unchanged value must not restyle: a restyle would snap the running fade to its end.
    glyph->setMarked(false);
    EXPECT_FALSE(same(glyph->presentationBackgroundColor(), glyph->backgroundColor()));

    auto* swatch = new ChromeSwatchButton(SystemColors::red(), QStringLiteral("Red"), &bar.widget);
    auto* width = new ChromeWidthButton(QStringLiteral("Thin — 2 pt"), 2, 4, &bar.widget);
    auto* chip = new ChromeChipButton(QStringLiteral("1:1"), QString(), &bar.widget);
    // The bar is sized and shown so the three buttons really paint, and their paints can then be
    // counted.
    bar.widget.resize(200, 40);
    swatch->setGeometry(0, 0, 22, 22);
    width->setGeometry(30, 0, 24, 24);
    chip->setGeometry(60, 0, 40, 22);
    bar.widget.show();
    test::spin(30);

    int paints = 0;
    // An event filter that counts Paint events. It returns false so the buttons still paint
    // normally.
    struct Counter : QObject {
        int* count;
        explicit Counter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter(&paints);
    for (QWidget* w : {static_cast<QWidget*>(swatch), static_cast<QWidget*>(width), static_cast<QWidget*>(chip)})
        w->installEventFilter(&counter);
    // Drains paints still pending from showing the bar, then resets the count so only the
    // setMarked calls below are measured.
    test::spin(50);
    paints = 0;

    swatch->setMarked(false);
    width->setMarked(false);
    chip->setMarked(false);
    test::spin(30);
    // The buttons start unmarked, so marking them false again must not schedule any repaint.
    EXPECT_EQ(paints, 0);

    swatch->setMarked(true);
    width->setMarked(true);
    chip->setMarked(true);
    test::spin(30);
    // A real change repaints each of the three buttons at least once.
    EXPECT_GE(paints, 3);
}

TEST_F(ChromeButtons, swatchDrawsItsCircleAndTheCurrentRing)
{
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        Bar bar(a);
        auto* swatch = new ChromeSwatchButton(SystemColors::green(), QStringLiteral("Green"), &bar.widget);
        swatch->resize(22, 22);
        SCOPED_TRACE(a == Appearance::dark ? "dark" : "light");

        QImage img = renderOverPaper(swatch);
        // The centre of the swatch is its fill, the colour passed to the constructor.
        EXPECT_LE(test::colorDistance(test::pixel(img, 11, 11), SystemColors::green()), 1);
        // Between the circle (4 in) and the bounds, nothing but the paper.
        EXPECT_LE(test::colorDistance(test::pixel(img, 11, 1), paper), 1);
        EXPECT_LE(test::colorDistance(test::pixel(img, 2, 11), paper), 1);
        // The faint ring sits on the circle's edge at 4 in: darker or lighter than the fill by
        // the label colour at 0.25.
        EXPECT_GT(test::colorDistance(test::pixel(img, 11, 4), SystemColors::green()), 10);

        swatch->setMarked(true);
        img = renderOverPaper(swatch);
        // The outer ring, 1 in, stroked 1.5 wide in the label colour at 0.85.
        const QColor ring = over(labelAt(a, 0.85));
        // A wide tolerance because the 1.5-wide stroke is antialiased on a pixel grid. The second
        // check proves that something clearly different from the paper is drawn there.
        EXPECT_LE(test::colorDistance(test::pixel(img, 11, 1), ring), 40);
        EXPECT_GT(test::colorDistance(test::pixel(img, 11, 1), paper), 60);
        EXPECT_LE(test::colorDistance(test::pixel(img, 11, 11), SystemColors::green()), 1);
    }
}

TEST_F(ChromeButtons, widthButtonDotAndCurrentHighlight)
{
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        SCOPED_TRACE(a == Appearance::dark ? "dark" : "light");
        Bar bar(a);
        auto* b = new ChromeWidthButton(QStringLiteral("Heavy — 8 pt"), 8, 12, &bar.widget);
        b->resize(24, 24);
        // value() reports the constructor's first number, 8.
        EXPECT_EQ(b->value(), 8);

        QImage img = renderOverPaper(b);
        // The secondary label colour: white at 140/255 in dark mode, black at 128/255 in light
        // mode.
        const QColor secondary = a == Appearance::dark ? rgba(255, 255, 255, 140 / 255.0) : rgba(0, 0, 0, 128 / 255.0);
        EXPECT_LE(test::colorDistance(test::pixel(img, 12, 12), over(secondary)), 2);
        // The dot is 12 across: 5 from the centre is inside, 7 is outside.
        EXPECT_LE(test::colorDistance(test::pixel(img, 12 + 4, 12), over(secondary)), 2);
        EXPECT_LE(test::colorDistance(test::pixel(img, 12 + 7, 12), paper), 1);
        // Column 3 lies outside the dot, so before marking it shows only the paper.
        EXPECT_LE(test::colorDistance(test::pixel(img, 3, 12), paper), 1);

        b->setMarked(true);
        img = renderOverPaper(b);
        const QColor highlight = over(labelAt(a, 0.12));
        // Once marked, column 3 shows the highlight, and the dot's centre turns to the label
        // colour at 0.85 over that highlight.
        EXPECT_LE(test::colorDistance(test::pixel(img, 3, 12), highlight), 2);
        EXPECT_LE(test::colorDistance(test::pixel(img, 12, 12), over(labelColor(a), highlight)), 2);
        // The highlight is the bounds inset by 1: the outermost column stays paper.
        EXPECT_LE(test::colorDistance(test::pixel(img, 0, 12), paper), 1);
    }
}

TEST_F(ChromeButtons, switchingAppearanceRecoloursAtOnce)
{
    Bar bar(Appearance::light);
    auto* glyph = new ChromeGlyphButton(QStringLiteral("drop"), QStringLiteral("Blur (B)"), 13, &bar.widget);
    auto* label = new ChromeLabelButton(QStringLiteral("Apply"), QString(), true, QString(), &bar.widget);
    auto* chip = new ChromeChipButton(QStringLiteral("3:2"), QString(), &bar.widget);
    // Puts the chip in its current state, so its expected colour below is the accent.
    chip->setMarked(true);
    enter(glyph);
    // The glyph's hover fade is allowed to finish, so the switch below is tested from a settled
    // hover.
    ASSERT_TRUE(test::waitUntil([&] { return glyph->presentationBackgroundColor() == glyph->backgroundColor(); }));

    // All of the expectations below are checked with no waiting, so a fade on this switch would
    // make them fail.
    ChromeAppearance::force(&bar.widget, Appearance::dark);
    EXPECT_EQ(glyph->appearance(), Appearance::dark);
    // No fade: the colours on screen are the dark ones right away.
    EXPECT_TRUE(same(glyph->presentationBackgroundColor(), labelAt(Appearance::dark, 0.12)));
    EXPECT_TRUE(same(glyph->symbolTint(), labelColor(Appearance::dark)));
    EXPECT_TRUE(same(label->presentationBackgroundColor(), accent(Appearance::dark)));
    EXPECT_TRUE(same(chip->presentationBackgroundColor(), accent(Appearance::dark)));

    // A view forced on its own keeps its appearance while its neighbours follow their parent.
    ChromeAppearance::force(chip, Appearance::light);
    // The parent is forced again after the chip was forced light on its own. The chip still shows
    // the light accent.
    ChromeAppearance::force(&bar.widget, Appearance::dark);
    EXPECT_TRUE(same(chip->presentationBackgroundColor(), accent(Appearance::light)));
}

TEST_F(ChromeButtons, labelFitsItsTitleAndSymbolToAHeight)
{
    Bar bar(Appearance::light);
    auto* save = new ChromeLabelButton(QStringLiteral("Save…"), QString(), true, QStringLiteral("Save as PNG or JPEG"),
                                       &bar.widget);
    auto* pin = new ChromeLabelButton(QStringLiteral("Pin"), QStringLiteral("pin"), false, QString(), &bar.widget);
    auto* pinLonger =
        new ChromeLabelButton(QStringLiteral("Pinned image"), QStringLiteral("pin"), false, QString(), &bar.widget);
    ASSERT_TRUE(pin->hasSymbol()) << "the pin symbol should come from the icon theme";

    // Read before fitToHeight, as the title's own size, the base that the expected widths are
    // built from.
    const int saveFitted = save->fittedSize().width();
    const int pinFitted = pin->fittedSize().width();
    save->fitToHeight(26);
    pin->fitToHeight(26);
    pinLonger->fitToHeight(26);
    // Without a symbol the width is the fitted width plus 22. With one, the symbol's width and a
    // gap of 6 are added, rounded.
    EXPECT_EQ(save->size(), QSize(saveFitted + 22, 26));
    EXPECT_EQ(pin->width(), static_cast<int>(std::round(pinFitted + 22 + pin->symbolWidth() + 6)));
    // The corner radius is half the height: 26 gives 13, and 22 gives 11 further down.
    EXPECT_EQ(save->cornerRadius(), 13);
    EXPECT_EQ(save->toolTip(), QStringLiteral("Save as PNG or JPEG"));

    // The width follows the title: a longer title widens it by the extra advance.
    const QFontMetricsF metrics(Fonts::system(12, QFont::Medium, pin));
    // The difference in advance between the two titles, in the 12 point medium system font the
    // label uses.
    const double extra =
        metrics.horizontalAdvance(QStringLiteral("Pinned image")) - metrics.horizontalAdvance(QStringLiteral("Pin"));
    // 1.5 of slack allows for each width being rounded to whole pixels.
    EXPECT_NEAR(pinLonger->width() - pin->width(), extra, 1.5);

    // A name the symbol table does not know leaves the label without a symbol.
    auto* plain =
        new ChromeLabelButton(QStringLiteral("Pin"), QStringLiteral("no.such.symbol"), false, QString(), &bar.widget);
    plain->fitToHeight(22);
    EXPECT_FALSE(plain->hasSymbol());
    EXPECT_EQ(plain->width(), plain->fittedSize().width() + 22);
    EXPECT_EQ(plain->cornerRadius(), 11);
}

TEST_F(ChromeButtons, glyphWithAnUnknownSymbolDrawsOnlyItsBackground)
{
    Bar bar(Appearance::light);
    // An unknown symbol name. The button is marked so there is an accent background to check.
    auto* b = new ChromeGlyphButton(QStringLiteral("no.such.symbol"), QStringLiteral("?"), 13, &bar.widget);
    b->resize(30, 30);
    b->setMarked(true);
    EXPECT_FALSE(b->hasSymbol());
    const QImage img = renderOverPaper(b);
    // Every third pixel from 4 to 25 on both axes must be the accent within 1, so no symbol or
    // fallback is drawn over the background.
    for (int y = 4; y < 26; y += 3)
        for (int x = 4; x < 26; x += 3)
            EXPECT_LE(test::colorDistance(test::pixel(img, x, y), accent(Appearance::light)), 1);
}

TEST_F(ChromeButtons, clicksActWithoutTakingFocusAndDisabledButtonsStayQuiet)
{
    // A window whose line edit holds focus, so the test can show that clicking the buttons leaves
    // focus there.
    QWidget window;
    window.resize(200, 60);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(0, 30, 200, 30);
    auto* glyph = new ChromeGlyphButton(QStringLiteral("crop"), QStringLiteral("Crop (C)"), 13, &window);
    glyph->setGeometry(0, 0, 30, 30);
    auto* chip = new ChromeChipButton(QStringLiteral("1:1"), QString(), &window);
    chip->setGeometry(40, 0, 40, 22);
    auto* width = new ChromeWidthButton(QStringLiteral("Thin — 2 pt"), 2, 4, &window);
    width->setGeometry(90, 0, 24, 24);
    window.show();
    edit->setFocus();
    test::spin(20);

    QSignalSpy glyphClicks(glyph, &QAbstractButton::clicked);
    QSignalSpy chipClicks(chip, &QAbstractButton::clicked);
    QSignalSpy widthClicks(width, &QAbstractButton::clicked);
    // QTest::mouseClick presses and releases at the centre of each widget.
    QTest::mouseClick(glyph, Qt::LeftButton);
    QTest::mouseClick(chip, Qt::LeftButton);
    QTest::mouseClick(width, Qt::LeftButton);
    EXPECT_EQ(glyphClicks.count(), 1);
    EXPECT_EQ(chipClicks.count(), 1);
    EXPECT_EQ(widthClicks.count(), 1);
    EXPECT_EQ(window.focusWidget(), edit) << "a chrome button must leave focus where it was";

    // A disabled button must not emit clicked, so the count stays at 1.
    glyph->setEnabled(false);
    QTest::mouseClick(glyph, Qt::LeftButton);
    EXPECT_EQ(glyphClicks.count(), 1);
}
