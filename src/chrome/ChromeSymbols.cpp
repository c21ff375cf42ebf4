/*
 * Turns a symbol name into a square, single-colour image. A static table maps each name either to
 * a freedesktop theme icon name or to a lambda that strokes a glyph in a unit square. image()
 * looks the name up and draws into a transparent image of boxSize at the device pixel ratio. A
 * theme icon is drawn as a pixmap inset into the box; a glyph is drawn with the painter scaled so
 * that the unit square fills the image. Every painted pixel is then recoloured with the tint.
 * has() and themeName() read the same table, and every theme lookup first passes through
 * ensureThemeLookup.
 */
#include "chrome/ChromeSymbols.h"

#include "model/Fonts.h"

#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QStandardPaths>

#include <cmath>
#include <functional>

namespace zandrel {

namespace {

// Draws a glyph in black into the unit square (the painter is scaled to the symbol's box).
using GlyphDrawer = std::function<void(QPainter&, double boxPx)>;

// In every table entry exactly one of theme and draw is set; image() picks its drawing path only
// by whether theme is null.
struct SymbolEntry {
    const char* name;
    const char* theme; // freedesktop icon name, or null when drawn
    GlyphDrawer draw; // used when theme is null
};

// Stroke width of a medium-weight glyph, in unit-square coordinates.
double strokeFor(double boxPx) { return std::clamp(1.5 / boxPx, 0.06, 0.12); }

// The width is in unit-square units, because the painter is scaled by the image's pixel side. At
// boxPx 20 it is 1.5/20 = 0.075, which is 1.5 device pixels. At boxPx 10 it clamps to 0.12, which
// is 1.2 px, and at boxPx 40 it clamps to 0.06, which is 2.4 px.
QPen glyphPen(double boxPx)
{
    QPen pen(Qt::black, strokeFor(boxPx));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void strokePath(QPainter& p, const QPainterPath& path, double boxPx)
{
    p.setPen(glyphPen(boxPx));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// A rounded frame of short dashes, the mark of an area selection.
void strokeDashedFrame(QPainter& p, double boxPx)
{
    QPen pen = glyphPen(boxPx);
    // Qt dash lengths count in pen widths: a dash of 2 widths, then a gap of 1.6. Round caps would
    // add half a width to each end of every dash and nearly close the gaps.
    pen.setCapStyle(Qt::FlatCap);
    pen.setDashPattern({2.0, 1.6});
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Both dashed-rectangle symbols use this frame, so the record badge sits on the same corner of
    // the same frame.
    p.drawRoundedRect(QRectF(0.10, 0.18, 0.80, 0.64), 0.08, 0.08);
}

void drawText(QPainter& p, const QString& text, const QRectF& box, double unitHeight, QFont::Weight weight)
{
    // Text is laid out in pixels and scaled back into the unit square so that the font's own
    // hinting and metrics stay sensible at small sizes.
    p.save();
    // The font size and the text rectangle are multiplied by k while the painter is scaled down by
    // k. For example, a unitHeight of 0.62 asks for a font of size 62 and lands back at 0.62 of
    // the box.
    const double k = 100.0;
    p.scale(1.0 / k, 1.0 / k);
    QFont font = Fonts::system(unitHeight * k, weight);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(box.x() * k, box.y() * k, box.width() * k, box.height() * k), Qt::AlignCenter, text);
    p.restore();
}

const std::vector<SymbolEntry>& table()
{
    // The table is built once, on first use. lookup() hands out pointers into it, which stay valid
    // because the vector is never changed afterwards.
    static const std::vector<SymbolEntry> entries{
        {"cursorarrow", nullptr,
         [](QPainter& p, double s) {
             // This is a closed outline: it runs from the tip down the left edge, out along the
             // tail, and back in to the tip through closeSubpath.
             QPainterPath path;
             path.moveTo(0.30, 0.10);
             path.lineTo(0.30, 0.80);
             path.lineTo(0.46, 0.65);
             path.lineTo(0.57, 0.90);
             path.lineTo(0.67, 0.86);
             path.lineTo(0.56, 0.61);
             path.lineTo(0.78, 0.61);
             path.closeSubpath();
             strokePath(p, path, s);
         }},
        {"crop", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             path.moveTo(0.28, 0.06);
             path.lineTo(0.28, 0.72);
             path.lineTo(0.94, 0.72);
             // The moveTo starts the second right-angled mark without joining it to the first. The
             // two marks cross to form crop corners.
             path.moveTo(0.06, 0.28);
             path.lineTo(0.72, 0.28);
             path.lineTo(0.72, 0.94);
             strokePath(p, path, s);
         }},
        {"rectangle", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             path.addRoundedRect(QRectF(0.10, 0.22, 0.80, 0.56), 0.10, 0.10);
             strokePath(p, path, s);
         }},
        {"circle", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             // A radius of 0.38 leaves a margin of 0.12 on every side, enough room for the
             // round-capped stroke.
             path.addEllipse(QPointF(0.5, 0.5), 0.38, 0.38);
             strokePath(p, path, s);
         }},
        {"arrow.up.right", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             path.moveTo(0.22, 0.78);
             path.lineTo(0.76, 0.24);
             // The shaft is drawn first, then the arrowhead as an open corner at (0.78, 0.22).
             path.moveTo(0.36, 0.22);
             path.lineTo(0.78, 0.22);
             path.lineTo(0.78, 0.64);
             strokePath(p, path, s);
         }},
        {"line.diagonal", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             path.moveTo(0.18, 0.82);
             path.lineTo(0.82, 0.18);
             strokePath(p, path, s);
         }},
        {"scribble", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             // Three cubic segments, alternating up and down, draw a wave across the box.
             path.moveTo(0.10, 0.64);
             path.cubicTo(0.22, 0.16, 0.38, 0.18, 0.42, 0.50);
             path.cubicTo(0.46, 0.84, 0.62, 0.84, 0.66, 0.50);
             path.cubicTo(0.70, 0.20, 0.84, 0.24, 0.90, 0.40);
             strokePath(p, path, s);
         }},
        {"highlighter", nullptr,
         [](QPainter& p, double s) {
             QPainterPath body;
             body.moveTo(0.56, 0.10);
             body.lineTo(0.82, 0.36);
             body.lineTo(0.48, 0.70);
             body.lineTo(0.36, 0.70);
             body.lineTo(0.22, 0.56);
             body.lineTo(0.22, 0.44);
             body.closeSubpath();
             // Two more subpaths follow: the tip below the body, then a separate baseline at y
             // 0.92.
             body.moveTo(0.22, 0.56);
             body.lineTo(0.10, 0.78);
             body.lineTo(0.22, 0.80);
             body.lineTo(0.36, 0.70);
             body.moveTo(0.10, 0.92);
             body.lineTo(0.90, 0.92);
             strokePath(p, body, s);
         }},
        {"drop", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             // Four cubics run from the top point down round the bulb and back to it, mirrored
             // about x 0.5.
             path.moveTo(0.5, 0.08);
             path.cubicTo(0.42, 0.24, 0.20, 0.44, 0.20, 0.62);
             path.cubicTo(0.20, 0.80, 0.34, 0.92, 0.50, 0.92);
             path.cubicTo(0.66, 0.92, 0.80, 0.80, 0.80, 0.62);
             path.cubicTo(0.80, 0.44, 0.58, 0.24, 0.50, 0.08);
             path.closeSubpath();
             strokePath(p, path, s);
         }},
        {"textformat", nullptr,
         [](QPainter& p, double) { drawText(p, QStringLiteral("Aa"), QRectF(0, 0.1, 1, 0.8), 0.62, QFont::DemiBold); }},
        {"1.circle", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             path.addEllipse(QPointF(0.5, 0.5), 0.40, 0.40);
             strokePath(p, path, s);
             // drawText sets its own black pen, so the numeral does not depend on the pen left by
             // strokePath.
             drawText(p, QStringLiteral("1"), QRectF(0.2, 0.2, 0.6, 0.6), 0.46, QFont::DemiBold);
         }},
        {"xmark.circle.fill", nullptr,
         [](QPainter& p, double s) {
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawEllipse(QPointF(0.5, 0.5), 0.46, 0.46);
             // The cross is cut out of the disc, so whatever lies beneath shows through it.
             p.setCompositionMode(QPainter::CompositionMode_Clear);
             // Under Clear mode the lines erase pixels to transparency. The later SourceIn tint in
             // image() only colours pixels that have alpha, so the cross stays see-through. The
             // width is 1.2 times the usual stroke.
             QPen pen = glyphPen(s);
             pen.setWidthF(pen.widthF() * 1.2);
             p.setPen(pen);
             p.drawLine(QPointF(0.34, 0.34), QPointF(0.66, 0.66));
             p.drawLine(QPointF(0.66, 0.34), QPointF(0.34, 0.66));
             // Normal blending is restored so that any later painting with this painter blends as
             // usual.
             p.setCompositionMode(QPainter::CompositionMode_SourceOver);
         }},
        {"text.viewfinder", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             // a and b are the outer edges and l is the arm length of the four corner brackets.
             // Three text lines sit inside them, and the last line is shorter.
             const double a = 0.08, b = 0.92, l = 0.22;
             path.moveTo(a, a + l);
             path.lineTo(a, a);
             path.lineTo(a + l, a);
             path.moveTo(b - l, a);
             path.lineTo(b, a);
             path.lineTo(b, a + l);
             path.moveTo(b, b - l);
             path.lineTo(b, b);
             path.lineTo(b - l, b);
             path.moveTo(a + l, b);
             path.lineTo(a, b);
             path.lineTo(a, b - l);
             path.moveTo(0.30, 0.38);
             path.lineTo(0.70, 0.38);
             path.moveTo(0.30, 0.52);
             path.lineTo(0.70, 0.52);
             path.moveTo(0.30, 0.66);
             path.lineTo(0.56, 0.66);
             strokePath(p, path, s);
         }},
        {"arrow.uturn.backward", "edit-undo-symbolic", nullptr},
        {"arrow.uturn.forward", "edit-redo-symbolic", nullptr},
        {"pin", "view-pin-symbolic", nullptr},
        {"doc.on.doc", "edit-copy-symbolic", nullptr},
        {"xmark", "window-close-symbolic", nullptr},
        {"square.and.arrow.down", "document-save-symbolic", nullptr},
        {"pencil", "document-edit-symbolic", nullptr},
        {"checkmark", "object-select-symbolic", nullptr},
        {"paintpalette", "preferences-color-symbolic", nullptr},
        // The status menu's and the settings window's symbols.
        {"rectangle.dashed", nullptr, [](QPainter& p, double s) { strokeDashedFrame(p, s); }},
        {"rectangle.dashed.badge.record", nullptr,
         [](QPainter& p, double s) {
             // The filled badge disc overlaps the frame's lower-right corner.
             strokeDashedFrame(p, s);
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::black);
             p.drawEllipse(QPointF(0.80, 0.76), 0.16, 0.16);
         }},
        {"macwindow", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             // A window outline with a title-bar line across it at y 0.34.
             path.addRoundedRect(QRectF(0.08, 0.18, 0.84, 0.64), 0.08, 0.08);
             path.moveTo(0.08, 0.34);
             path.lineTo(0.92, 0.34);
             strokePath(p, path, s);
         }},
        {"scroll", nullptr,
         [](QPainter& p, double s) {
             QPainterPath path;
             // A page outline with a downward arrow in its middle.
             path.addRoundedRect(QRectF(0.20, 0.08, 0.60, 0.84), 0.08, 0.08);
             path.moveTo(0.50, 0.28);
             path.lineTo(0.50, 0.72);
             path.moveTo(0.38, 0.60);
             path.lineTo(0.50, 0.72);
             path.lineTo(0.62, 0.60);
             strokePath(p, path, s);
         }},
        {"camera.viewfinder", "camera-photo-symbolic", nullptr},
        {"desktopcomputer", "video-display-symbolic", nullptr},
        {"timer", "alarm-symbolic", nullptr},
        {"doc.on.clipboard", "edit-paste-symbolic", nullptr},
        {"record.circle", "media-record-symbolic", nullptr},
        {"stop.circle.fill", "media-playback-stop-symbolic", nullptr},
        {"clock.arrow.circlepath", "document-open-recent-symbolic", nullptr},
        {"gear", "emblem-system-symbolic", nullptr},
        {"arrow.down.circle", "software-update-available-symbolic", nullptr},
        {"power", "system-shutdown-symbolic", nullptr},
    };
    return entries;
}

// This is a linear scan with an exact, case-sensitive comparison. The first match wins, and an
// unknown name gives null.
const SymbolEntry* lookup(const QString& name)
{
    for (const SymbolEntry& e : table()) {
        if (name == QLatin1String(e.name))
            return &e;
    }
    return nullptr;
}

// Without a platform theme (the offscreen platform, a bare window manager) Qt searches no system
// icon folders and has no theme of a desktop; the chrome's symbolic icons then come from Adwaita,
// which the bootstrap installs. A desktop's own theme and search paths are left as they are.
//
// Qt settles its theme the first time anything looks up a themed icon: without a desktop theme
// it settles on "hicolor", the base theme every other inherits, which holds no symbolic icons (a
// warning alert shown before the first symbol settles it so). Both no theme and "hicolor" mean
// no desktop theme, so the name is checked at every look: the symbols load whatever was shown
// first.
void ensureThemeLookup()
{
    // The flag is set before the work, so the search paths are extended at most once per process.
    static bool searchPathsDone = false;
    if (!searchPathsDone) {
        searchPathsDone = true;
        // Directories are only appended. The paths Qt already has keep their order ahead of the
        // added ones.
        QStringList paths = QIcon::themeSearchPaths();
        const QStringList dataIcons = QStandardPaths::locateAll(
            QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
        bool changed = false;
        for (const QString& dir : dataIcons) {
            if (!paths.contains(dir)) {
                paths.append(dir);
                changed = true;
            }
        }
        if (!paths.contains(QStringLiteral("/usr/share/icons")) && QDir(QStringLiteral("/usr/share/icons")).exists()) {
            paths.append(QStringLiteral("/usr/share/icons"));
            changed = true;
        }
        // The search paths are rewritten only when something was appended.
        if (changed)
            QIcon::setThemeSearchPaths(paths);
        // Any fallback theme other than empty or "hicolor" is left as it is.
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    }
    // This check sits outside the once-only block, so it runs on every lookup.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
}

QIcon themeIcon(const char* theme)
{
    // Every theme lookup goes through here, so the theme is settled before fromTheme resolves the
    // name.
    ensureThemeLookup();
    return QIcon::fromTheme(QLatin1String(theme));
}

} // namespace

bool ChromeSymbols::has(const QString& name)
{
    const SymbolEntry* e = lookup(name);
    if (!e)
        return false;
    // A drawn glyph always counts as present. A theme entry counts only if its icon resolves, and
    // checking it may itself set the theme to Adwaita.
    return !e->theme || !themeIcon(e->theme).isNull();
}

QString ChromeSymbols::themeName(const QString& name)
{
    const SymbolEntry* e = lookup(name);
    // Unknown names and drawn glyphs both give an empty QString.
    return e && e->theme ? QLatin1String(e->theme) : QString();
}

// The point size is floored at 1, multiplied by 1.3 and rounded. For example, 13 gives 16.9, which
// rounds to 17; 0.5 gives 1.3, which rounds to 1.
double ChromeSymbols::boxSize(double pointSize) { return std::round(std::max(pointSize, 1.0) * 1.3); }

QImage ChromeSymbols::image(const QString& name, double pointSize, const QColor& tint, double devicePixelRatio)
{
    const SymbolEntry* e = lookup(name);
    if (!e)
        return {};
    // A ratio of zero or below is treated as 1.
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const double box = boxSize(pointSize);
    // The side in device pixels is rounded up and is at least 1. For example, box 17 at ratio 2
    // gives px 34.
    const int px = std::max(1, static_cast<int>(std::ceil(box * dpr)));

    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    // Pixels that nothing draws stay transparent, so the SourceIn tint later leaves them empty.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (e->theme) {
            const QIcon icon = themeIcon(e->theme);
            // Returning here destroys the painter and gives a null image, the same result as for
            // an unknown name.
            if (icon.isNull())
                return {};
            // Symbolic icons are drawn for 16-pixel grids; a small inset keeps their strokes
            // clear of the box edge like the drawn glyphs.
            const int inset = static_cast<int>(std::round(px * 0.08));
            const QRect target(inset, inset, px - 2 * inset, px - 2 * inset);
            p.drawPixmap(target, icon.pixmap(target.size()));
        } else {
            // After this scale the unit square covers the whole image. The lambda receives px as
            // boxPx, so strokeFor's clamp works in device pixels.
            p.scale(px, px);
            e->draw(p, px);
        }
        // SourceIn keeps each pixel's alpha and replaces its colour with the tint. The transform
        // is reset because, under the glyph scale, image.rect() would span far beyond the image.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.resetTransform();
        p.fillRect(image.rect(), tint);
    }
    // The ratio is set only after painting, so drawing used raw pixels while users of the image
    // see a box of boxSize logical pixels.
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace zandrel
