/*
 * Builds the screen-permission check as a body that asks the screen source for its displays, then
 * reports how many there are and the first one's size.
 */
#include "selftest/ScreenCapturePermissionChecks.h"

namespace zandrel::SelfTest {

namespace {

QCoro::Task<QString> grantedBody(platform::ScreenSource& source)
{
    Result<platform::ShareableContent> content = source.shareableContent();
    if (!content)
        throw content.error();
    if (content->displays.empty())
        throw Failure{QStringLiteral("no displays reported")};
    const QRectF first = content->displays.front().frame;
    // The sizes are truncated to whole numbers; for example, a 1920.0 x 1200.0 frame reads
    // "1920x1200".
    co_return QStringLiteral("%1 display(s), %2x%3")
        .arg(content->displays.size())
        .arg(static_cast<int>(first.width()))
        .arg(static_cast<int>(first.height()));
}

} // namespace

Body screenRecordingGranted(platform::ScreenSource& source)
{
    // The source is captured by reference, so it must outlive every run of the check.
    return [&source] { return grantedBody(source); };
}

} // namespace zandrel::SelfTest
