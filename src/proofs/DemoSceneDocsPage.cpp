// The documentation web page: a light browser-like window with toolbar and address field, a
// navigation sidebar and an article on a configuration file with a code block and a table.
#include "model/SoftShadow.h"
#include "proofs/DemoScene.h"
#include "proofs/SceneText.h"

#include <QPainter>
#include <QPainterPath>

#include <array>
#include <tuple>

namespace zandrel::proofs::DemoScene {

namespace {

// Only the text and toolbar colours are named here. The other colours on this page are written
// inline where they are used.
struct Palette {
    QColor ink = rgb(28, 31, 38);
    QColor secondary = rgb(92, 100, 112);
    QColor tertiary = rgb(139, 147, 160);
    QColor body = rgb(58, 65, 76);
    QColor sidebarItem = rgb(74, 81, 92);
    QColor toolbar = rgb(242, 243, 245);
};

// Picks the font and colour of a sidebar row. Only `current` also gets the highlight pill.
enum class Entry { header, item, current };

// The rounded 46-point strip is overdrawn from 12 points down by a square fill. That leaves only
// the top corners round, so the bar meets the body squarely above the separator at 46.
void drawToolbar(QPainter& painter, const Palette& c, const QRectF& P)
{
    fillRect(painter, c.toolbar, {P.x(), P.y(), P.width(), 46}, 12);
    fillRect(painter, c.toolbar, {P.x(), P.y() + 12, P.width(), 34}, 0);
    fillRect(painter, black(0.1), {P.x(), P.y() + 46, P.width(), 1}, 0);

    painter.save();
    painter.setPen(QPen(black(0.16), 1));
    painter.setBrush(Qt::NoBrush);
    // The outline is inset by half its 1-point pen so the whole stroke lies inside P. Its 11.5
    // radius follows the 12-point corner of the white body.
    painter.drawRoundedRect(P.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    painter.restore();

    // The three window buttons are 20 points apart, with radius 6, centred vertically in the
    // 46-point bar.
    fillCircle(painter, rgb(255, 95, 87), {P.x() + 22, P.y() + 23}, 6);
    fillCircle(painter, rgb(254, 188, 46), {P.x() + 42, P.y() + 23}, 6);
    fillCircle(painter, rgb(40, 200, 64), {P.x() + 62, P.y() + 23}, 6);

    const QFont arrows = systemFont(painter, 17, QFont::DemiBold);
    drawText(painter, QStringLiteral("\u2039"), arrows, c.secondary, {P.x() + 92, P.y() + 12});
    drawText(painter, QStringLiteral("\u203a"), arrows, rgb(195, 200, 207), {P.x() + 116, P.y() + 12});

    // The address field starts 150 points in and is 300 points narrower than the page, so it is
    // centred with 150 points on each side.
    const QRectF field(P.x() + 150, P.y() + 9, P.width() - 300, 28);
    fillRect(painter, rgb(232, 234, 237), field, 7);
    drawText(painter, QStringLiteral("docs.example.com/docs/configuration"), monoFont(painter, 12.5), c.secondary,
             {field.x() + 12, field.y() + 6});
}

// The sidebar fill is clipped, but its right-hand separator is drawn after restore, outside the
// clip, as a 1-point strip at S.right().
void drawSidebar(QPainter& painter, const Palette& c, const QRectF& P, const QRectF& S)
{
    // The clip makes the sidebar's lower-left corner follow the page's rounded corner.
    painter.save();
    QPainterPath rounded;
    rounded.addRoundedRect(P.adjusted(1, 1, -1, -1), 11, 11);
    painter.setClipPath(rounded);
    fillRect(painter, rgb(247, 248, 249), S, 0);
    painter.restore();
    fillRect(painter, rgb(231, 233, 236), {S.right(), S.y(), 1, S.height()}, 0);

    // Each offset is measured from the sidebar top to the text's top-left corner. Header rows are
    // upper-cased when drawn.
    const QList<std::tuple<double, QString, Entry>> entries{
        {20, QStringLiteral("Getting started"), Entry::header},
        {46, QStringLiteral("Install"), Entry::item},
        {74, QStringLiteral("Quick start"), Entry::item},
        {110, QStringLiteral("Configuration"), Entry::header},
        {136, QStringLiteral("The config file"), Entry::current},
        {166, QStringLiteral("Environment"), Entry::item},
        {194, QStringLiteral("Secrets"), Entry::item},
        {222, QStringLiteral("Templates"), Entry::item},
        {258, QStringLiteral("Deploying"), Entry::header},
        {284, QStringLiteral("Targets"), Entry::item},
        {312, QStringLiteral("Rollbacks"), Entry::item},
        {340, QStringLiteral("CLI reference"), Entry::item},
    };
    const QFont headerFont = systemFont(painter, 10.5, QFont::DemiBold, 0.6);
    const QFont itemFont = systemFont(painter, 12.5, QFont::Normal);
    const QFont currentFont = systemFont(painter, 12.5, QFont::DemiBold);
    const double x = S.x() + 22;
    for (const auto& [offset, text, kind] : entries) {
        const QPointF at(x, S.y() + offset);
        switch (kind) {
        case Entry::header:
            drawText(painter, text.toUpper(), headerFont, c.tertiary, at);
            break;
        case Entry::item:
            drawText(painter, text, itemFont, c.sidebarItem, at);
            break;
        case Entry::current:
            // The highlight's 131 and 27 are fixed, not taken from the row's offset. They put the
            // pill 5 points above the current row at offset 136, so moving that row means changing
            // these numbers too.
            fillRect(painter, rgb(227, 237, 251), {S.x() + 12, S.y() + 131, S.width() - 24, 27}, 6);
            drawText(painter, text, currentFont, rgb(10, 87, 180), at);
            break;
        }
    }
}

// The file name is 10 points down. Code lines start at 34 and are 17.5 points apart, so the eighth
// line's top is 34 + 7 × 17.5 = 156.5, inside the 178-point block drawArticle gives.
void drawCodeBlock(QPainter& painter, const QRectF& B)
{
    fillRect(painter, rgb(23, 28, 38), B, 8);
    const QColor punctuation = rgb(124, 135, 152);
    drawText(painter, QStringLiteral("relay.toml"), monoFont(painter, 10.5, QFont::Medium), punctuation,
             {B.x() + 16, B.y() + 10});

    const QColor section = rgb(134, 179, 247);
    const QColor key = rgb(201, 212, 227);
    const QColor string = rgb(158, 206, 140);
    const QColor number = rgb(229, 181, 103);
    const Run equals{QStringLiteral("= "), punctuation};
    // Keys are padded with spaces so the equals signs line up in the monospaced font. The empty
    // list is a blank line: positions come from the index, so the following lines still move down
    // one slot.
    const QList<QList<Run>> lines{
        {{QStringLiteral("[service]"), section}},
        {{QStringLiteral("name     "), key}, equals, {QStringLiteral("\"billing-api\""), string}},
        {{QStringLiteral("port     "), key}, equals, {QStringLiteral("8443"), number}},
        {{QStringLiteral("replicas "), key}, equals, {QStringLiteral("6"), number}},
        {},
        {{QStringLiteral("[deploy]"), section}},
        {{QStringLiteral("strategy        "), key}, equals, {QStringLiteral("\"rolling\""), string}},
        {{QStringLiteral("max_unavailable "), key}, equals, {QStringLiteral("1"), number}},
    };
    const QFont font = monoFont(painter, 12);
    for (qsizetype i = 0; i < lines.size(); ++i)
        drawRuns(painter, lines[i], font, {B.x() + 16, B.y() + 34 + 17.5 * static_cast<double>(i)});
}

// L is the text column's left edge and W its width. Everything is stacked at fixed offsets from
// C's top or from the code block's bottom, so only the block's position ties the upper and lower
// halves together.
void drawArticle(QPainter& painter, const Palette& c, const QRectF& C, double L, double W)
{
    drawText(painter, QStringLiteral("Docs  \u25b8  Configuration  \u25b8  The config file"),
             systemFont(painter, 11.5, QFont::Normal), c.tertiary, {L, C.y() + 26});
    drawText(painter, QStringLiteral("The config file"), systemFont(painter, 25, QFont::Bold), c.ink, {L, C.y() + 56});

    const QFont bodyFont = systemFont(painter, 13, QFont::Normal);
    const QStringList intro{
        QStringLiteral("Relay reads relay.toml from the project root at startup, then merges any"),
        QStringLiteral("file named in RELAY_CONFIG on top of it. Keys given on the command line"),
        QStringLiteral("win over both, so a one-off override never needs an edit."),
    };
    // The three intro lines start at C's top + 100, 21 points apart, with breaks fixed in the
    // strings rather than wrapped to W.
    for (qsizetype i = 0; i < intro.size(); ++i)
        drawText(painter, intro[i], bodyFont, c.body, {L, C.y() + 100 + 21.0 * static_cast<double>(i)});

    const QRectF B(L, C.y() + 175, W, 178);
    drawCodeBlock(painter, B);

    drawText(painter, QStringLiteral("Every key below has a default; run relay config --print-defaults to see"),
             bodyFont, c.body, {L, B.bottom() + 18});
    drawText(painter, QStringLiteral("the merged result before you deploy it anywhere."), bodyFont, c.body,
             {L, B.bottom() + 39});

    // The table columns are fractions of the text width. For example, W = 500 puts Type at L + 210
    // and Default at L + 320.
    const double typeX = L + 0.42 * W;
    const double defaultX = L + 0.64 * W;
    const QFont headFont = systemFont(painter, 11, QFont::DemiBold);
    drawText(painter, QStringLiteral("Key"), headFont, c.tertiary, {L, B.bottom() + 73});
    drawText(painter, QStringLiteral("Type"), headFont, c.tertiary, {typeX, B.bottom() + 73});
    drawText(painter, QStringLiteral("Default"), headFont, c.tertiary, {defaultX, B.bottom() + 73});

    const QList<std::array<QString, 3>> rows{
        {QStringLiteral("service.port"), QStringLiteral("integer"), QStringLiteral("8080")},
        {QStringLiteral("deploy.strategy"), QStringLiteral("string"), QStringLiteral("\"rolling\"")},
        {QStringLiteral("deploy.max_unavailable"), QStringLiteral("integer"), QStringLiteral("1")},
        {QStringLiteral("log.format"), QStringLiteral("string"), QStringLiteral("\"json\"")},
    };
    const QFont monoCell = monoFont(painter, 12);
    const QFont typeCell = systemFont(painter, 12, QFont::Normal);
    for (qsizetype j = 0; j < rows.size(); ++j) {
        // Rows start 97 points below the code block, 27 apart, each with a rule 7 points above its
        // text.
        const double top = B.bottom() + 97 + 27.0 * static_cast<double>(j);
        painter.fillRect(QRectF(L, top - 7, W, 1), rgb(233, 235, 238));
        drawText(painter, rows[j][0], monoCell, c.ink, {L, top});
        drawText(painter, rows[j][1], typeCell, c.secondary, {typeX, top});
        drawText(painter, rows[j][2], monoCell, c.secondary, {defaultX, top});
    }
}

} // namespace

// Draws onto the canvas with its own painter, which ends painting when the function returns. The
// order is body with shadow, then toolbar, then sidebar, then article, each over the last.
void docsPage(QImage& canvas, const QRectF& P)
{
    const Palette c;
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    // The white rounded body is drawn inside drawWithSoftShadow so the shadow follows the same
    // 12-point rounded rectangle.
    drawWithSoftShadow(painter, P, ShadowStyle{QPointF(0, 20), 46, 0.38},
                       [&](QPainter& p) { fillRect(p, rgb(255, 255, 255), P, 12); });
    drawToolbar(painter, c, P);

    const QRectF C(P.x(), P.y() + 46, P.width(), P.height() - 46);
    // The sidebar is inset 1 point on the left and bottom so its fill stays inside the page
    // outline.
    const QRectF S(C.x() + 1, C.y(), 206, C.height() - 1);
    drawSidebar(painter, c, P, S);

    // The article sits 42 points right of the sidebar and 40 from the page's right edge. For
    // example, P at x 0 and 1000 wide gives S.right() = 207, L = 249, R = 960, and a text width of
    // 711.
    const double L = S.right() + 42;
    const double R = C.right() - 40;
    drawArticle(painter, c, C, L, R - L);
}

} // namespace zandrel::proofs::DemoScene
