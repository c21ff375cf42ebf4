// When a quick-access card closes itself. The length of each interval is the card's business,
// not this enumeration's: `never` means no timer at all.
#pragma once

#include "settings/SettingEnum.h"

#include <array>

namespace zandrel {

enum class PanelAutoClose { fiveSeconds, tenSeconds, fifteenSeconds, thirtySeconds, oneMinute, never };

inline constexpr std::array panelAutoCloseCases{PanelAutoClose::fiveSeconds,    PanelAutoClose::tenSeconds,
                                                PanelAutoClose::fifteenSeconds, PanelAutoClose::thirtySeconds,
                                                PanelAutoClose::oneMinute,      PanelAutoClose::never};
template <>
inline constexpr std::span<const PanelAutoClose> allCases<PanelAutoClose>{panelAutoCloseCases};

// "5 seconds", "10 seconds", "15 seconds", "30 seconds", "1 minute", "Never".
QString rawValue(PanelAutoClose autoClose);

} // namespace zandrel
