// What happens to a capture after it is on the clipboard: the quick-access card, nothing more,
// or a quick save and then the card.
#pragma once

#include "settings/SettingEnum.h"

#include <array>

namespace zandrel {

enum class PostCaptureAction { openEditor, copyToClipboard, saveToFile };

inline constexpr std::array postCaptureActionCases{PostCaptureAction::openEditor, PostCaptureAction::copyToClipboard,
                                                   PostCaptureAction::saveToFile};
template <>
inline constexpr std::span<const PostCaptureAction> allCases<PostCaptureAction>{postCaptureActionCases};

// "Open Editor", "Copy to Clipboard", "Save to File".
QString rawValue(PostCaptureAction action);

} // namespace zandrel
