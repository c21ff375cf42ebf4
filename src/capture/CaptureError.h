// The errors of the capture code's own making. They carry no text of their own: where one is
// printed, its case name stands after the prefix ("Capture failed: streamStartFailed").
#pragma once

#include "base/Result.h"

#include <QString>

namespace zandrel {

enum class CaptureError { noImageBuffer, imageCreationFailed, streamStartFailed };

inline QString captureErrorName(CaptureError e)
{
    switch (e) {
    case CaptureError::noImageBuffer:
        return QStringLiteral("noImageBuffer");
    case CaptureError::imageCreationFailed:
        return QStringLiteral("imageCreationFailed");
    case CaptureError::streamStartFailed:
        return QStringLiteral("streamStartFailed");
    }
    return {};
}

// As an error value whose description is the case name.
inline Error toError(CaptureError e) { return Error{captureErrorName(e)}; }

} // namespace zandrel
