// The clipboard read back through the X server by the selection protocol that clients follow
// between each other: convert the CLIPBOARD selection into a property of a window of ours, read
// it, and for a large answer take it in the chunks of the INCR protocol.
//
// Every read opens a connection of its own, so reads on different threads never take each
// other's events.
#pragma once

#include "platform/ClipboardReader.h"

namespace zandrel::platform::x11 {

class X11ClipboardReader final : public ClipboardReader {
public:
    // Reads from `displayName` (empty = $DISPLAY).
    explicit X11ClipboardReader(QByteArray displayName = {});

    Result<QByteArray> read(const QString& mimeType, std::chrono::steady_clock::time_point deadline) override;
    Result<QStringList> targets(std::chrono::steady_clock::time_point deadline) override;

private:
    QByteArray m_displayName;
};

} // namespace zandrel::platform::x11
