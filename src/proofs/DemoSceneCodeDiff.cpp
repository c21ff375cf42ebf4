// The code review pane: a unified diff of one of the program's own source files, dark, with a
// header strip and 24 rows on tinted bands.
#include "proofs/DemoScene.h"
#include "proofs/SceneText.h"

#include <QPainter>

#include <array>

namespace zandrel::proofs::DemoScene {

namespace {

// Colours of the diff pane, built fresh for each draw. The three band colours are dark tints laid
// behind removed, added and hunk rows. `added` and `removed` also colour the header counts and the
// row markers.
struct Palette {
    QColor page = rgb(20, 24, 31);
    QColor header = rgb(27, 33, 43);
    QColor hairline = rgb(43, 50, 64);
    QColor title = rgb(201, 209, 217);
    QColor added = rgb(74, 194, 107);
    QColor removed = rgb(244, 112, 103);
    QColor addedBand = rgb(28, 53, 39);
    QColor removedBand = rgb(61, 33, 38);
    QColor hunkBand = rgb(29, 42, 64);
    QColor hunkText = rgb(140, 180, 240);
    QColor addedCode = rgb(182, 226, 193);
    QColor removedCode = rgb(239, 184, 180);
    QColor contextCode = rgb(182, 191, 201);
    QColor lineNumbers = rgb(97, 108, 123);
};

// The 24 diff rows, built once on the first call and returned by reference after that. The 24
// matches the divisor of the row pitch in codeDiffWindow, so every row gets one slot. An empty
// oldNumber or newNumber leaves that number column blank. Hunk rows carry their whole header in
// `code`.
const std::array<Line, 24>& rows()
{
    static const std::array<Line, 24> table{{
        {u'@', {}, {}, QStringLiteral("@@ -436,11 +436,16 @@ final class CapturePanel: NSPanel {")},
        {u' ', QStringLiteral("436"), QStringLiteral("436"),
         QStringLiteral("    /// The card's fixed footprint; the halo rides outside it.")},
        {u' ', QStringLiteral("437"), QStringLiteral("437"),
         QStringLiteral("    static let cardSize = NSSize(width: 240, height: 160)")},
        {u'-', QStringLiteral("438"), {}, QStringLiteral("    static let arrivalDuration: TimeInterval = 0.25")},
        {u'+', {}, QStringLiteral("438"), QStringLiteral("    /// Arrival is a spring, not a duration \u2014 mass 1,")},
        {u'+', {}, QStringLiteral("439"), QStringLiteral("    /// stiffness 340, damping 26, matched by the demos.")},
        {u'+', {}, QStringLiteral("440"), QStringLiteral("    static let arrivalSpring = SpringTiming(mass: 1,")},
        {u'+', {}, QStringLiteral("441"), QStringLiteral("        stiffness: 340, damping: 26)")},
        {u' ', QStringLiteral("439"), QStringLiteral("442"), {}},
        {u' ', QStringLiteral("440"), QStringLiteral("443"), QStringLiteral("    func playArrival() {")},
        {u'-', QStringLiteral("441"), {}, QStringLiteral("        animator().alphaValue = 1")},
        {u'+',
         {},
         QStringLiteral("444"),
         QStringLiteral("        let anim = CASpringAnimation(keyPath: \"transform.scale\")")},
        {u'+', {}, QStringLiteral("445"), QStringLiteral("        anim.mass = Self.arrivalSpring.mass")},
        {u'+', {}, QStringLiteral("446"), QStringLiteral("        anim.stiffness = Self.arrivalSpring.stiffness")},
        {u'+', {}, QStringLiteral("447"), QStringLiteral("        anim.damping = Self.arrivalSpring.damping")},
        {u'+', {}, QStringLiteral("448"), QStringLiteral("        contentView?.layer?.add(anim, forKey: \"arrival\")")},
        {u' ', QStringLiteral("442"), QStringLiteral("449"), QStringLiteral("        orderFrontRegardless()")},
        {u' ', QStringLiteral("443"), QStringLiteral("450"), QStringLiteral("    }")},
        {u'@', {}, {}, QStringLiteral("@@ -458,7 +463,8 @@ final class CapturePanel: NSPanel {")},
        {u' ', QStringLiteral("458"), QStringLiteral("463"), QStringLiteral("    func dismiss(animated: Bool) {")},
        {u'-', QStringLiteral("459"), {}, QStringLiteral("        close()")},
        {u'+', {}, QStringLiteral("464"), QStringLiteral("        guard animated else { return close() }")},
        {u'+', {}, QStringLiteral("465"), QStringLiteral("        playDismissFade { self.close() }")},
        {u' ', QStringLiteral("460"), QStringLiteral("466"), QStringLiteral("    }")},
    }};
    return table;
}

} // namespace

// Fixed vertical layout: a 52-point header strip with a hairline at y 52, then the rows from y 66.
// Widths follow W only through the right-anchored header counts and the full-width bands.
void codeDiffWindow(QPainter& painter, QSizeF size)
{
    const Palette c;
    const double W = size.width();
    const double H = size.height();

    fillRect(painter, c.page, {0, 0, W, H}, 0);
    fillRect(painter, c.header, {0, 0, W, 52}, 0);
    // The hairline goes straight through QPainter::fillRect rather than the scene's fillRect
    // helper.
    painter.fillRect(QRectF(0, 52, W, 1), c.hairline);

    drawText(painter, QStringLiteral("Zandrel/Overlay/CapturePanel"), monoFont(painter, 13, QFont::DemiBold), c.title,
             {24, 16});
    const QFont counts = monoFont(painter, 12.5, QFont::DemiBold);
    // Both counts are placed from the right edge (W − 118 and W − 72), so they stay in the corner
    // at any width.
    drawText(painter, QStringLiteral("+41"), counts, c.added, {W - 118, 17});
    // The header's count carries the minus sign, the rows' markers the hyphen-minus.
    drawText(painter, QStringLiteral("\u22127"), counts, c.removed, {W - 72, 17});

    const QFont hunkFont = monoFont(painter, 12);
    const QFont numberFont = monoFont(painter, 11.5);
    const QFont codeFont = monoFont(painter, 12);
    // The rows share everything below y 80, so 24 rows end 14 points above the bottom. For
    // example, H = 560 gives a pitch of 20, and the last row's top is 66 + 23 × 20 = 526.
    const double pitch = (H - 80) / 24;
    for (std::size_t i = 0; i < rows().size(); ++i) {
        const Line& row = rows()[i];
        const double top = 66 + static_cast<double>(i) * pitch;
        const bool added = row.kind == u'+';
        const bool removed = row.kind == u'-';
        const bool hunk = row.kind == u'@';
        // Context rows get no band and show the page colour. Each band starts 4 points above the
        // text top and is one pitch tall, so neighbouring bands meet with no gap.
        if (added || removed || hunk)
            painter.fillRect(QRectF(0, top - 4, W, pitch), added ? c.addedBand : removed ? c.removedBand : c.hunkBand);
        // A hunk row shows only its header text at the left margin, with no line numbers and no
        // marker.
        if (hunk) {
            drawText(painter, row.code, hunkFont, c.hunkText, {24, top});
            continue;
        }
        // Fixed columns: old number at x 24, new number at 62, marker at 100, code at 118.
        drawText(painter, row.oldNumber, numberFont, c.lineNumbers, {24, top});
        drawText(painter, row.newNumber, numberFont, c.lineNumbers, {62, top});
        // The marker is the row's own kind character, so it is the hyphen-minus or plus, and
        // context rows leave the marker column empty.
        if (added || removed)
            drawText(painter, QString(row.kind), codeFont, added ? c.added : c.removed, {100, top});
        drawText(painter, row.code, codeFont,
                 added         ? c.addedCode
                     : removed ? c.removedCode
                               : c.contextCode,
                 {118, top});
    }
}

} // namespace zandrel::proofs::DemoScene
