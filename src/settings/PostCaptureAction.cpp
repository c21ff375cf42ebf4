/*
 * Maps each post-capture action to its raw string, which the settings file stores and fromRawValue
 * matches exactly when loading.
 */
#include "settings/PostCaptureAction.h"

namespace zandrel {

QString rawValue(PostCaptureAction action)
{
    switch (action) {
    case PostCaptureAction::openEditor:
        return QStringLiteral("Open Editor");
    case PostCaptureAction::copyToClipboard:
        return QStringLiteral("Copy to Clipboard");
    case PostCaptureAction::saveToFile:
        return QStringLiteral("Save to File");
    }
    return {};
}

} // namespace zandrel
