// scripts/include-graph over small source trees written for each case: the upward include, a
// folder missing from the layers, a backend named above the composition root, a cycle between a
// folder and its subfolder, a cycle between two files through their sources (an include beside
// the file, a second source of a type), and the includes it must leave alone.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One fixture tree, together with the exact output the script must give for it.
struct Case {
    const char* name;
    // Each file (below src/) and what it includes.
    std::vector<std::pair<QString, QStringList>> files;
    // The problems reported, one a line, in order; none means the tree passes.
    std::vector<std::string> problems;
};

struct Outcome {
    // Stays -1 when the process crashed, so it matches neither the 0 nor the 1 the test expects.
    int status = -1;
    std::vector<std::string> lines;
};

// Writes each file under a fresh temporary src folder, runs the script on that folder and collects
// its output lines.
Outcome run(const Case& c)
{
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("src"));
    for (const auto& [path, includes] : c.files) {
        const QString file = src + QLatin1Char('/') + path;
        EXPECT_TRUE(QDir().mkpath(QFileInfo(file).path()));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("// fixture\n");
        for (const QString& include : includes)
            out.write(QStringLiteral("#include \"%1\"\n").arg(include).toUtf8());
        // Every file also gets a system include, which the script must not count as an edge.
        out.write("#include <vector>\n");
    }
    QProcess process;
    // Only the src folder is passed; the path of the script comes from the ZANDREL_INCLUDE_GRAPH
    // macro.
    process.start(QStringLiteral(ZANDREL_INCLUDE_GRAPH), {src});
    // A process that has not finished within 60 s fails the test, and the error string is added to
    // the failure message.
    EXPECT_TRUE(process.waitForFinished(60000)) << process.errorString().toStdString();
    Outcome outcome;
    outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    // Only standard output is compared; SkipEmptyParts drops the empty piece left after the final
    // newline.
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        outcome.lines.push_back(line.toStdString());
    return outcome;
}

const std::vector<Case>& cases()
{
    // Built once and kept in a static, since ValuesIn and the name generator both read from it.
    // The include "B.h" in the file-cycle case has no folder, so it is found beside model/A.cpp as
    // model/B.h. The case with model/AEditing.cpp shows that this second source is reported as
    // part of model/A.
    static const std::vector<Case> all = {
        {"aTreeThatKeepsTheRulesPasses",
         {{"base/Image.h", {}},
          {"model/Document.h", {"base/Image.h"}},
          {"model/Document.cpp", {"model/Document.h", "Document.moc"}},
          {"editor/chrome/Bar.h", {"model/Document.h"}},
          {"editor/Root.cpp", {"editor/chrome/Bar.h", "model/Document.h"}},
          {"app/Main.cpp", {"editor/chrome/Bar.h", "platform/x11/Screen.h"}},
          {"platform/x11/Screen.h", {}}},
         {}},
        {"anIncludeUpTheLayersIsNamed",
         {{"base/Image.h", {"model/Document.h"}}, {"model/Document.h", {}}},
         {"upward include: base/Image.h includes model/Document.h (base/ is not above model/)"}},
        {"aFolderOutsideTheLayersIsNamed",
         {{"gadgets/Gadget.h", {"base/Image.h"}}, {"base/Image.h", {}}},
         {"folder gadgets/ has no place in the layers (scripts/include-graph LAYERS)"}},
        {"aBackendIsNamedOnlyByTheCompositionRoot",
         {{"editor/Root.cpp", {"platform/x11/Screen.h"}}, {"platform/x11/Screen.h", {}}},
         {"upward include: editor/Root.cpp includes platform/x11/Screen.h (editor/ is not above platform/x11/)"}},
        {"aSubfolderIncludingItsParentIsAFolderCycle",
         {{"editor/Tables.h", {}},
          {"editor/Root.cpp", {"editor/chrome/Bar.h"}},
          {"editor/chrome/Bar.h", {}},
          {"editor/chrome/Bar.cpp", {"editor/chrome/Bar.h", "editor/Tables.h"}}},
         {"folder cycle: editor/ -> editor/chrome/ -> editor/"}},
        {"twoFilesIncludingEachOthersHeadersAreAFileCycle",
         {{"model/A.h", {}},
          {"model/A.cpp", {"model/A.h", "B.h"}},
          {"model/B.h", {}},
          {"model/B.cpp", {"model/B.h", "model/A.h"}}},
         {"file cycle: model/A -> model/B -> model/A (model/A.cpp includes model/B.h; model/B.cpp includes "
          "model/A.h)"}},
        {"aSecondSourceOfATypeCountsAsThatType",
         {{"model/A.h", {}},
          {"model/A.cpp", {"model/A.h"}},
          {"model/AEditing.cpp", {"model/A.h", "model/B.h"}},
          {"model/B.h", {}},
          {"model/B.cpp", {"model/B.h", "model/A.h"}}},
         {"file cycle: model/A -> model/B -> model/A (model/AEditing.cpp includes model/B.h; model/B.cpp "
          "includes model/A.h)"}},
    };
    return all;
}

// An empty fixture; each instance runs once per element of cases().
class IncludeGraph : public ::testing::TestWithParam<Case> {};

TEST_P(IncludeGraph, ReportsExactlyTheBrokenRules)
{
    const Case& c = GetParam();
    const Outcome outcome = run(c);
    // A case with no listed problems must exit 0 and print exactly one summary line. For the first
    // tree, with 7 files, that line is "include-graph: 7 files, no upward include, no cycle".
    if (c.problems.empty()) {
        EXPECT_EQ(outcome.status, 0);
        const std::string passed =
            "include-graph: " + std::to_string(c.files.size()) + " files, no upward include, no cycle";
        EXPECT_EQ(outcome.lines, std::vector<std::string>{passed});
    } else {
        // A broken tree must exit 1 and list its problems in exactly the expected order, with
        // nothing else printed.
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.lines, c.problems);
    }
}

// Each case's name becomes its test name, so names must be unique and made only of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Tree, IncludeGraph, ::testing::ValuesIn(cases()),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
