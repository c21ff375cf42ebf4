/*
 * Maps each crop preset to its stored string and back, and to the width-to-height ratio it keeps.
 * The string table must list the presets in enumeration order; the static assertion checks only
 * that the counts match.
 */
#include "model/CropAspect.h"

namespace zandrel {

namespace {

// Indexed by the enumeration's value.
constexpr const char* raws[] = {"freeform", "original", "square", "wide", "standard", "classic"};
static_assert(std::size(raws) == allCropAspects.size());

} // namespace

// The cast indexes raws directly, so aspect must be one of the six enumerators.
QString rawValue(CropAspect aspect) { return QString::fromLatin1(raws[static_cast<int>(aspect)]); }

std::optional<CropAspect> cropAspectFromRawValue(const QString& raw)
{
    for (CropAspect aspect : allCropAspects) {
        if (raw == QLatin1String(raws[static_cast<int>(aspect)]))
            return aspect;
    }
    return std::nullopt;
}

std::optional<double> aspectRatio(CropAspect aspect, const ImageRef& baseImage)
{
    switch (aspect) {
    case CropAspect::freeform:
        return std::nullopt;
    case CropAspect::original: {
        const QSizeF sizePt = pointSize(baseImage);
        // The negated test also turns NaN sizes into nothing.
        if (!(sizePt.width() > 0 && sizePt.height() > 0))
            return std::nullopt;
        return sizePt.width() / sizePt.height();
    }
    case CropAspect::square:
        return 1.0;
    case CropAspect::wide:
        return 16.0 / 9.0;
    case CropAspect::standard:
        return 4.0 / 3.0;
    case CropAspect::classic:
        return 3.0 / 2.0;
    }
    // Reached only for a value that is none of the enumerators named by the switch.
    return std::nullopt;
}

} // namespace zandrel
