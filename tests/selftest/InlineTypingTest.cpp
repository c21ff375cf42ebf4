// Typing into a document through a never-shown canvas, as the text checks and the editor proof do.
#include "selftest/InlineTyping.h"
#include "selftest/EditorFixtures.h"
#include "selftest/Harness.h"

#include "model/AnnotationDocument.h"
#include "model/Colors.h"

#include <QApplication>
#include <QUuid>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::SelfTest;

// Zero lines or only blank lines add no annotation. Several lines become one annotation with the
// lines joined by newlines.
TEST(InlineTyping, TypesLinesThroughTheCanvasCommit)
{
    struct Case {
        const char* label;
        QStringList lines;
        int annotations;
        QString text;
    };
    const Case cases[] = {
        {"no lines: opened and closed, nothing added", {}, 0, {}},
        {"one line", {QStringLiteral("Hello")}, 1, QStringLiteral("Hello")},
        {"two lines with Return between",
         {QStringLiteral("first"), QStringLiteral("second")},
         1,
         QStringLiteral("first\nsecond")},
        {"white space only adds nothing", {QStringLiteral("   "), QString()}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh document on the fixture image, so annotations never carry
        // over between cases.
        auto doc = std::make_shared<AnnotationDocument>(makeImageRef(makeEditorFixture()));
        const QColor blue = SystemColors::blue();
        // Typed at (60, 120) in size 30; the checks below expect exactly these values on the new
        // annotation.
        ASSERT_NO_THROW(typeInlineText(c.lines, doc, blue, {60, 120}, 30));
        ASSERT_EQ(doc->annotations().size(), c.annotations);
        if (c.annotations == 0)
            continue;
        const TextAnnotation* t = doc->annotations()[0].as<TextAnnotation>();
        ASSERT_TRUE(t);
        EXPECT_EQ(t->text, c.text);
        EXPECT_EQ(t->position, QPointF(60, 120));
        EXPECT_EQ(t->fontSize, 30);
        EXPECT_EQ(t->strokeColor, blue);
        // After the commit no annotation is left selected.
        EXPECT_FALSE(doc->selectedAnnotationID());
    }
}

// The click at (90, 175) lands on the existing size-24 text at (80, 180), so typing extends "OLD"
// into "OLD and\nmore". No annotation is added, and the id and the red colour stay.
TEST(InlineTyping, AClickOnExistingTextAppendsToIt)
{
    auto doc = std::make_shared<AnnotationDocument>(makeImageRef(makeEditorFixture()));
    const QUuid id = QUuid::createUuid();
    doc->add(TextAnnotation{id, 0, SystemColors::red(), 3, {80, 180}, QStringLiteral("OLD"), 24});
    typeInlineText({QStringLiteral(" and"), QStringLiteral("more")}, doc, SystemColors::blue(), {90, 175}, 24);
    ASSERT_EQ(doc->annotations().size(), 1);
    const TextAnnotation* t = doc->annotations()[0].as<TextAnnotation>();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->id, id);
    EXPECT_EQ(t->text, QStringLiteral("OLD and\nmore"));
    EXPECT_EQ(t->strokeColor, SystemColors::red()) << "the annotation keeps its own colour";
}

TEST(InlineTyping, ADocumentWithoutAnImageFailsBeforeAnyWindow)
{
    auto doc = std::make_shared<AnnotationDocument>(ImageRef());
    // Count top-level windows first, to detect any window that was made before the failure.
    const int windowsBefore = int(QApplication::topLevelWidgets().size());
    try {
        typeInlineText({QStringLiteral("x")}, doc, SystemColors::red(), {10, 10}, 24);
        ADD_FAILURE() << "no failure";
    } catch (const Failure& f) {
        // The failure comes from the missing image, before any typing happens.
        EXPECT_EQ(f.reason, QStringLiteral("document has no base image"));
    }
    EXPECT_EQ(int(QApplication::topLevelWidgets().size()), windowsBefore);
}
