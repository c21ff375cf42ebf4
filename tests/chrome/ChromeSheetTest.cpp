// Writes pictures of slabs carrying every kind of chrome button, light and dark, for people to
// look at, and checks the few things a picture makes obvious.
#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeChipButton.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeSwatchButton.h"
#include "chrome/ChromeWidthButton.h"
#include "chrome/EditorSlabView.h"
#include "chrome/SlabBackdropSource.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

// A busy backdrop standing in for the canvas, so the slab's blur and tint show.
class Backdrop : public QWidget, public SlabBackdropSource {
public:
    using QWidget::QWidget;

    // The rectangle asked for is ignored and the whole picture is drawn, so the slab's backdrop
    // always matches what the widget itself paints on screen.
    void drawSlabBackdrop(QPainter& p, const QRect&) const override { draw(p); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        draw(p);
    }

private:
    // The gradient runs corner to corner, from blue at the top left to orange at the bottom right.
    // White stripes start every 40 pixels along the top and each leans 80 pixels right over the
    // full height, so blur and tint have sharp detail to soften.
    void draw(QPainter& p) const
    {
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(40, 120, 200));
        g.setColorAt(1, QColor(230, 170, 60));
        p.fillRect(rect(), g);
        p.setPen(QPen(Qt::white, 3));
        for (int x = 0; x < width(); x += 40)
            p.drawLine(x, 0, x + 80, height());
    }
};

// The enter event is delivered synchronously to the widget alone, so it takes on its hovered look
// without a real pointer or any other widget seeing a hover.
void hover(QWidget* w)
{
    QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QCoreApplication::sendEvent(w, &e);
}

// Two rows are laid out in the slab's content. The first row sits at y 0 and advances x: glyphs,
// undo and redo, then label buttons. The second row sits near y 38 and advances x2: swatches,
// widths, then chips. The content is as wide as the wider row.
EditorSlabView* buildBar(QWidget* host, Appearance appearance, int y)
{
    // The false second argument is the in-window case, as in SlabTest's ring test.
    auto* slab = new EditorSlabView(17, false, host);
    ChromeAppearance::force(slab, appearance);
    QWidget* c = slab->content();
    int x = 0;
    // Only this first glyph is marked, so the sheet shows the selected state once. Each 30-pixel
    // cell steps by 32, leaving 2-pixel gaps.
    auto* selected = new ChromeGlyphButton(QStringLiteral("rectangle"), QStringLiteral("Rectangle (R)"), 13, c);
    selected->setGeometry(x, 0, 30, 30);
    selected->setMarked(true);
    x += 32;
    for (const char* name : {"cursorarrow", "crop", "circle", "arrow.up.right", "line.diagonal", "scribble",
                             "highlighter", "drop", "textformat", "1.circle", "paintpalette"}) {
        auto* b = new ChromeGlyphButton(QLatin1String(name), QLatin1String(name), 13, c);
        b->setGeometry(x, 0, 30, 30);
        // Only one glyph is hovered, so its hovered look sits beside plain ones for comparison.
        if (QLatin1String(name) == QLatin1String("circle"))
            hover(b);
        x += 32;
    }
    for (const char* name : {"arrow.uturn.backward", "arrow.uturn.forward"}) {
        // Undo and redo are 26 pixels placed at y 2, which centres them in the 30-pixel row.
        auto* b = new ChromeGlyphButton(QLatin1String(name), QLatin1String(name), 12, c);
        b->setGeometry(x, 2, 26, 26);
        x += 28;
    }
    x += 6;
    // A label button's width comes from its text and symbol through fitToHeight, so x advances by
    // the measured width plus a 6-pixel gap.
    auto* pin = new ChromeLabelButton(QStringLiteral("Pin"), QStringLiteral("pin"), false, QString(), c);
    pin->fitToHeight(26);
    pin->move(x, 2);
    x += pin->width() + 6;
    auto* copy = new ChromeLabelButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), false, QString(), c);
    copy->fitToHeight(26);
    copy->move(x, 2);
    hover(copy);
    x += copy->width() + 6;
    // Save… alone passes true as the third argument and no symbol.
    auto* save = new ChromeLabelButton(QStringLiteral("Save…"), QString(), true, QString(), c);
    save->fitToHeight(26);
    save->move(x, 2);
    x += save->width() + 6;

    int x2 = 0;
    const QColor swatches[] = {SystemColors::red(),   SystemColors::orange(), SystemColors::yellow(),
                               SystemColors::green(), SystemColors::blue(),   SystemColors::purple(),
                               SystemColors::white(), SystemColors::black()};
    // Eight swatches step by 24 pixels. Only the first one, red, is marked.
    for (int i = 0; i < 8; ++i) {
        auto* s = new ChromeSwatchButton(swatches[i], QString::number(i), c);
        s->setGeometry(x2, 38, 22, 22);
        s->setMarked(i == 0);
        x2 += 24;
    }
    x2 += 8;
    // Each pair supplies the second and third constructor arguments, and its first value also
    // names the button. Only the second pair, {3, 6}, is marked.
    const double widths[][2] = {{2, 4}, {3, 6}, {5, 9}, {8, 12}};
    for (int i = 0; i < 4; ++i) {
        auto* w = new ChromeWidthButton(QString::number(widths[i][0]), widths[i][0], widths[i][1], c);
        w->setGeometry(x2, 37, 24, 24);
        w->setMarked(i == 1);
        x2 += 26;
    }
    x2 += 10;
    for (const char* title : {"Free", "Original", "1:1", "16:9", "4:3", "3:2"}) {
        auto* chip = new ChromeChipButton(QLatin1String(title), QString(), c);
        // A chip is first sized to its title, then widened by 12 and set to 22 tall. "1:1" is
        // marked and "4:3" is hovered.
        chip->sizeToFit();
        chip->resize(chip->width() + 12, 22);
        chip->move(x2, 38);
        chip->setMarked(QLatin1String(title) == QLatin1String("1:1"));
        if (QLatin1String(title) == QLatin1String("4:3"))
            hover(chip);
        x2 += chip->width() + 2;
    }
    // The height 62 covers the second row: width buttons reach 37 + 24 = 61. Insets are top, left,
    // bottom, right, so the slab is 74 tall and 16 wider than its content. Both x and x2 still
    // include the gap added after each row's last item.
    slab->setContentSize(QSizeF(std::max(x, x2), 62), EdgeInsets{6, 8, 6, 8});
    slab->move(24, y);
    return slab;
}

} // namespace

TEST(ChromeSheet, slabsWithEveryButtonKindLightAndDark)
{
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    QWidget host;
    host.resize(760, 230);
    // The backdrop is created before the slabs, so as an earlier sibling it stacks beneath them
    // and fills the whole host.
    auto* backdrop = new Backdrop(&host);
    backdrop->setGeometry(host.rect());
    // The slabs are 74 tall, so placing them at y 24 and y 130 keeps them apart inside the
    // 230-pixel host.
    EditorSlabView* light = buildBar(&host, Appearance::light, 24);
    EditorSlabView* dark = buildBar(&host, Appearance::dark, 130);
    host.show();
    test::spin(50);

    // Grabbing renders the host and all its children, which puts the backdrop, shadows and both
    // slabs into one image.
    const QImage sheet = host.grab().toImage();
    ASSERT_TRUE(sheet.save(test::artifactDir() + QStringLiteral("/chrome-slabs.png")));

    // The light slab's face is pale and the dark one's is dark, whatever lies beneath.
    const QColor lightFace = test::pixel(sheet, light->x() + light->width() - 12, light->y() + light->height() / 2);
    // The sample point is 12 pixels in from the right edge, at mid-height. Mid-height 37, less the
    // top inset 6, is content y 31. That falls between the first row, which ends at 30, and the
    // second, which starts at 37, so it hits the slab's face rather than a button.
    const QColor darkFace = test::pixel(sheet, dark->x() + dark->width() - 12, dark->y() + dark->height() / 2);
    EXPECT_GT(lightFace.lightness(), 190);
    EXPECT_LT(darkFace.lightness(), 80);
}
