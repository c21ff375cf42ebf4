/*
 * Lists the Editor section's checks under their report names and runs them in that order against
 * one fixture. Checks that take the fixture are stored as they are, checks that make their own
 * images go through withoutFixture, and the blur check goes through a lambda that adds the pattern
 * rect. runEditorSuite makes the fixture once and hands each check to the harness, awaiting each
 * one before the next begins.
 */
#include "selftest/EditorSuite.h"

#include "selftest/EditorChecks.h"
#include "selftest/EditorFixtures.h"
#include "selftest/Harness.h"

namespace zandrel::SelfTest {

namespace {

// Adapts a check that takes no arguments to the EditorCheck body signature. The fixture argument
// is ignored.
template <QString (*Check)()>
QString withoutFixture(const QImage&)
{
    return Check();
}

} // namespace

const std::vector<EditorCheck>& editorChecks()
{
    // This is a function-local static, built on the first call and returned by reference after
    // that. Its order is the report order.
    static const std::vector<EditorCheck> checks{
        {QStringLiteral("Editor flattens untouched capture"), checkFlattensUntouchedCapture},
        {QStringLiteral("Editor keeps Retina pixels"), withoutFixture<checkKeepsRetinaPixels>},
        {QStringLiteral("Rectangle tool draws an outline"), checkRectangleOutline},
        {QStringLiteral("Ellipse tool draws a ring"), checkEllipseRing},
        {QStringLiteral("Line tool draws its segment only"), checkLineSegment},
        {QStringLiteral("Arrow tool draws shaft and head"), checkArrowShaftAndHead},
        {QStringLiteral("Arrowhead scales with the stroke"), checkArrowheadScales},
        {QStringLiteral("Pen tool draws the stroke path"), checkPenStrokePath},
        {QStringLiteral("Pen smooths hand tremor"), checkPenSmoothsTremor},
        {QStringLiteral("Highlight is translucent, not paint"), checkHighlightTranslucent},
        {QStringLiteral("Highlight stays visible on dark content"), withoutFixture<checkHighlightOnDark>},
        {QStringLiteral("Highlight multiplies, not washes"), withoutFixture<checkHighlightMultiplies>},
        {QStringLiteral("Blur actually blurs the region"),
         [](const QImage& fixture) { return checkBlurBlurs(fixture, kEditorPatternRect); }},
        {QStringLiteral("Text renders upright at its position"), checkTextUpright},
        {QStringLiteral("Text tool edits inline on the canvas"), checkTextEditsInline},
        {QStringLiteral("Text path never enters a modal run loop"), checkTextNeverModal},
        {QStringLiteral("Text annotation re-edits in place"), checkTextReEdits},
        {QStringLiteral("Number badge renders disc and digit"), checkNumberBadge},
        {QStringLiteral("Ink separates from its own colour"), withoutFixture<checkInkSeparates>},
        {QStringLiteral("Crop outputs the exact pixel region"), checkCropExactRegion},
        {QStringLiteral("Crop keeps Retina pixels"), withoutFixture<checkCropKeepsRetinaPixels>},
        {QStringLiteral("Crop carries annotations along"), checkCropCarriesAnnotations},
        {QStringLiteral("Aspect preset constrains the crop"), checkAspectPreset},
        {QStringLiteral("Crop snaps to edges and centres"), withoutFixture<checkCropSnaps>},
    };
    return checks;
}

QCoro::Task<> runEditorSuite(Report& report)
{
    report.print(QStringLiteral("\nEditor"));
    // One fixture serves the whole section. It is made before the first check and stays alive
    // until the loop ends.
    const QImage fixture = makeEditorFixture();
    for (const EditorCheck& c : editorChecks()) {
        // The body calls c.body synchronously and never suspends, so check has its outcome before
        // the loop moves on. Anything c.body throws is recorded by the harness as this check's
        // failure.
        co_await check(report, c.name, [&c, &fixture]() -> QCoro::Task<QString> { co_return c.body(fixture); });
    }
}

} // namespace zandrel::SelfTest
