// The errors of the screen-recording code's own making. Each has a user-readable description;
// a log line or a self-test reason shows its case name instead ("[Zandrel] Recording start
// failed: writerFailedToStart").
#pragma once

#include "base/Result.h"

#include <QString>

namespace zandrel {

enum class RecordingError { writerNotConfigured, captureFailed, writerFailedToStart };

inline QString recordingErrorName(RecordingError e)
{
    switch (e) {
    case RecordingError::writerNotConfigured:
        return QStringLiteral("writerNotConfigured");
    case RecordingError::captureFailed:
        return QStringLiteral("captureFailed");
    case RecordingError::writerFailedToStart:
        return QStringLiteral("writerFailedToStart");
    }
    return {};
}

inline QString recordingErrorDescription(RecordingError e)
{
    switch (e) {
    case RecordingError::writerNotConfigured:
        return QStringLiteral("The recorder was not set up.");
    case RecordingError::captureFailed:
        return QStringLiteral("Screen capture failed while recording.");
    case RecordingError::writerFailedToStart:
        return QStringLiteral("Couldn't start writing the recording. Check disk space and permissions.");
    }
    return {};
}

// As an error value whose description is the case name, as log lines and reports show it.
inline Error toError(RecordingError e) { return Error{recordingErrorName(e)}; }

} // namespace zandrel
