/*
 * Maps each auto-close case to the one raw string that the settings file stores and the settings
 * window shows; fromRawValue reads a case back only by an exact match with these strings.
 */
#include "settings/PanelAutoClose.h"

namespace zandrel {

QString rawValue(PanelAutoClose autoClose)
{
    switch (autoClose) {
    case PanelAutoClose::fiveSeconds:
        return QStringLiteral("5 seconds");
    case PanelAutoClose::tenSeconds:
        return QStringLiteral("10 seconds");
    case PanelAutoClose::fifteenSeconds:
        return QStringLiteral("15 seconds");
    case PanelAutoClose::thirtySeconds:
        return QStringLiteral("30 seconds");
    case PanelAutoClose::oneMinute:
        return QStringLiteral("1 minute");
    case PanelAutoClose::never:
        return QStringLiteral("Never");
    }
    // Reached only for a value that is none of the six cases, such as an integer cast to the
    // enumeration.
    return {};
}

} // namespace zandrel
