// The fixture of the tests that drive the real X11 screen source: the source opened on the test's
// display, the test skipped where Qt runs without X (outside scripts/x-session). A fixture with
// more set-up calls X11ScreenTest::SetUp() first and returns when IsSkipped() or
// HasFatalFailure(). Header only: the test links zandrel_platform_x11 itself.
#pragma once

#include "platform/x11/screen/X11ScreenSource.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace zandrel::test::x11 {

class X11ScreenTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        auto opened = platform::x11::X11ScreenSource::open();
        ASSERT_TRUE(opened.ok()) << opened.description().toStdString();
        source = std::move(opened.value());
    }

    std::shared_ptr<platform::x11::X11ScreenSource> source;
};

} // namespace zandrel::test::x11
