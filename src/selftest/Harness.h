// Runs one self-test check: awaits its body on the main thread, records a pass with the body's
// detail or a failure with its reason, and prints the check's one report line. A failure of any
// kind, a body that never finishes included, ends only that check; the run goes on.
#pragma once

#include "selftest/Report.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>

namespace zandrel::SelfTest {

// What a check throws to fail with a reason; the reason is reported unchanged.
struct Failure {
    QString reason;
};

// A check's work: returns the pass detail or throws. It captures whatever it needs (fixtures,
// the capture slot by reference) when the suite builds it.
using Body = std::function<QCoro::Task<QString>()>;

// A check still unfinished after this long fails, so one hung check cannot stall the whole run.
// The checks bound their own waits well inside it.
inline constexpr std::chrono::milliseconds kCheckTimeLimit{60'000};

// Awaits the body and records its outcome in the report; never throws. A body that outlives its
// time limit is abandoned: it may go on running, but nothing it does later is recorded.
QCoro::Task<> check(Report& report, QString name, Body body, std::chrono::milliseconds timeLimit = kCheckTimeLimit);

// The reason reported for an error thrown out of a body: a Failure's reason; a standard
// exception's what(); an Error value's description; for anything else a fixed text.
QString reasonOf(std::exception_ptr error);

} // namespace zandrel::SelfTest
