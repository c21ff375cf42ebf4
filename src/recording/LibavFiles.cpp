#include "recording/LibavFiles.h"

// Only the version headers: they hold macros and nothing the loader would have to find.
extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/version.h>
}

namespace zandrel {

LibavFiles LibavFiles::built()
{
    return LibavFiles{
        QStringLiteral("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR)),
        QStringLiteral("libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR)),
        QStringLiteral("libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR)),
    };
}

} // namespace zandrel
