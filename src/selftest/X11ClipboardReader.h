// Reads the clipboard the way another program pastes it: through a connection of its own to the
// X server, asking the clipboard's owner to convert it. X11 keeps no copy of the clipboard, so
// this proves what a paste elsewhere would get, where the process's own QClipboard would only
// hand back its local copy.
//
// The owner may be this very process: the transfer runs on a thread of its own while the caller
// awaits it, so the main thread's event loop keeps turning and answers the request.
#pragma once

#include "model/Result.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace zandrel::SelfTest {

class X11ClipboardReader {
public:
    // The clipboard in `mimeType` (for example "image/png") as its owner serves it now. Fails
    // when the display cannot be reached, nobody owns the clipboard, the owner does not offer
    // the type, or the transfer is not done within `bound`. Main thread.
    static QCoro::Task<Result<QByteArray>> read(QString mimeType, std::chrono::milliseconds bound);
};

} // namespace zandrel::SelfTest
