#include "selftest/Harness.h"

#include "base/Result.h"

#include <QObject>
#include <qcoro/qcorosignal.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zandrel::SelfTest {

namespace {

// Where a body leaves its verdict. The check awaits settled() with its time limit; the body's
// own task holds a reference too, so an abandoned body still has somewhere to finish.
class Settlement : public QObject {
    Q_OBJECT
public:
    struct Verdict {
        bool passed;
        QString text;
    };
    std::optional<Verdict> verdict;

signals:
    void settled();
};

QCoro::Task<> settle(Body body, std::shared_ptr<Settlement> settlement)
{
    Settlement::Verdict verdict{false, {}};
    try {
        // Awaited into a named value first: GCC 12 destroys the awaited temporary of a braced
        // initialiser once too often inside a coroutine, and the detail's text was freed early.
        QString detail = co_await body();
        verdict = {true, std::move(detail)};
    } catch (...) {
        verdict = {false, reasonOf(std::current_exception())};
    }
    settlement->verdict = std::move(verdict);
    emit settlement->settled();
}

QString seconds(std::chrono::milliseconds limit)
{
    return QString::number(static_cast<double>(limit.count()) / 1000.0);
}

} // namespace

QString reasonOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Failure& failure) {
        return failure.reason;
    } catch (const Error& e) {
        return e.description;
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unexpected error of an unknown kind");
    }
}

QCoro::Task<> check(Report& report, QString name, Body body, std::chrono::milliseconds timeLimit)
{
    auto settlement = std::make_shared<Settlement>();
    // Runs the body up to its first suspension right here; a body that never suspends has
    // settled before the wait below would begin, and a queued settled() would never arrive.
    settle(std::move(body), settlement);
    if (!settlement->verdict)
        co_await qCoro(settlement.get(), &Settlement::settled, timeLimit);

    if (!settlement->verdict) {
        report.recordFailure(name, QStringLiteral("timed out after %1 s").arg(seconds(timeLimit)));
        // Whatever the abandoned body reports later lands in a settlement nobody reads.
        co_return;
    }
    if (settlement->verdict->passed)
        report.recordPass(name, settlement->verdict->text);
    else
        report.recordFailure(name, settlement->verdict->text);
}

} // namespace zandrel::SelfTest

#include "Harness.moc"
