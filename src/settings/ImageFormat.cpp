/*
 * Maps each ImageFormat to its text form.
 */
#include "settings/ImageFormat.h"

namespace zandrel {

QString rawValue(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return QStringLiteral("PNG");
    case ImageFormat::jpeg:
        return QStringLiteral("JPEG");
    }
    // Reached only for a value outside the two enumerators, which gives an empty string.
    return {};
}

} // namespace zandrel
