// The crop presets of the editor, their raw strings, and the width-to-height ratio each keeps.
// The ratio lives here, not in the views, because the canvas's crop gesture and the crop bar's
// aspect chooser must agree on it.
#pragma once

#include "base/Image.h"

#include <QString>

#include <array>
#include <optional>

namespace zandrel {

enum class CropAspect { freeform, original, square, wide, standard, classic };

inline constexpr std::array<CropAspect, 6> allCropAspects{
    CropAspect::freeform, CropAspect::original, CropAspect::square,
    CropAspect::wide,     CropAspect::standard, CropAspect::classic,
};

QString rawValue(CropAspect aspect);
// The preset whose raw value is exactly this string (case-sensitive), or nothing.
std::optional<CropAspect> cropAspectFromRawValue(const QString& raw);

// Width divided by height: nothing for freeform; for original the base image's point width over
// its point height, nothing without an image or when either is not positive; 1, 16/9, 4/3, 3/2
// for the fixed presets.
std::optional<double> aspectRatio(CropAspect aspect, const ImageRef& baseImage);

} // namespace zandrel
