// The eight command-line proof and demo modes: each one's switch, the name its result lines
// carry and the fixed files it writes under /tmp. The lines themselves are built here so that
// every mode words them alike: "<name> written to <output>" on success (a movie adds its summary
// in parentheses), "<name> failed: <reason>" on failure.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <string_view>

namespace zandrel::proofs {

enum class ModeKind { panelPreview, editorProof, cropProof, editorUIProof, ocrUIProof, heroDemo, blurDemo, cropDemo };

struct ProofMode {
    ModeKind kind;
    std::string_view flag;
    QString name;
    // The first is the one the success line names (the hero demo's poster is not named).
    QStringList outputs;
};

const std::array<ProofMode, 8>& proofModes();
const ProofMode& proofMode(ModeKind kind);

// "<name> written to <first output>", then " (<summary>)" when a summary is given.
QString successLine(const ProofMode& mode, const QString& summary = {});
// "<name> failed: <reason>".
QString failureLine(const ProofMode& mode, const QString& reason);

} // namespace zandrel::proofs
