// Runs self-test checks one after another into one silent report, as the runner does, and hands
// back each outcome.
#pragma once

#include "selftest/Harness.h"
#include "selftest/Report.h"

#include <QString>
#include <qcoro/qcorotask.h>

namespace zandrel::test {

struct CheckRun {
    SelfTest::Report report{[](const QString&) {}};
    const SelfTest::Outcome& operator()(const char* name, SelfTest::Body body)
    {
        QCoro::waitFor(SelfTest::check(report, QString::fromLatin1(name), std::move(body)));
        return last();
    }
    const SelfTest::Outcome& last() const { return report.outcomes().back(); }
};

} // namespace zandrel::test
