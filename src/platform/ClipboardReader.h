// Reads the clipboard the way another program pastes it: through a connection of its own to the
// display server, asking the clipboard's owner to convert it. X11 keeps no copy of the clipboard,
// so this proves what a paste elsewhere would get, where the process's own QClipboard would only
// hand back its local copy.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

namespace zandrel::platform {

class ClipboardReader {
public:
    virtual ~ClipboardReader() = default;

    // The clipboard in `mimeType` (for example "image/png") as its owner serves it now. Fails
    // when the display cannot be reached, nobody owns the clipboard, the owner does not offer
    // the type, or the transfer is not done by `deadline`.
    //
    // Any thread; blocks it until the transfer ends. The owner may be this very process, whose
    // main thread answers for the clipboard: call it there and the owner cannot answer in time.
    virtual Result<QByteArray> read(const QString& mimeType, std::chrono::steady_clock::time_point deadline) = 0;

    // The types the clipboard's owner offers now ("image/png", "UTF8_STRING", ...), by the same
    // rules and on the same terms as read(). A reader that cannot list them fails.
    virtual Result<QStringList> targets(std::chrono::steady_clock::time_point deadline)
    {
        (void)deadline;
        return Error{QStringLiteral("this reader cannot list the clipboard's types")};
    }
};

} // namespace zandrel::platform
