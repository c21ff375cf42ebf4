// Writes the recognition fixtures of tests/ocr/fixtures: small images of screen text of the
// kinds the recogniser must read (interface text at 16 and 12 pixels, a dark theme, a
// two-column article, a terminal listing, code, a line of links, addresses and numbers, and
// the 1000 x 300 crop the latency is measured on, ten lines of 12 pixel text set so tightly
// that only a row or two of ground lies between them, and a terminal's long line of links over
// two short ones at 16 and 12 pixels, set in cells of whole pixels), each with the text it shows
// beside it.
//
// Also rough selections as people drag them over real windows, each beside a twin cropped
// without the disturbance ("-plain"): a dark title bar over light text, a dark sidebar beside
// light text, light text on a dark panel inside a light window, a light strip (the edge of the
// neighbouring window) down one side of small dark-theme text, both polarities in one crop, a
// terminal's title bar with its window controls (a bar, the outline of a square, a cross), a
// window's whole frame with its title, a title bar with three status lights, and a light title
// bar with outlined circles and menus of small dots, at scale 1 and 2.
//
// And pages with a heading over body text a third to half its size.
//
// The images are kept in the repository, so the tests do not depend on the fonts or the text
// rendering of the machine they run on; this program only remakes them:
//   QT_QPA_PLATFORM=offscreen build/tests/ocr/zandrel-ocr-fixtures tests/ocr/fixtures
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct Fixture {
    const char* name;
    const char* family;
    int pixelSize;
    QColor ground;
    QColor ink;
    int width;
    double lineStep;
    QStringList lines;
    // A second column, drawn from `columnX`; its lines follow the first column's in the text.
    QStringList column = {};
    int columnX = 0;
    // Ground above the first line and below the last.
    int margin = 14;
    // As a terminal sets text: each character in a cell of this many whole pixels (0: as the
    // font spaces it).
    int cell = 0;
};

// Text as a terminal sets it: each character in a cell of whole pixels, as wide as the font's
// advance and as high as its ascent and descent, each rounded up, with the baseline on a whole
// row; black on white, as a terminal starts.
struct TerminalFixture {
    const char* name;
    const char* family;
    int pixelSize;
    QStringList lines;
};

// The image in grey as NAME.png and the text it shows as NAME.txt.
bool save(const QImage& image, const QStringList& lines, const QString& folder, const char* name)
{
    const QString base = folder + QLatin1Char('/') + QString::fromLatin1(name);
    if (!image.convertToFormat(QImage::Format_Grayscale8).save(base + QStringLiteral(".png")))
        return false;
    QFile text(base + QStringLiteral(".txt"));
    if (!text.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return text.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) > 0;
}

bool write(const Fixture& f, const QString& folder)
{
    QFont font(QString::fromLatin1(f.family));
    font.setPixelSize(f.pixelSize);
    const QFontMetricsF metrics(font);
    const qsizetype rows = std::max(f.lines.size(), f.column.size());
    const int margin = f.margin;
    const int height = int(std::ceil(double(rows) * f.lineStep)) + 2 * margin;
    QImage image(f.width, height, QImage::Format_RGB32);
    image.fill(f.ground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(f.ink);
    const auto baseline = [&](qsizetype i) {
        return margin + double(i) * f.lineStep + (f.lineStep - metrics.height()) / 2 + metrics.ascent();
    };
    for (qsizetype i = 0; i < f.lines.size(); ++i) {
        if (f.cell == 0) {
            painter.drawText(QPointF(16, baseline(i)), f.lines[i]);
            continue;
        }
        for (qsizetype c = 0; c < f.lines[i].size(); ++c)
            painter.drawText(QPointF(16 + double(c * f.cell), baseline(i)), f.lines[i].at(c));
    }
    for (qsizetype i = 0; i < f.column.size(); ++i)
        painter.drawText(QPointF(f.columnX, baseline(i)), f.column[i]);
    painter.end();

    return save(image, f.lines + f.column, folder, f.name);
}

bool write(const TerminalFixture& f, const QString& folder)
{
    QFont font(QString::fromLatin1(f.family));
    font.setPixelSize(f.pixelSize);
    const QFontMetricsF metrics(font);
    const int cellWidth = int(std::ceil(metrics.horizontalAdvance(QLatin1Char('M'))));
    const int ascent = int(std::ceil(metrics.ascent()));
    const int cellHeight = ascent + int(std::ceil(metrics.descent()));
    qsizetype columns = 0;
    for (const QString& line : f.lines)
        columns = std::max(columns, line.size());
    const int margin = 14;
    QImage image(int(columns) * cellWidth + 2 * 16, int(f.lines.size()) * cellHeight + 2 * margin,
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (qsizetype i = 0; i < f.lines.size(); ++i)
        for (qsizetype c = 0; c < f.lines[i].size(); ++c)
            painter.drawText(QPoint(16 + int(c) * cellWidth, margin + int(i) * cellHeight + ascent), f.lines[i].at(c));
    painter.end();
    return save(image, f.lines, folder, f.name);
}

// A rough selection: rectangles of ground, each with lines of text of its own.
struct Area {
    QRect rect;
    QColor ground;
    QColor ink;
    QStringList lines;
    // Where the first baseline lies below the area's top, and the step to the next.
    double firstBaseline = 0;
    double lineStep = 0;
    int textX = 0;
    int pixelSize = 14;
    QFont::Weight weight = QFont::Normal;
    const char* family = "Inter";
};

// A mark that is no letter, as window controls draw them: a bar, the outline of a square, a
// cross, a disc.
struct Mark {
    enum class Shape { bar, box, cross, disc, ring };
    Shape shape;
    QRect rect;
    QColor colour;
};

struct Scene {
    const char* name;
    QSize size;
    QColor ground;
    std::vector<Area> areas;
    std::vector<Mark> marks = {};
    // Drawn at this many pixels per point, as on a screen of that scale.
    int scale = 1;
};

bool write(const Scene& scene, const QString& folder)
{
    QImage image(scene.size * scene.scale, QImage::Format_RGB32);
    image.fill(scene.ground);
    QPainter painter(&image);
    painter.scale(scene.scale, scene.scale);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QStringList text;
    for (const Area& area : scene.areas) {
        if (area.ground.isValid())
            painter.fillRect(area.rect, area.ground);
        QFont font(QString::fromLatin1(area.family));
        font.setPixelSize(area.pixelSize);
        font.setWeight(area.weight);
        painter.setFont(font);
        painter.setPen(area.ink);
        for (qsizetype i = 0; i < area.lines.size(); ++i)
            painter.drawText(
                QPointF(area.rect.x() + area.textX, area.rect.y() + area.firstBaseline + double(i) * area.lineStep),
                area.lines[i]);
        text += area.lines;
    }
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (const Mark& mark : scene.marks) {
        const QRectF r = QRectF(mark.rect);
        switch (mark.shape) {
        case Mark::Shape::bar:
            painter.fillRect(mark.rect, mark.colour);
            break;
        case Mark::Shape::box:
            painter.setPen(QPen(mark.colour, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
            break;
        case Mark::Shape::cross:
            painter.setPen(QPen(mark.colour, 2));
            painter.drawLine(r.topLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomLeft());
            break;
        case Mark::Shape::disc:
            painter.setPen(Qt::NoPen);
            painter.setBrush(mark.colour);
            painter.drawEllipse(r);
            break;
        case Mark::Shape::ring:
            painter.setPen(QPen(mark.colour, 1));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            break;
        }
    }
    painter.end();
    return save(image, text, folder, scene.name);
}

std::vector<Scene> roughSelections()
{
    const QColor white(255, 255, 255);
    const QColor ink(0x1d, 0x1d, 0x1f);
    const QColor bar(0x2b, 0x2b, 0x2e);
    const QColor barInk(0xe6, 0xe6, 0xe6);
    const QStringList body = {
        QStringLiteral("Build finished in 42 seconds with no warnings."),
        QStringLiteral("Copy the installer to the shared folder first,"),
        QStringLiteral("then run it on each machine as an administrator."),
        QStringLiteral("The old version is removed automatically and"),
        QStringLiteral("your settings are kept in the same place."),
    };
    const QStringList title = {QStringLiteral("ada@build: ~/src/zandrel")};
    const QStringList sidebar = {QStringLiteral("Inbox"), QStringLiteral("Drafts"), QStringLiteral("Sent"),
                                 QStringLiteral("Archive"), QStringLiteral("Trash")};
    const QStringList panel = {QStringLiteral("Storage is almost full"),
                               QStringLiteral("Free 2.4 GB to keep backups running")};
    const QStringList small = {
        QStringLiteral("warning: unused variable 'count' in main.cpp:42"),
        QStringLiteral("note: declared here, assigned but never read"),
        QStringLiteral("error: expected ';' after return statement"),
        QStringLiteral("3 warnings and 1 error generated."),
    };
    const QStringList upper = {QStringLiteral("Your order has been shipped"),
                               QStringLiteral("It should arrive by Thursday, 14 March.")};
    const QStringList lower = {QStringLiteral("Track the parcel with number 7741 0093"),
                               QStringLiteral("or call us on weekdays from 9 to 5.")};
    std::vector<Scene> scenes;
    // An xterm's title bar dragged in with five lines of its light window.
    scenes.push_back({"band-title",
                      {430, 162},
                      white,
                      {{{0, 0, 430, 24}, bar, barInk, title, 17, 0, 10, 13, QFont::DemiBold},
                       {{0, 24, 430, 138}, {}, ink, body, 31, 24, 10, 14}}});
    scenes.push_back({"band-title-plain", {430, 138}, white, {{{0, 0, 430, 138}, {}, ink, body, 31, 24, 10, 14}}});
    // A mail program's dark sidebar beside its light message list.
    scenes.push_back({"band-sidebar",
                      {560, 140},
                      white,
                      {{{0, 0, 120, 140}, bar, barInk, sidebar, 26, 24, 14, 14},
                       {{120, 0, 440, 140}, {}, ink, body, 26, 24, 18, 14}}});
    scenes.push_back({"band-sidebar-plain", {440, 140}, white, {{{0, 0, 440, 140}, {}, ink, body, 26, 24, 18, 14}}});
    // A dark alert panel inside a light window, text above and below it.
    scenes.push_back({"band-panel",
                      {440, 196},
                      white,
                      {{{0, 0, 440, 50}, {}, ink, body.mid(0, 2), 20, 24, 10, 14},
                       {{10, 56, 400, 62}, bar, barInk, panel, 25, 24, 14, 14},
                       {{0, 120, 440, 76}, {}, ink, body.mid(2, 3), 20, 24, 10, 14}}});
    scenes.push_back({"band-panel-plain",
                      {440, 196},
                      white,
                      {{{0, 0, 440, 50}, {}, ink, body.mid(0, 2), 20, 24, 10, 14},
                       {{10, 56, 400, 62}, {}, ink, panel, 25, 24, 14, 14},
                       {{0, 120, 440, 76}, {}, ink, body.mid(2, 3), 20, 24, 10, 14}}});
    // Small dark-theme text with the light edge of the neighbouring window down its right side.
    scenes.push_back({"band-strip",
                      {350, 86},
                      QColor(0x1e, 0x1e, 0x1e),
                      {{{0, 0, 342, 86}, {}, QColor(0xd4, 0xd4, 0xd4), small, 18, 18, 6, 11},
                       {{342, 0, 8, 86}, QColor(0xf2, 0xf2, 0xf2), ink, {}, 0, 0, 0, 11}}});
    scenes.push_back({"band-strip-plain",
                      {342, 86},
                      QColor(0x1e, 0x1e, 0x1e),
                      {{{0, 0, 342, 86}, {}, QColor(0xd4, 0xd4, 0xd4), small, 18, 18, 6, 11}}});
    // A light mail header above a dark footer, in one crop.
    scenes.push_back(
        {"band-mixed",
         {400, 124},
         white,
         {{{0, 0, 400, 62}, {}, ink, upper, 24, 24, 12, 14}, {{0, 62, 400, 62}, bar, barInk, lower, 24, 24, 12, 14}}});
    scenes.push_back(
        {"band-mixed-plain",
         {400, 124},
         white,
         {{{0, 0, 400, 62}, {}, ink, upper, 24, 24, 12, 14}, {{0, 62, 400, 62}, {}, ink, lower, 24, 24, 12, 14}}});
    // A terminal's title bar dragged in with its window controls (minimise, maximise, close),
    // light on the dark bar that runs into the window's borders, over the window's text; and
    // a title bar with three status lights over light text.
    const QColor frame(0x55, 0x55, 0x55);
    const QColor control(0xee, 0xee, 0xee);
    const QStringList terminal = {QStringLiteral("$ make install"), QStringLiteral("Installing zandrel to /usr/local"),
                                  QStringLiteral("Done in 3.2 seconds.")};
    using Shape = Mark::Shape;
    scenes.push_back({"band-controls",
                      {420, 98},
                      white,
                      {{{0, 0, 420, 22}, frame, control, {}, 0, 0, 0, 14},
                       {{0, 22, 2, 76}, frame, control, {}, 0, 0, 0, 14},
                       {{418, 22, 2, 76}, frame, control, {}, 0, 0, 0, 14},
                       {{2, 22, 416, 76}, {}, ink, terminal, 21, 22, 6, 16, QFont::Normal, "JetBrains Mono"}},
                      {{Shape::bar, {350, 14, 10, 2}, control},
                       {Shape::box, {375, 5, 11, 11}, control},
                       {Shape::cross, {400, 6, 10, 10}, control}}});
    scenes.push_back({"band-controls-plain",
                      {416, 76},
                      white,
                      {{{0, 0, 416, 76}, {}, ink, terminal, 21, 22, 6, 16, QFont::Normal, "JetBrains Mono"}}});
    // A window's whole frame dragged in as a window manager draws it: its title light on a dark
    // bar that joins thin borders of the same colour down both sides and along the bottom.
    const QColor frameBlue(0x1c, 0x62, 0xb4);
    scenes.push_back({"band-frame",
                      {420, 104},
                      white,
                      {{{0, 0, 420, 22}, frameBlue, white, {QStringLiteral("Build log - release")}, 16, 0, 24, 14},
                       {{0, 22, 3, 82}, frameBlue, white, {}, 0, 0, 0, 14},
                       {{417, 22, 3, 82}, frameBlue, white, {}, 0, 0, 0, 14},
                       {{3, 101, 414, 3}, frameBlue, white, {}, 0, 0, 0, 14},
                       {{3, 22, 414, 79}, {}, ink, terminal, 21, 22, 6, 16, QFont::Normal, "JetBrains Mono"}},
                      {{Shape::bar, {356, 14, 10, 2}, white},
                       {Shape::box, {378, 5, 11, 11}, white},
                       {Shape::cross, {400, 6, 10, 10}, white}}});
    scenes.push_back({"band-frame-plain",
                      {414, 79},
                      white,
                      {{{0, 0, 414, 79}, {}, ink, terminal, 21, 22, 6, 16, QFont::Normal, "JetBrains Mono"}}});
    scenes.push_back({"band-lights",
                      {430, 148},
                      white,
                      {{{0, 0, 430, 24}, bar, barInk, {}, 0, 0, 0, 14},
                       {{0, 24, 430, 124}, {}, ink, body.mid(0, 4), 31, 24, 10, 14}},
                      {{Shape::disc, {10, 6, 12, 12}, QColor(0xff, 0x5f, 0x57)},
                       {Shape::disc, {30, 6, 12, 12}, QColor(0xfe, 0xbc, 0x2e)},
                       {Shape::disc, {50, 6, 12, 12}, QColor(0x28, 0xc8, 0x40)}}});
    scenes.push_back(
        {"band-lights-plain", {430, 124}, white, {{{0, 0, 430, 124}, {}, ink, body.mid(0, 4), 31, 24, 10, 14}}});
    // A light title bar with the outlined circles of an inactive window's lights on the left and
    // a menu of small dots on the right, beside its title, over light text; the twin has the bar
    // and its title without the marks.
    const QColor lightBar(0xec, 0xec, 0xec);
    const QColor barTitle(0x4d, 0x4d, 0x4d);
    const QStringList notes = {QStringLiteral("Notes on the road")};
    const std::vector<Area> barAndBody = {{{0, 0, 430, 26}, lightBar, barTitle, notes, 18, 0, 150, 13},
                                          {{0, 26, 430, 98}, {}, ink, body.mid(0, 3), 29, 24, 10, 14}};
    const QColor dots(0x70, 0x70, 0x70);
    const std::vector<Mark> rings = {{Shape::ring, {9, 6, 14, 14}, QColor(0xe0, 0x44, 0x3e)},
                                     {Shape::ring, {29, 6, 14, 14}, QColor(0xd6, 0xa2, 0x43)},
                                     {Shape::ring, {49, 6, 14, 14}, QColor(0x1a, 0xab, 0x29)},
                                     {Shape::disc, {80, 11, 4, 4}, dots},
                                     {Shape::disc, {88, 11, 4, 4}, dots},
                                     {Shape::disc, {390, 11, 4, 4}, dots},
                                     {Shape::disc, {398, 11, 4, 4}, dots},
                                     {Shape::disc, {406, 11, 4, 4}, dots}};
    scenes.push_back({"band-rings", {430, 124}, white, barAndBody, rings});
    scenes.push_back({"band-rings-plain", {430, 124}, white, barAndBody});
    scenes.push_back({"band-rings-2x", {430, 124}, white, barAndBody, rings, 2});
    scenes.push_back({"band-rings-2x-plain", {430, 124}, white, barAndBody, {}, 2});
    return scenes;
}

// Pages with a heading over body text a third to half its size, as documents, slides and web
// pages show them: bold and regular, light and dark, in three families.
std::vector<Scene> headings()
{
    const QColor white(255, 255, 255);
    const QColor ink(0x1d, 0x1d, 0x1f);
    const QColor dark(0x1e, 0x1e, 0x22);
    const QColor darkInk(0xe8, 0xe8, 0xe8);
    const QStringList body = {
        QStringLiteral("The new release brings faster captures and a cleaner editor."),
        QStringLiteral("Download it from the project page or update from the menu."),
    };
    const QStringList release = {QStringLiteral("Release 1.4")};
    const QStringList version = {QStringLiteral("What is new in version 4.2")};
    const auto page = [&](const char* name, const char* family, int headingSize, QFont::Weight weight, int bodySize,
                          qsizetype bodyLines, const QStringList& heading, bool isDark = false) {
        const QColor ground = isDark ? dark : white;
        const QColor text = isDark ? darkInk : ink;
        const double headingTop = 16 + headingSize * 0.95;
        const double bodyTop = headingTop + headingSize * 0.45 + bodySize * 1.6;
        const int height = int(bodyTop + double(bodyLines - 1) * bodySize * 1.5 + bodySize + 14);
        Area title{{0, 0, 640, height}, {}, text, heading, headingTop, 0, 16, headingSize, weight, family};
        Area lines{{0, 0, 640, height}, {}, text,     body.mid(0, bodyLines), bodyTop,
                   bodySize * 1.5,      16, bodySize, QFont::Normal,          family};
        return Scene{name, {640, height}, ground, {title, lines}};
    };
    return {
        page("heading-44-bold", "DejaVu Sans", 44, QFont::Bold, 12, 2, release),
        page("heading-32-bold", "Inter", 32, QFont::Bold, 12, 1, release),
        page("heading-44", "DejaVu Serif", 44, QFont::Normal, 12, 2, release),
        page("heading-44-bold-16", "Inter", 44, QFont::Bold, 16, 1, release),
        page("heading-32-dark", "DejaVu Sans", 32, QFont::Bold, 14, 2, version, true),
        page("heading-32", "DejaVu Serif", 32, QFont::Normal, 12, 2, release),
        page("heading-44-16", "Inter", 44, QFont::Normal, 16, 2, release),
    };
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: zandrel-ocr-fixtures FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QColor white(255, 255, 255);
    const QColor ink(0x1d, 0x1d, 0x1f);
    const QStringList interfaceText = {
        QStringLiteral("Settings"),
        QStringLiteral("Show a notification when a capture is saved"),
        QStringLiteral("Save screenshots to the Pictures folder"),
        QStringLiteral("Keyboard shortcut: Ctrl+Shift+4"),
        QStringLiteral("Last updated 3 minutes ago (version 2.14)"),
    };
    // Ten lines of a report, at 16 px on the latency crop and at 12 px set tightly.
    const QStringList report = {
        QStringLiteral("Quarterly results were presented to the board on Monday."),
        QStringLiteral("Revenue grew by 12 percent compared with the same period,"),
        QStringLiteral("while costs rose only slightly thanks to lower freight rates."),
        QStringLiteral("The new warehouse in the north opened two weeks early and"),
        QStringLiteral("already handles a third of all orders from the region."),
        QStringLiteral("Staff turnover fell for the fourth quarter in a row, and the"),
        QStringLiteral("training programme will be extended to every office next year."),
        QStringLiteral("Several customers asked for faster delivery of spare parts,"),
        QStringLiteral("so the team is testing a same-day service in three cities."),
        QStringLiteral("The next review is planned for the first week of October."),
    };
    const QStringList terminalLinks = {
        QStringLiteral("Contact: jane.doe@example.com, +1 (650) 253-0000, https://www.example.org/docs"),
        QStringLiteral("Docs: https://docs.example.org/"),
        QStringLiteral("Usage: tool [options] FILE"),
    };
    const Fixture fixtures[] = {
        {"ui-16", "Inter", 16, white, ink, 520, 28, interfaceText},
        {"ui-16-dark", "Inter", 16, QColor(0x1e, 0x1e, 0x1e), QColor(0xe8, 0xe8, 0xe8), 520, 28, interfaceText},
        {"ui-12",
         "Inter",
         12,
         QColor(0xf5, 0xf5, 0xf7),
         QColor(0x33, 0x33, 0x33),
         440,
         18,
         {QStringLiteral("Captures are kept for thirty days, then moved to the trash."),
          QStringLiteral("Hold Shift while dragging to keep the selection square, or"),
          QStringLiteral("press Space to move it. Recording stops when you press Esc"),
          QStringLiteral("or click the indicator; the movie opens in your file browser.")}},
        {"columns",
         "DejaVu Serif",
         15,
         white,
         QColor(0x22, 0x22, 0x22),
         700,
         24,
         {QStringLiteral("The river had risen during the night,"),
          QStringLiteral("and by morning the lower fields were"),
          QStringLiteral("under a sheet of brown water. Farmers"),
          QStringLiteral("gathered on the bridge to watch the"),
          QStringLiteral("current carry fence posts and branches"),
          QStringLiteral("toward the mill, where the old wheel")},
         {QStringLiteral("turned faster than anyone could recall."),
          QStringLiteral("By noon the rain had stopped, and the"),
          QStringLiteral("children were sent to fetch the sheep"),
          QStringLiteral("from the high pasture before dusk. The"),
          QStringLiteral("miller said the water would fall again"),
          QStringLiteral("within two days if the weather held.")},
         362},
        {"terminal",
         "DejaVu Sans Mono",
         14,
         QColor(0x11, 0x14, 0x18),
         QColor(0xd0, 0xd4, 0xd8),
         520,
         21,
         {QStringLiteral("$ ls -l /srv/app"), QStringLiteral("total 24"),
          QStringLiteral("drwxr-xr-x 2 ada staff 4096 Mar  3 10:12 bin"),
          QStringLiteral("-rw-r--r-- 1 ada staff 1817 Mar  3 10:12 README.md"),
          QStringLiteral("-rwxr-xr-x 1 ada staff 9211 Mar  5 18:40 deploy.sh"),
          QStringLiteral("drwxr-xr-x 4 ada staff 4096 Mar  6 09:01 config"),
          QStringLiteral("-rw------- 1 ada staff  644 Mar  7 23:55 secrets.env")}},
        {"code",
         "DejaVu Sans Mono",
         14,
         QColor(0xfa, 0xfa, 0xfa),
         QColor(0x24, 0x29, 0x2e),
         470,
         21,
         {QStringLiteral("for (auto& [key, value] : table) {"),
          QStringLiteral("    if (value.size() > 0 && key != \"id\")"),
          QStringLiteral("        out[key] = value.at(0) * 2;"), QStringLiteral("}"),
          QStringLiteral("return std::max(out.size(), 16UL); // #42")}},
        {"entities",
         "Inter",
         16,
         white,
         ink,
         560,
         28,
         {QStringLiteral("Docs: https://example.org/guide/start and zandrel.app/help"),
          QStringLiteral("Mail support@example.com or jane.doe@mail.example.net"),
          QStringLiteral("Call +1 415-555-0132 or +44 20 7946 0958 today")}},
        {"lines-10", "Inter", 16, white, ink, 1000, 27.2, report},
        {"lines-12", "Inter", 12, white, ink, 760, 13, report},
        // A long line over short ones in a terminal, its characters in cells of whole pixels: the
        // space after a comma is as wide as a line is high.
        {"terminal-links-16", "JetBrains Mono", 16, white, QColor(0, 0, 0), 850, 20, terminalLinks, {}, 0, 4, 10},
        {"terminal-links-12", "JetBrains Mono", 12, white, QColor(0, 0, 0), 690, 15, terminalLinks, {}, 0, 4, 8},
    };
    for (const Fixture& fixture : fixtures) {
        if (!write(fixture, folder)) {
            std::fprintf(stderr, "could not write %s\n", fixture.name);
            return 1;
        }
    }
    // Links in a terminal beside what only looks like one ("//" after a colon that follows no
    // scheme, an address after "mailto:"), two links in a line and one at its start.
    const QStringList terminalUrls = {
        QStringLiteral("Contact: jane.doe@example.com, +1 (650) 253-0000, https://www.example.org/docs"),
        QStringLiteral("Docs: https://docs.example.org/"),
        QStringLiteral("Usage: tool [options] FILE"),
        QStringLiteral("https://start.example.com/path and http://second.example.net/x"),
        QStringLiteral("Note: // keep this comment"),
        QStringLiteral("default: return 1; // the old rule"),
        QStringLiteral("ratio: 1 // 2"),
        QStringLiteral("mailto:ann@example.com or see http://example.org:8080/a?b=c"),
    };
    const TerminalFixture terminals[] = {
        {"terminal-urls-12", "JetBrains Mono", 12, terminalUrls},
        {"terminal-urls-15", "JetBrains Mono", 15, terminalUrls},
        {"terminal-urls-16", "JetBrains Mono", 16, terminalUrls},
        {"terminal-urls-20", "JetBrains Mono", 20, terminalUrls},
        {"terminal-urls-dejavu-11", "DejaVu Sans Mono", 11, terminalUrls},
    };
    for (const TerminalFixture& fixture : terminals) {
        if (!write(fixture, folder)) {
            std::fprintf(stderr, "could not write %s\n", fixture.name);
            return 1;
        }
    }
    std::vector<Scene> scenes = roughSelections();
    for (Scene& heading : headings())
        scenes.push_back(std::move(heading));
    for (const Scene& scene : scenes) {
        if (!write(scene, folder)) {
            std::fprintf(stderr, "could not write %s\n", scene.name);
            return 1;
        }
    }
    return 0;
}
