#include "selftest/SelfTest.h"

#include "selftest/EditorChromeSuite.h"
#include "selftest/EditorSuite.h"
#include "selftest/Harness.h"

#include <QCoreApplication>

namespace zandrel::SelfTest {

QString headerText(const Identity& identity)
{
    const QString id = identity.bundleIdentifier.isEmpty() ? QStringLiteral("NO BUNDLE ID")
                                                           : identity.bundleIdentifier;
    return QStringLiteral("Zandrel self-test — ") + id + QLatin1Char(' ')
           + identity.version.value_or(QStringLiteral("?")) + QLatin1Char('\n');
}

Report& report()
{
    static Report instance;
    return instance;
}

std::optional<int> preflight(Report& report, const Identity& identity, const DisplayProbe& probe)
{
    report.print(headerText(identity));
    if (probe() > 0)
        return std::nullopt;
    report.print(QStringLiteral("NO DISPLAY ATTACHED OR THE DISPLAY IS ASLEEP."));
    report.print(QStringLiteral("Capture, panel and recording checks cannot run. Wake the display"));
    report.print(QStringLiteral("(`xset dpms force on`) and rerun. This is not a code failure."));
    return 2;
}

QCoro::Task<int> runSections(Report& report)
{
    // Each section joins here, in report order, once the components it drives exist; a section
    // that cannot run yet is left out rather than reported as passed or skipped. The Shortcuts
    // suite prints its heading itself once it exists; until then the runner does, for the one
    // check of that section that stands already.
    report.print(QStringLiteral("\nShortcuts"));
    co_await check(report, QStringLiteral("Editor never magnifies a small capture"), checkNeverMagnifies);
    co_await runEditorSuite(report);
    co_await runEditorChromeSuite(report);
    co_return report.summarize();
}

QCoro::Task<> run()
{
    const int status = co_await runSections(report());
    QCoreApplication::exit(status);
}

} // namespace zandrel::SelfTest
