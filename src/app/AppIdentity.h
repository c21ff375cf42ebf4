// Who this program is: the application identifier and version that desktop files, the settings
// and the self-test's header use.
#pragma once

namespace zandrel {

inline constexpr char kApplicationName[] = "Zandrel";
inline constexpr char kApplicationIdentifier[] = "io.quorvanta.zandrel";
inline constexpr char kApplicationVersion[] = ZANDREL_VERSION;

} // namespace zandrel
