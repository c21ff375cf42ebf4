/*
 * Holds the one table of proof modes, finds a mode by its kind, and words each mode's success and
 * failure lines from its name and first output.
 */
#include "proofs/ProofModes.h"

#include <algorithm>

namespace zandrel::proofs {

const std::array<ProofMode, 8>& proofModes()
{
    // Built once, on the first call, as a function-local static; every ModeKind value has exactly
    // one entry, and each entry has at least one output.
    static const std::array<ProofMode, 8> modes{{
        {ModeKind::panelPreview,
         "--panel-preview",
         QStringLiteral("panel preview"),
         {QStringLiteral("/tmp/zandrel-panel-preview.png")}},
        {ModeKind::editorProof,
         "--editor-proof",
         QStringLiteral("editor proof"),
         {QStringLiteral("/tmp/zandrel-editor-proof.png")}},
        {ModeKind::cropProof,
         "--crop-proof",
         QStringLiteral("crop proof"),
         {QStringLiteral("/tmp/zandrel-crop-proof.png")}},
        {ModeKind::editorUIProof,
         "--editor-ui-proof",
         QStringLiteral("editor UI proof"),
         {QStringLiteral("/tmp/zandrel-editor-ui.png")}},
        {ModeKind::ocrUIProof,
         "--ocr-ui-proof",
         QStringLiteral("OCR UI proof"),
         {QStringLiteral("/tmp/zandrel-ocr-ui.png")}},
        {ModeKind::heroDemo,
         "--hero-demo",
         QStringLiteral("hero demo"),
         {QStringLiteral("/tmp/zandrel-hero-demo.mp4"), QStringLiteral("/tmp/zandrel-hero-poster.png")}},
        {ModeKind::blurDemo,
         "--blur-demo",
         QStringLiteral("blur demo"),
         {QStringLiteral("/tmp/zandrel-blur-demo.mp4")}},
        {ModeKind::cropDemo,
         "--crop-demo",
         QStringLiteral("crop demo"),
         {QStringLiteral("/tmp/zandrel-crop-demo.mp4")}},
    }};
    return modes;
}

const ProofMode& proofMode(ModeKind kind)
{
    const auto& modes = proofModes();
    // The dereference needs every kind to be present in the table, so a new ModeKind also needs an
    // entry here.
    return *std::find_if(modes.begin(), modes.end(), [kind](const ProofMode& m) { return m.kind == kind; });
}

QString successLine(const ProofMode& mode, const QString& summary)
{
    // Only the first output is named: the hero demo's line reads "hero demo written to
    // /tmp/zandrel-hero-demo.mp4", without its poster.
    QString line = mode.name + QStringLiteral(" written to ") + mode.outputs.front();
    // An empty summary adds nothing, so the still proofs' lines end at the path.
    if (!summary.isEmpty())
        line += QStringLiteral(" (") + summary + QLatin1Char(')');
    return line;
}

QString failureLine(const ProofMode& mode, const QString& reason)
{
    return mode.name + QStringLiteral(" failed: ") + reason;
}

} // namespace zandrel::proofs
