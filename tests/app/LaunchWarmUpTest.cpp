// The tray launch's warm-up grab, on the fake screen: a band at the top of the main screen, as
// many pixel rows high as the screen source says its buffers need, never the whole screen, which
// at 4K would hold 32 MB for seconds after launch.
#include "app/AppDelegate.h"
#include "app/DelegateParts.h"
#include "app/QuickSave.h"
#include "capture/ScreenSpace.h"
#include "platform/fake/FakeCaptureAccess.h"
#include "platform/fake/FakeScreenSource.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace zandrel {
namespace {

TEST(LaunchWarmUp, readsOnlyTheTopRowsItsScreenSourceAsksFor)
{
    QScreen* main = ScreenSpace::mainScreen();
    ASSERT_NE(main, nullptr);
    const double dpr = main->devicePixelRatio();
    const int widthPx = int(std::ceil(main->geometry().width() * dpr));
    constexpr int kRows = 40;

    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Zandrel.conf")));
    auto owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& screen = *owner;
    screen.setStillWarmUpRows(kRows);
    platform::fake::FakeCaptureAccess access;
    DelegateParts parts;
    AppDelegate delegate({screen, access, nullptr, nullptr},
                         parts.services(store,
                                        std::make_unique<QuickSave>(
                                            store, QString(), [] { return QDateTime::currentDateTimeUtc(); }, [] {})));
    delegate.applicationDidFinishLaunching();
    // The grab holds shares of the source until it has been handed back to the warm-up.
    const long sharesAtRest = owner.use_count();

    // Once the icon docked, or the tray did not come (here: never), the warm-up grabs.
    ASSERT_TRUE(test::waitUntil([&] { return !screen.captureRequests().empty(); }, 30'000));
    ASSERT_TRUE(test::waitUntil([&] { return owner.use_count() == sharesAtRest; }, 30'000)) << "the warm-up ended";
    const std::vector<platform::fake::FakeScreenSource::CaptureRequest> requests = screen.captureRequests();
    ASSERT_EQ(requests.size(), 1u) << "one warm-up grab";
    const platform::StreamConfiguration& band = requests.front().configuration;
    EXPECT_EQ(band.width, widthPx);
    EXPECT_EQ(band.height, kRows);
    ASSERT_TRUE(band.sourceRect);
    EXPECT_DOUBLE_EQ(band.sourceRect->top(), 0.0);
    EXPECT_DOUBLE_EQ(band.sourceRect->width(), main->geometry().width());
    EXPECT_DOUBLE_EQ(band.sourceRect->height(), kRows / dpr);
    EXPECT_FALSE(band.showsCursor);
    delegate.applicationWillTerminate();
}

} // namespace
} // namespace zandrel
