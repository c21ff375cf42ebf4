// The quick-save file format: PNG or JPEG.
#pragma once

#include "settings/SettingEnum.h"

#include <array>

namespace zandrel {

enum class ImageFormat { png, jpeg };

inline constexpr std::array imageFormatCases{ImageFormat::png, ImageFormat::jpeg};
template <>
inline constexpr std::span<const ImageFormat> allCases<ImageFormat>{imageFormatCases};

// "PNG", "JPEG".
QString rawValue(ImageFormat format);

} // namespace zandrel
