// The clipboard read back as another program pastes it, awaited on the main thread. The owner
// may be this very process: the read runs on a thread of its own while the caller awaits it, so
// the main thread's event loop keeps turning and answers the request.
#pragma once

#include "base/Result.h"
#include "platform/ClipboardReader.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace zandrel::SelfTest {

// The clipboard in `mimeType` through `reader`, or why not; done within `bound`. Main thread.
QCoro::Task<Result<QByteArray>> readClipboardBack(std::shared_ptr<platform::ClipboardReader> reader, QString mimeType,
                                                  std::chrono::milliseconds bound);

} // namespace zandrel::SelfTest
