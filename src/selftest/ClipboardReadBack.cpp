#include "selftest/ClipboardReadBack.h"

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <thread>

namespace zandrel::SelfTest {

namespace {

// What crosses back from the reading thread: QFuture wants a default-constructible result.
struct Transfer {
    QByteArray data;
    std::optional<Error> error;
};

} // namespace

QCoro::Task<Result<QByteArray>> readClipboardBack(std::shared_ptr<platform::ClipboardReader> reader, QString mimeType,
                                                  std::chrono::milliseconds bound)
{
    if (!reader)
        co_return Error{QStringLiteral("no way to read the clipboard back")};
    QPromise<Transfer> promise;
    QFuture<Transfer> future = promise.future();
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // Detached, holding the reader: the read ends by its deadline whether or not anyone still
    // waits for it.
    std::thread([promise = std::move(promise), reader = std::move(reader), mimeType, deadline]() mutable {
        promise.start();
        Result<QByteArray> read = reader->read(mimeType, deadline);
        promise.addResult(read ? Transfer{std::move(read.value()), std::nullopt} : Transfer{{}, read.error()});
        promise.finish();
    }).detach();

    const Transfer transfer = co_await future;
    if (transfer.error)
        co_return *transfer.error;
    co_return transfer.data;
}

} // namespace zandrel::SelfTest
