// The reading pane of an e-mail client with a supplier's quote: header with avatar, three body
// lines, a four-row price table, totals and a sign-off. Everything is placed from the top; only
// the date and the table follow the width.
#include "proofs/DemoScene.h"
#include "proofs/SceneText.h"

#include <QPainter>

#include <array>

namespace zandrel::proofs::DemoScene {

void emailWindow(QPainter& painter, QSizeF size)
{
    // Ink is used for the subject, the sender name, item names, the row totals and the grand
    // total. Secondary is used for the table labels, the quantities, the unit prices and the
    // sign-off. Tertiary is used only for the header's address, recipient and date.
    const QColor ink = rgb(28, 31, 38);
    const QColor secondary = rgb(93, 100, 111);
    const QColor tertiary = rgb(141, 148, 159);
    const QColor body = rgb(51, 56, 63);
    const QColor white = rgb(255, 255, 255);
    // Only the date's x, the table width and the column positions depend on W. H is used only for
    // the white background, so every other position is a fixed number of points from the top-left
    // and does not move when the size changes.
    const double W = size.width();
    const double H = size.height();

    fillRect(painter, white, {0, 0, W, H}, 0);
    // The header band is 108 points tall. A 1-point rule at y 108 separates it from the body,
    // which starts at y 134.
    fillRect(painter, rgb(250, 250, 251), {0, 0, W, 108}, 0);
    painter.fillRect(QRectF(0, 108, W, 1), rgb(230, 232, 235));

    drawText(painter, QStringLiteral("Hardware refresh \u2014 quote Q-2214"), systemFont(painter, 17, QFont::DemiBold),
             ink, {32, 18});
    // The avatar circle is centred at (44, 74) with radius 14, so it spans x 30 to 58. The
    // initials start at x 36 inside it, and the sender's name starts at x 68, 10 points clear of
    // the circle's edge.
    fillCircle(painter, rgb(74, 114, 184), {44, 74}, 14);
    drawText(painter, QStringLiteral("MO"), systemFont(painter, 11, QFont::DemiBold), white, {36, 66});
    drawText(painter, QStringLiteral("Mara Okafor"), systemFont(painter, 13, QFont::DemiBold), ink, {68, 58});
    const QFont small = systemFont(painter, 12, QFont::Normal);
    drawText(painter, QStringLiteral("<mara.okafor@vendors.example>"), small, tertiary, {156, 59});
    drawText(painter, QStringLiteral("To: purchasing"), small, tertiary, {68, 78});
    // The date is anchored 140 points from the right edge, so a 900-point pane puts it at x 760.
    drawText(painter, QStringLiteral("Thu 4 Sep, 16:42"), small, tertiary, {W - 140, 58});

    const QFont bodyFont = systemFont(painter, 13.5, QFont::Normal);
    const std::array<QString, 3> lines{
        QStringLiteral("Hi \u2014 quote for the studio refresh below. Prices hold until the 19th;"),
        QStringLiteral("the monitor arms ship from the Utrecht warehouse, everything else"),
        QStringLiteral("is next-day."),
    };
    // The body lines are 22 points apart from y 134, so their tops fall at 134, 156 and 178.
    for (std::size_t i = 0; i < lines.size(); ++i)
        drawText(painter, lines[i], bodyFont, body, {32, 134 + 22.0 * static_cast<double>(i)});

    // T is the table width, leaving a 32-point margin on each side. The column starts are
    // fractions of T. At W 900, T is 836, and Qty, Unit and Total start at about 500.2, 600.5 and
    // 734.2.
    const double T = W - 64;
    const double cQ = 32 + 0.56 * T;
    const double cU = 32 + 0.68 * T;
    const double cT = 32 + 0.84 * T;
    // The 30-point label band runs from y 210 to 240, with its labels 6 points below its top.
    fillRect(painter, rgb(244, 245, 247), {32, 210, T, 30}, 0);
    const QFont labelFont = systemFont(painter, 11.5, QFont::DemiBold);
    drawText(painter, QStringLiteral("Item"), labelFont, secondary, {44, 216});
    drawText(painter, QStringLiteral("Qty"), labelFont, secondary, {cQ, 216});
    drawText(painter, QStringLiteral("Unit"), labelFont, secondary, {cU, 216});
    drawText(painter, QStringLiteral("Total"), labelFont, secondary, {cT, 216});

    const std::array<std::array<QString, 4>, 4> rows{{
        {QStringLiteral("Mac mini \u2014 M4 Pro, 48 GB"), QStringLiteral("2"), QStringLiteral("\u20ac2,449.00"),
         QStringLiteral("\u20ac4,898.00")},
        {QStringLiteral("Studio Display \u2014 standard glass"), QStringLiteral("2"), QStringLiteral("\u20ac1,779.00"),
         QStringLiteral("\u20ac3,558.00")},
        {QStringLiteral("Monitor arm, dual (Utrecht stock)"), QStringLiteral("1"), QStringLiteral("\u20ac289.00"),
         QStringLiteral("\u20ac289.00")},
        {QStringLiteral("USB-C dock, 11-port"), QStringLiteral("2"), QStringLiteral("\u20ac215.00"),
         QStringLiteral("\u20ac430.00")},
    }};
    const QFont itemFont = systemFont(painter, 13, QFont::Normal);
    const QFont figureFont = monoFont(painter, 13);
    const QColor rowRule = rgb(237, 238, 241);
    // The rows are 30 points apart from y 252, giving tops of 252, 282, 312 and 342. Each row's
    // 1-point rule lies 22 points below its top, so the last rule sits at 364, just above the
    // subtotal at 376.
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double top = 252 + 30.0 * static_cast<double>(r);
        drawText(painter, rows[r][0], itemFont, ink, {44, top});
        drawText(painter, rows[r][1], figureFont, secondary, {cQ, top});
        drawText(painter, rows[r][2], figureFont, secondary, {cU, top});
        drawText(painter, rows[r][3], figureFont, ink, {cT, top});
        painter.fillRect(QRectF(32, top + 22, T, 1), rowRule);
    }

    // The subtotal, VAT and total are fixed strings, not sums of the rows. They sit in the Unit
    // and Total columns, so they move with the width exactly as those columns do.
    drawText(painter, QStringLiteral("Subtotal"), itemFont, secondary, {cU, 376});
    drawText(painter, QStringLiteral("\u20ac9,175.00"), figureFont, secondary, {cT, 376});
    drawText(painter, QStringLiteral("VAT 21 %"), itemFont, secondary, {cU, 402});
    drawText(painter, QStringLiteral("\u20ac1,926.75"), figureFont, secondary, {cT, 402});
    // The rule spans from the Unit column to the right margin, a width of (W − 32) − cU.
    painter.fillRect(QRectF(cU, 422, (W - 32) - cU, 1), rgb(217, 220, 224));
    drawText(painter, QStringLiteral("Total"), systemFont(painter, 14, QFont::DemiBold), ink, {cU, 430});
    drawText(painter, QStringLiteral("\u20ac11,101.75"), monoFont(painter, 14, QFont::DemiBold), ink, {cT, 430});

    drawText(painter, QStringLiteral("\u2014 Mara"), bodyFont, secondary, {32, 470});
}

} // namespace zandrel::proofs::DemoScene
