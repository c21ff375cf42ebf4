// The chrome's theme symbols come out whatever the process showed first. A warning alert shown
// before any symbol was asked for (the launch's "Some Shortcuts Are Taken") makes Qt settle on
// the bare "hicolor" theme, which holds none of the symbolic icons; the symbols must still load.
// Its own executable: the icon theme is process-wide state that only the first look settles. On
// the X11 platform, whose theme is the desktop's (the offscreen one settles no theme at all).
#include "chrome/ChromeSymbols.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

// Pixels of the symbol that are drawn at all.
int inkedPixels(const QImage& image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    return inked;
}

TEST(ChromeSymbolsAfterAlertTest, ThemeSymbolsDrawAfterAWarningAlertWasShownFirst)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the desktop's icon theme needs the X11 platform (run under scripts/x-session)";
    {
        QMessageBox alert;
        alert.setIcon(QMessageBox::Warning);
        alert.setText(QStringLiteral("Some Shortcuts Are Taken"));
        alert.show();
        test::spin(50);
        alert.close();
    }
    for (const char* name : {"gear", "pin", "doc.on.doc", "arrow.uturn.backward", "doc.on.clipboard", "power",
                             "record.circle", "clock.arrow.circlepath", "square.and.arrow.down", "pencil"}) {
        SCOPED_TRACE(name);
        const QString symbol = QString::fromLatin1(name);
        ASSERT_FALSE(ChromeSymbols::themeName(symbol).isEmpty()) << "a theme symbol, not one drawn in code";
        EXPECT_TRUE(ChromeSymbols::has(symbol));
        const QImage image = ChromeSymbols::image(symbol, 16, Qt::black, 1.0);
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(inkedPixels(image), 10);
    }
}

} // namespace
} // namespace zandrel
