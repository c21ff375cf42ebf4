// The operations dashboard of a fictional web service: top bar, four metrics, a 24-hour
// requests chart with a spike, recent deploys and a footer with a live signing key. Proofs place
// annotations at fixed positions over it, so every position here is part of the picture's
// contract.
#include "proofs/DemoScene.h"
#include "proofs/SceneText.h"

#include <QPainter>

#include <array>

namespace zandrel::proofs::DemoScene {

namespace {

// Dashboard colours. Metric and Deploy rows name one of these members through a pointer-to-member,
// so the row tables need no Palette instance. accentWash is the accent with a fourth argument of
// 0.1 and fills the area under the api line.
struct Palette {
    QColor page = rgb(251, 251, 252);
    QColor topBar = rgb(255, 255, 255);
    QColor ink = rgb(27, 30, 36);
    QColor secondary = rgb(97, 104, 115);
    QColor tertiary = rgb(144, 150, 160);
    QColor hairline = rgb(230, 232, 235);
    QColor grid = rgb(237, 238, 241);
    QColor accent = rgb(10, 99, 205);
    QColor accentWash = rgb(10, 99, 205, 0.1);
    QColor green = rgb(46, 158, 79);
    QColor red = rgb(194, 71, 71);
    QColor grey = rgb(138, 144, 153);
    QColor amber = rgb(176, 122, 24);
    QColor pill = rgb(233, 245, 236);
    QColor pillText = rgb(30, 122, 60);
    QColor avatar = rgb(216, 220, 225);
    QColor avatarText = rgb(85, 92, 102);
    QColor worker = rgb(169, 178, 189);
};

// `color` points at a Palette member and is resolved with `c.*` at draw time. That colour is used
// for the delta line.
struct Metric {
    QString label;
    QString value;
    QString delta;
    QColor Palette::*color;
};

// `color` selects the Palette member used for both the status dot and the status text.
struct Deploy {
    QString service;
    QString version;
    QString by;
    QString duration;
    QString when;
    QString status;
    QColor Palette::*color;
};

// There are 25 samples, so sparklinePath spreads them over 24 intervals, one per hour from 00:00
// at the left edge to 24:00 at the right. The 0.88 at index 14 is the spike at 14:00. A value is a
// fraction of the plot height, and the axis runs 0 to 120k, so 0.88 reads as about 105.6k.
const QList<double> kApi{0.30, 0.28, 0.26, 0.27, 0.24, 0.22, 0.24, 0.28, 0.36, 0.44, 0.49, 0.52, 0.55,
                         0.53, 0.88, 0.61, 0.52, 0.55, 0.58, 0.52, 0.47, 0.42, 0.38, 0.34, 0.32};
// Also 25 samples on the same hourly grid as kApi. The worker line peaks at 0.31 at index 14, the
// same hour as the api spike, about 37k on the axis.
const QList<double> kWorker{0.16, 0.15, 0.17, 0.14, 0.13, 0.14, 0.15, 0.18, 0.22, 0.25, 0.24, 0.27, 0.28,
                            0.27, 0.31, 0.28, 0.26, 0.27, 0.25, 0.24, 0.22, 0.20, 0.18, 0.17, 0.16};

// The bar is 54 points tall, with its hairline at y 54. The tabs follow the brand at its measured
// width plus 38. Each tab advances x by the width drawText returns plus 26, so tab positions
// follow the fonts.
void drawTopBar(QPainter& painter, const Palette& c, double W)
{
    fillRect(painter, c.topBar, {0, 0, W, 54}, 0);
    painter.fillRect(QRectF(0, 54, W, 1), c.hairline);

    const QString brand = QStringLiteral("Relay");
    const QFont brandFont = systemFont(painter, 15.5, QFont::Bold);
    drawText(painter, brand, brandFont, c.ink, {28, 17});

    double x = 28 + textWidth(painter, brand, brandFont) + 38;
    const std::array<std::pair<QString, bool>, 4> tabs{{{QStringLiteral("Overview"), true},
                                                        {QStringLiteral("Services"), false},
                                                        {QStringLiteral("Deploys"), false},
                                                        {QStringLiteral("Alerts"), false}}};
    for (const auto& [title, selected] : tabs) {
        const QFont font = systemFont(painter, 13, selected ? QFont::DemiBold : QFont::Normal);
        const double width = drawText(painter, title, font, selected ? c.ink : c.secondary, {x, 19});
        // The underline ends where the hairline begins.
        if (selected)
            fillRect(painter, c.accent, {x, 51, width, 3}, 0);
        x += width + 26;
    }

    // The pill ends at W − 128, clear of "Last 24 h" at W − 112. Its radius of 13 is half its
    // 26-point height, so both ends are semicircles. The dot and the label sit 15 and 26 points in
    // from its left edge.
    const QRectF pill(W - 236, 14, 108, 26);
    fillRect(painter, c.pill, pill, 13);
    fillCircle(painter, c.green, {pill.left() + 15, pill.center().y()}, 3.5);
    drawText(painter, QStringLiteral("production"), systemFont(painter, 12, QFont::Medium), c.pillText,
             {pill.left() + 26, pill.top() + 5.5});

    drawText(painter, QStringLiteral("Last 24 h"), systemFont(painter, 12.5, QFont::Normal), c.secondary,
             {W - 112, 19});

    // The avatar circle spans y 15 to 39 inside the 54-point bar. Its initials are placed by their
    // top-left corner 8 points left and 7 up from the centre.
    fillCircle(painter, c.avatar, {W - 30, 27}, 12);
    drawText(painter, QStringLiteral("ev"), systemFont(painter, 10.5, QFont::DemiBold), c.avatarText, {W - 38, 20});
}

// Four equal columns share the width between 28-point margins. For example, W = 1000 gives a
// column of 236 and column starts at x 28, 264, 500 and 736. A 64-point separator sits 20 points
// left of every column but the first.
void drawMetrics(QPainter& painter, const Palette& c, double W)
{
    const std::array<Metric, 4> metrics{{
        {QStringLiteral("REQUESTS"), QStringLiteral("1.42 M"), QStringLiteral("+2.1% vs yesterday"), &Palette::green},
        {QStringLiteral("P95 LATENCY"), QStringLiteral("184 ms"), QStringLiteral("+31 ms since 14:00"), &Palette::red},
        {QStringLiteral("ERROR RATE"), QStringLiteral("0.31 %"), QStringLiteral("36 of 11,847 req/min"),
         &Palette::grey},
        {QStringLiteral("NODES"), QStringLiteral("23 / 24"), QStringLiteral("fra-7 draining"), &Palette::amber},
    }};
    const QFont labelFont = monoFont(painter, 10.5, QFont::DemiBold);
    // Only this copy, with 0.5 point of extra letter spacing, is used to draw the labels.
    // labelFont serves as its base.
    QFont kerned = labelFont;
    kerned.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const QFont valueFont = systemFont(painter, 26, QFont::DemiBold);
    const QFont deltaFont = systemFont(painter, 11.5, QFont::Normal);
    const double column = (W - 56) / 4;
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const double x = 28 + static_cast<double>(i) * column;
        if (i >= 1)
            fillRect(painter, c.hairline, {x - 20, 82, 1, 64}, 0);
        drawText(painter, metrics[i].label, kerned, c.tertiary, {x, 78});
        drawText(painter, metrics[i].value, valueFont, c.ink, {x, 98});
        drawText(painter, metrics[i].delta, deltaFont, c.*metrics[i].color, {x, 134});
    }
}

// The chart box is 268 points tall under 28-point side margins. The plot inside it leaves 46
// points on the left for axis labels, 36 on top for the title and legend, 8 on the right, and 28
// below for the hour labels (64 = 36 + 28).
void drawChart(QPainter& painter, const Palette& c, double W)
{
    const QRectF chart(28, 186, W - 56, 268);
    drawText(painter, QStringLiteral("Requests per minute"), systemFont(painter, 14, QFont::DemiBold), c.ink,
             chart.topLeft());

    const QFont legendFont = systemFont(painter, 12, QFont::Normal);
    fillCircle(painter, c.accent, {chart.right() - 150, chart.top() + 9}, 4);
    drawText(painter, QStringLiteral("api"), legendFont, c.secondary, {chart.right() - 140, chart.top() + 1});
    fillCircle(painter, c.worker, {chart.right() - 92, chart.top() + 9}, 4);
    drawText(painter, QStringLiteral("worker"), legendFont, c.secondary, {chart.right() - 82, chart.top() + 1});

    const QRectF plot(chart.left() + 46, chart.top() + 36, chart.width() - 54, chart.height() - 64);
    const QFont axisFont = monoFont(painter, 10.5);
    const std::array<QString, 4> values{QStringLiteral("120k"), QStringLiteral("80k"), QStringLiteral("40k"),
                                        QStringLiteral("0")};
    for (int i = 0; i < 4; ++i) {
        // The four grid lines sit at thirds of the plot, top to bottom, labelled 120k down to 0.
        // Each label starts at the chart's left edge, in the 46-point gutter, and 7 points above
        // its line.
        const double y = plot.top() + plot.height() * i / 3;
        fillRect(painter, c.grid, {plot.left(), y, plot.width(), 1}, 0);
        drawText(painter, values[static_cast<std::size_t>(i)], axisFont, c.tertiary, {chart.left(), y - 7});
    }
    for (int j = 0; j <= 6; ++j) {
        // Seven zero-padded labels, 00:00 through 24:00, one every four hours. Each starts 16
        // points left of its gridline position.
        const QString hour = QStringLiteral("%1:00").arg(4 * j, 2, 10, QLatin1Char('0'));
        drawText(painter, hour, axisFont, c.tertiary, {plot.left() + plot.width() * j / 6 - 16, plot.bottom() + 10});
    }

    const QPainterPath api = sparklinePath(kApi, plot);
    // The fill area is the api polyline closed along the plot's bottom edge, right corner then
    // left corner. This relies on the line running from the left edge to the right edge, which
    // holds for more than one value.
    QPainterPath area = api;
    area.lineTo(plot.right(), plot.bottom());
    area.lineTo(plot.left(), plot.bottom());
    area.closeSubpath();
    // Pen and brush changes stay between save and restore, so later sections keep the painter's
    // previous state. NoBrush makes drawPath stroke only; otherwise the open polylines would also
    // be filled with whatever brush was current.
    painter.save();
    painter.fillPath(area, c.accentWash);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(c.accent, 2, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    painter.drawPath(api);
    painter.setPen(QPen(c.worker, 1.5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(sparklinePath(kWorker, plot));
    painter.restore();
}

// Column positions are fixed x values from 28 to 878 and do not scale with W; only the row rules
// stretch to W − 56. Rows start at y 550, 38 points apart, each with a rule 9 points above its
// top.
void drawDeploys(QPainter& painter, const Palette& c, double W)
{
    drawText(painter, QStringLiteral("Recent deploys"), systemFont(painter, 14, QFont::DemiBold), c.ink, {28, 492});

    QFont titleFont = monoFont(painter, 10, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const std::array<std::pair<QString, double>, 6> columns{{{QStringLiteral("SERVICE"), 28},
                                                             {QStringLiteral("VERSION"), 208},
                                                             {QStringLiteral("BY"), 388},
                                                             {QStringLiteral("DURATION"), 566},
                                                             {QStringLiteral("WHEN"), 716},
                                                             {QStringLiteral("STATUS"), 878}}};
    for (const auto& [title, x] : columns)
        drawText(painter, title, titleFont, c.tertiary, {x, 524});

    const std::array<Deploy, 5> deploys{{
        {QStringLiteral("billing-api"), QStringLiteral("v2026.9.4"), QStringLiteral("J. Lindqvist"),
         QStringLiteral("3 m 41 s"), QStringLiteral("09:12"), QStringLiteral("deployed"), &Palette::green},
        {QStringLiteral("worker"), QStringLiteral("v0.51.2"), QStringLiteral("ci@main"), QStringLiteral("4 m 05 s"),
         QStringLiteral("14:18"), QStringLiteral("rolled back"), &Palette::red},
        {QStringLiteral("auth"), QStringLiteral("v1.88.0"), QStringLiteral("A. Moreau"), QStringLiteral("2 m 58 s"),
         QStringLiteral("yesterday"), QStringLiteral("deployed"), &Palette::green},
        {QStringLiteral("search"), QStringLiteral("v3.2.1"), QStringLiteral("R. Takahashi"), QStringLiteral("6 m 12 s"),
         QStringLiteral("yesterday"), QStringLiteral("deployed"), &Palette::green},
        {QStringLiteral("webhooks"), QStringLiteral("v0.9.14"), QStringLiteral("J. Lindqvist"),
         QStringLiteral("1 m 47 s"), QStringLiteral("Tuesday"), QStringLiteral("deployed"), &Palette::green},
    }};
    const QFont serviceFont = systemFont(painter, 12.5, QFont::Medium);
    const QFont textFont = systemFont(painter, 12.5, QFont::Normal);
    const QFont figureFont = monoFont(painter, 12);
    for (std::size_t r = 0; r < deploys.size(); ++r) {
        const Deploy& d = deploys[r];
        const double top = 550 + 38.0 * static_cast<double>(r);
        painter.fillRect(QRectF(28, top - 9, W - 56, 1), c.grid);
        drawText(painter, d.service, serviceFont, c.ink, {28, top});
        drawText(painter, d.version, figureFont, c.secondary, {208, top});
        drawText(painter, d.by, textFont, c.secondary, {388, top});
        drawText(painter, d.duration, figureFont, c.secondary, {566, top});
        drawText(painter, d.when, textFont, c.secondary, {716, top});
        // The dot sits 5 points right of the STATUS column's x at mid-text height, and the status
        // text follows at 894. Both use the row's colour member.
        fillCircle(painter, c.*d.color, {883, top + 8}, 3.5);
        drawText(painter, d.status, textFont, c.*d.color, {894, top});
    }
}

// Everything is placed from the bottom edge: the hairline sits 46 points above it and the text 34
// above it. The key value is fixed display text starting at x 168. The rotation note is anchored
// at W − 138.
void drawFooter(QPainter& painter, const Palette& c, double W, double H)
{
    painter.fillRect(QRectF(28, H - 46, W - 56, 1), c.hairline);
    const double top = H - 34;
    const QFont font = systemFont(painter, 11.5, QFont::Normal);
    drawText(painter, QStringLiteral("webhook signing key"), font, c.tertiary, {28, top});
    drawText(painter, QStringLiteral("xk_demo_5a27e0b6c19d38af42e3\u20261c9b"), monoFont(painter, 11.5), c.secondary,
             {168, top});
    drawText(painter, QStringLiteral("rotate by 12 Sep"), font, c.tertiary, {W - 138, top});
}

} // namespace

// The page fill must come first, because every section paints over it. The sections are then drawn
// top to bottom into separate bands.
void dashboard(QPainter& painter, QSizeF size)
{
    const Palette c;
    const double W = size.width();
    const double H = size.height();
    fillRect(painter, c.page, {0, 0, W, H}, 0);
    drawTopBar(painter, c, W);
    drawMetrics(painter, c, W);
    drawChart(painter, c, W);
    drawDeploys(painter, c, W);
    drawFooter(painter, c, W, H);
}

} // namespace zandrel::proofs::DemoScene
