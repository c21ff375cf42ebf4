// Text is written in place on the canvas the way a user writes it: the click opens an inline
// editor that has the keys and wears the annotation's font, Return breaks the line, nothing
// reaches the document before Escape commits, the flow never runs a modal loop, and clicking
// existing text edits that very annotation.
#include "selftest/EditorChecks.h"

#include "editor/canvas/AnnotationCanvasView.h"
#include "model/Colors.h"
#include "model/Fonts.h"
#include "model/TextMetrics.h"
#include "selftest/EditorCheckTools.h"
#include "selftest/Harness.h"
#include "selftest/InlineTyping.h"
#include "selftest/ModalSentinel.h"
#include "selftest/PixelProbes.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace zandrel::SelfTest {

namespace {

// This is the requested size of every text annotation here. wearsAnnotationFont expects the editor
// to show it as 24 logical pixels.
constexpr double kFontSize = 24;

// Yields the first annotation through as<TextAnnotation>() only when the document holds exactly
// one annotation. Zero annotations or several give nullptr, so callers catch a wrong count with
// the same test.
const TextAnnotation* onlyText(const AnnotationDocument& doc)
{
    return doc.annotations().size() == 1 ? doc.annotations()[0].as<TextAnnotation>() : nullptr;
}

// The font the editor shows, as a reader would name it: family, weight and size in logical
// pixels on the editor's own screen.
QString fontDescription(const QFont& font, const QWidget* device)
{
    // Converts points to logical pixels as pointSizeF x dpi / 72, so 18pt on a 96 dpi screen reads
    // as 24 px. The result is rounded to two decimals for the message.
    const double px = font.pointSizeF() * device->logicalDpiY() / 72.0;
    return QStringLiteral("%1 weight %2 at %3 px")
        .arg(font.family())
        .arg(int(font.weight()))
        .arg(decimal(std::round(px * 100) / 100));
}

// The annotation's own face at display scale 1: the medium-weight text face of 24 logical pixels.
bool wearsAnnotationFont(const QFont& font, const QWidget* device)
{
    // Family and weight must equal those of Fonts::system(24, Medium) for this device. The size is
    // converted to logical pixels and must come within 0.01 of 24.
    const QFont expected = Fonts::system(kFontSize, QFont::Medium, device);
    const double px = font.pointSizeF() * device->logicalDpiY() / 72.0;
    return font.family() == expected.family() && font.weight() == expected.weight() && std::abs(px - kFontSize) < 0.01;
}

} // namespace

// Each step relies on the state the step before it left. An empty edit is opened and abandoned,
// then a second edit is typed across two lines and committed with Escape, and only after that are
// the document and the flattened pixels read.
QString checkTextEditsInline(const QImage& fixture)
{
    auto doc = documentOn(fixture);
    TextCanvas text(doc, SystemColors::red(), kFontSize);
    AnnotationCanvasView* canvas = text.canvas();

    syntheticClick(canvas, {80, 180});
    if (!text.editor())
        throw Failure{QStringLiteral("no inline editor appeared on the text tool click")};
    // Clicking outside the empty editor must close it and must leave no annotation, because an
    // empty text would have no visible ink.
    syntheticClick(canvas, {400, 300});
    if (text.editor())
        throw Failure{QStringLiteral("clicking away did not end the empty edit")};
    if (!doc->annotations().isEmpty()) {
        throw Failure{
            QStringLiteral("an empty edit left %1 annotation(s) — invisible ink").arg(doc->annotations().size())};
    }
    syntheticClick(canvas, {80, 180});
    // This is held in a QPointer, so once Escape deletes the editor it reads null instead of
    // dangling. The teardown test after Escape relies on that.
    QPointer<InlineTextEditor> editor = text.editor();
    if (!editor)
        throw Failure{QStringLiteral("no inline editor appeared on the second click")};
    // A canvas that is its own window has no host window to give focus to, so that case fails too.
    // Otherwise the window's focus widget must be the editor, or typed keys would not reach it.
    if (canvas->window() == canvas || canvas->window()->focusWidget() != editor)
        throw Failure{QStringLiteral("the inline editor is not first responder — typing would go nowhere")};
    if (!wearsAnnotationFont(editor->font(), editor)) {
        throw Failure{QStringLiteral("editor wears %1, not the annotation font at canvas scale — the edit would not be "
                                     "WYSIWYG")
                          .arg(fontDescription(editor->font(), editor))};
    }
    editor->insertText(QStringLiteral("INLINE"));
    syntheticKeyPress(editor, Qt::Key_Return);
    editor->insertText(QStringLiteral("ZOQ"));
    // Typing must not change the document. The Return above must therefore add a line inside the
    // edit rather than commit it.
    if (!doc->annotations().isEmpty())
        throw Failure{QStringLiteral("the annotation reached the document before commit")};
    syntheticKeyPress(editor, Qt::Key_Escape);
    // Teardown passes only if the canvas no longer reports an editor and the old editor is either
    // deleted (a null QPointer) or detached from any parent.
    if (text.editor() || (editor && editor->parentWidget()))
        throw Failure{QStringLiteral("Escape did not tear the editor down")};

    const TextAnnotation* committed = onlyText(*doc);
    if (!committed)
        throw Failure{
            QStringLiteral("commit produced %1 annotations, expected one text").arg(doc->annotations().size())};
    if (committed->text != QStringLiteral("INLINE\nZOQ")) {
        throw Failure{QStringLiteral("committed %1 — Return did not make a newline").arg(quoted(committed->text))};
    }
    // The annotation's position must land within half a point of the click point on each axis.
    const QPointF clicked(80, 180);
    // Written so that a coordinate that is not a number fails too.
    if (!(std::abs(committed->position.x() - clicked.x()) < 0.5 &&
          std::abs(committed->position.y() - clicked.y()) < 0.5)) {
        throw Failure{
            QStringLiteral("committed at %1, clicked at %2").arg(pointText(committed->position), pointText(clicked))};
    }
    if (doc->selectedAnnotationID())
        throw Failure{QStringLiteral("Escape left the annotation selected")};

    const Flattened f = flattenAndRead(*doc, fixture);
    // The first line box starts baselineOffset above the click's y and is one lineHeight tall, and
    // the second box sits one lineHeight lower. Each box is as wide as TextMetrics measures its
    // own word at 24 points.
    const double h = TextMetrics::lineHeight(kFontSize);
    const double d = TextMetrics::baselineOffset(kFontSize);
    const QRectF firstLine(80, 180 - d, TextMetrics::lineWidth(QStringLiteral("INLINE"), kFontSize), h);
    const QRectF secondLine(80, 180 - d + h, TextMetrics::lineWidth(QStringLiteral("ZOQ"), kFontSize), h);
    const int firstInk = changedPixelCount(f.before, f.after, firstLine);
    const int secondInk = changedPixelCount(f.before, f.after, secondLine);
    // The floor is 150 px for the six letters and 80 px for the three, so a second line that did
    // not render fails on its own message.
    if (firstInk <= 150)
        throw Failure{QStringLiteral("only %1 px of ink in the first line's box").arg(firstInk)};
    if (secondInk <= 80) {
        throw Failure{QStringLiteral("only %1 px of ink in the second line's box — the typed newline did not render")
                          .arg(secondInk)};
    }
    requireCleanOutside(f, committed->bounds(), 8);
    return QStringLiteral("typed INLINE+Return+ZOQ on the canvas; ink %1/%2 px in the two line boxes, clean outside")
        .arg(firstInk)
        .arg(secondInk);
}

// The sentinel is created before anything else, so it covers the whole click, type and commit. A
// modal widget that is already active fails the check up front, because it could not be attributed
// to the text path.
QString checkTextNeverModal(const QImage& fixture)
{
    ModalSentinel sentinel;
    auto doc = documentOn(fixture);
    if (QApplication::activeModalWidget())
        throw Failure{QStringLiteral("a modal window predates the text flow — cannot attribute")};
    typeInlineText({QStringLiteral("No modals here")}, doc, SystemColors::red(), {60, 120}, kFontSize);
    if (QApplication::activeModalWidget())
        throw Failure{QStringLiteral("NSApp.modalWindow is still set after the text flow")};
    // Passing needs both conditions: no modal widget left after the flow, and no modal loop
    // entered during it, as reported by fired().
    if (sentinel.fired())
        throw Failure{QStringLiteral("a modal run loop was entered on the text path — the sentinel had to abort it")};
    if (doc->annotations().size() != 1)
        throw Failure{QStringLiteral("the flow committed %1 annotations, expected 1").arg(doc->annotations().size())};
    return QStringLiteral("click, type, commit with NSApp.modalWindow nil throughout; sentinel never fired");
}

// Seeds one text through the inline route, reopens it by clicking on it, replaces its text, checks
// the pixels, then undo and redo, and finally empties it with a second reopen. Each step starts
// from the document state the previous step left.
QString checkTextReEdits(const QImage& fixture)
{
    auto doc = documentOn(fixture);
    TextCanvas text(doc, SystemColors::red(), kFontSize);
    AnnotationCanvasView* canvas = text.canvas();

    syntheticClick(canvas, {80, 180});
    if (!text.editor())
        throw Failure{QStringLiteral("no editor on the seeding click")};
    text.editor()->insertText(QStringLiteral("OLD"));
    syntheticKeyPress(text.editor(), Qt::Key_Escape);
    const TextAnnotation* seeded = onlyText(*doc);
    if (!seeded)
        throw Failure{QStringLiteral("seeding through the inline route failed")};
    // Copied by value, so the id and position compared later do not depend on the pointer into the
    // document staying valid after the edit.
    const TextAnnotation original = *seeded;

    // 10 points into the word and 5 above its baseline.
    const QPointF onOld(90, 175);
    syntheticClick(canvas, onOld);
    InlineTextEditor* editor = text.editor();
    if (!editor)
        throw Failure{QStringLiteral("clicking existing text with the text tool did not reopen it")};
    if (editor->toPlainText() != QStringLiteral("OLD")) {
        throw Failure{QStringLiteral("editor opened with %1 instead of the annotation's text")
                          .arg(quoted(editor->toPlainText()))};
    }
    // Range {0,3} covers all three characters of OLD, so the result is NEW WORDS alone.
    editor->insertText(QStringLiteral("NEW WORDS"), InlineTextEditor::TextRange{0, 3});
    syntheticKeyPress(editor, Qt::Key_Escape);
    const TextAnnotation* edited = onlyText(*doc);
    if (!edited) {
        throw Failure{QStringLiteral("re-edit changed the annotation count to %1").arg(doc->annotations().size())};
    }
    // A matching id shows that the edit updated the clicked annotation rather than removing it and
    // adding a new one.
    if (edited->id != original.id)
        throw Failure{QStringLiteral("re-edit replaced the annotation instead of editing it")};
    if (edited->text != QStringLiteral("NEW WORDS") || edited->position != original.position) {
        throw Failure{
            QStringLiteral("re-edit produced %1 at %2").arg(quoted(edited->text), pointText(edited->position))};
    }

    const Flattened f = flattenAndRead(*doc, fixture);
    const double oldWidth = TextMetrics::lineWidth(QStringLiteral("OLD"), kFontSize);
    const double newWidth = TextMetrics::lineWidth(QStringLiteral("NEW WORDS"), kFontSize);
    // The box starts 4 points past where OLD ended, so ink from the old word cannot count. It
    // covers the rest of the measured width of NEW WORDS within the same line box.
    const QRectF beyond(80 + oldWidth + 4, 180 - TextMetrics::baselineOffset(kFontSize), newWidth - oldWidth - 4,
                        TextMetrics::lineHeight(kFontSize));
    const int ink = changedPixelCount(f.before, f.after, beyond);
    if (ink <= 100) {
        throw Failure{
            QStringLiteral("only %1 px of ink beyond the old width — the replacement text did not render").arg(ink)};
    }
    // A single undo must bring OLD back. The redo then reapplies NEW WORDS, so the wipe edit
    // starts from the re-edited text.
    doc->undo();
    const TextAnnotation* restored =
        doc->annotations().isEmpty() ? nullptr : doc->annotations()[0].as<TextAnnotation>();
    if (!restored || restored->text != QStringLiteral("OLD"))
        throw Failure{QStringLiteral("undo after re-edit did not restore the original text")};
    doc->redo();

    // NEW WORDS starts at the same position as OLD, so the same point still lands on the text.
    syntheticClick(canvas, onOld);
    InlineTextEditor* wipe = text.editor();
    if (!wipe)
        throw Failure{QStringLiteral("no editor for the wipe edit")};
    // Replaces the whole current text, whatever its length, with an empty string.
    wipe->insertText(QString(), InlineTextEditor::TextRange{0, wipe->toPlainText().size()});
    syntheticKeyPress(wipe, Qt::Key_Escape);
    if (!doc->annotations().isEmpty())
        throw Failure{QStringLiteral("an emptied text annotation stayed in the document")};
    // After the discard, the flattened output must match the base exactly, so no trace of the
    // removed text remains.
    const Flattened wiped = flattenAndRead(*doc, fixture);
    if (const std::optional<ChangedPixel> hit = firstChangedPixel(wiped.before, wiped.after))
        throw Failure{QStringLiteral("pixel (%1,%2) still differs after the discard").arg(hit->x).arg(hit->y)};
    return QStringLiteral("reopened pre-filled, same id, ink extends %1 px; empty commit discards to pixel-identical")
        .arg(ink);
}

} // namespace zandrel::SelfTest
