// `zandrel --self-test` on a real X display, inside the scene helper: its report lists exactly the
// checks of checks.manifest, in that order, every one passing, and ends with the summary.
#include "selftest/ProcessRun.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace zandrel::test;

namespace {

// Reads the manifest, one check name per line, skipping blank lines and lines that start with '#'.
// An unreadable file yields one placeholder name instead of an empty list.
QStringList manifest()
{
    QFile file(QStringLiteral(ZANDREL_SELFTEST_MANIFEST));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {QStringLiteral("<unreadable manifest>")};
    QStringList names;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Kept lines are not trimmed, so the next test can see stray spaces around a name.
        if (!line.trimmed().isEmpty() && !line.startsWith(QLatin1Char('#')))
            names << line;
    }
    return names;
}

} // namespace

TEST(SelfTestReport, ManifestNamesAreShortUniqueAsciiTitles)
{
    const QStringList names = manifest();
    QSet<QString> seen;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // Up to 42 characters are allowed, though the report shows only the first 36; the
        // comparison below cuts the names the same way.
        EXPECT_LE(name.size(), 42);
        EXPECT_EQ(name, name.trimmed());
        // Only printable ASCII, from space up to '~'.
        EXPECT_TRUE(
            std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; }));
        EXPECT_FALSE(seen.contains(name)) << "listed twice";
        seen.insert(name);
    }
}

TEST(SelfTestReport, RunOnARealDisplayListsTheManifestsChecksInOrderAllPassing)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (run under scripts/x-session)";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Removing an inherited platform choice lets the program pick its platform from the X display.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // The scene helper runs everything after "--" as the command. The whole self-test gets 600 000
    // ms.
    const ProcessRun run = runProgram(
        QStringLiteral(ZANDREL_SCENE),
        {QStringLiteral("--"), QStringLiteral(ZANDREL_EXECUTABLE), QStringLiteral("--self-test")}, env, 600'000);
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    const QStringList lines = run.out.split(QLatin1Char('\n'));

    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Zandrel self-test — io.quorvanta.zandrel ")))
        << lines[0].toStdString();
    EXPECT_EQ(lines[1], QString());

    QStringList reported;
    for (const QString& line : lines) {
        // Skip the 8-character status prefix, take the 36-column name, and trim its padding.
        if (line.startsWith(QStringLiteral("  PASS  ")) || line.startsWith(QStringLiteral("  FAIL  ")))
            reported << line.mid(8, 36).trimmed();
    }
    QStringList expected;
    // Cut to 36 characters, as the report does.
    for (const QString& name : manifest())
        expected << name.left(36);
    // Comparing joined text shows both whole lists when they differ.
    EXPECT_EQ(reported.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());

    // The same count on both sides of the slash means every check passed.
    const QString summary = QStringLiteral("%1/%1 passed").arg(expected.size());
    EXPECT_TRUE(lines.contains(summary)) << "no \"" << summary.toStdString() << "\" in:\n" << run.out.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
}
