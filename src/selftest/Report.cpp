/*
 * Keeps the outcome list and writes each report line, either through the given printer or to
 * standard output. recordPass and recordFailure both go through record(), which stores the outcome
 * before printing its line. summarize() reads the whole list to print the totals and failures and
 * to choose the exit status.
 */
#include "selftest/Report.h"

#include <cstdio>
#include <utility>

namespace zandrel::SelfTest {

namespace {
constexpr int kNameColumns = 36;
}

// The final true truncates names longer than 36 columns; shorter names are padded with spaces to
// exactly 36.
QString reportColumn(const QString& name) { return name.leftJustified(kNameColumns, QLatin1Char(' '), true); }

Report::Report(Printer printer) : m_printer(std::move(printer)) {}

void Report::print(const QString& text) const
{
    if (m_printer) {
        m_printer(text);
        return;
    }
    // The line is encoded as UTF-8 with its line feed and written in one fwrite, then flushed.
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

void Report::recordPass(const QString& name, const QString& detail)
{
    record(QStringLiteral("  PASS  "), Outcome{name, true, detail});
}

void Report::recordFailure(const QString& name, const QString& reason)
{
    record(QStringLiteral("  FAIL  "), Outcome{name, false, reason});
}

void Report::record(const QString& verdict, Outcome outcome)
{
    // The outcome is in the list before its line is out, so anything that reads the list while
    // the line is printed already sees it.
    m_outcomes.push_back(std::move(outcome));
    const Outcome& o = m_outcomes.back();
    print(verdict + reportColumn(o.name) + QLatin1Char(' ') + o.detail);
}

int Report::summarize() const
{
    // Counts passes in one loop; the second loop prints only the failures, in the order they were
    // recorded.
    qsizetype passed = 0;
    for (const Outcome& o : m_outcomes)
        passed += o.passed ? 1 : 0;
    const auto total = static_cast<qsizetype>(m_outcomes.size());
    print(QStringLiteral("\n%1/%2 passed").arg(passed).arg(total));
    for (const Outcome& o : m_outcomes) {
        if (!o.passed)
            print(QStringLiteral("  failing: ") + o.name + QStringLiteral(" — ") + o.detail);
    }
    return passed == total ? 0 : 1;
}

} // namespace zandrel::SelfTest
