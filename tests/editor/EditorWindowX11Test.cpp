// A real editor window on a real X server: screenshots of it in light and dark with the crop bar
// shown, for people to look at, and the clipboard served to another program, which must get the
// PNG bytes encoded at copy time on every paste.
#include "base/ClipboardImageData.h"
#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeMotion.h"
#include "chrome/EditorSlabView.h"
#include "editor/EditorRootView.h"
#include "editor/EditorWindowController.h"
#include "editor/pin/PinManager.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

// A small window-like scene to annotate: a title bar, a sidebar and lines of text.
QImage scene()
{
    QImage image(1100, 700, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, 1100, 700);
    g.setColorAt(0, QColor(236, 240, 246));
    g.setColorAt(1, QColor(206, 218, 236));
    p.fillRect(image.rect(), g);
    p.fillRect(QRect(0, 0, 1100, 44), QColor(52, 60, 74));
    p.fillRect(QRect(0, 44, 220, 656), QColor(226, 231, 239));
    p.setPen(QColor(60, 66, 80));
    p.setFont(QFont(QStringLiteral("Inter"), 14));
    for (int i = 0; i < 14; ++i)
        p.drawText(260, 100 + 36 * i,
                   QStringLiteral("Quarterly figures, line %1: revenue up, costs steady").arg(i + 1));
    p.fillRect(QRect(700, 120, 300, 180), QColor(90, 150, 230));
    return image;
}

QByteArray pasteAsPng()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png"), QStringLiteral("-o")});
    // Our event loop must turn while the other program reads: we serve the selection.
    test::waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 5000);
    return xclip.readAllStandardOutput();
}

} // namespace

TEST(EditorWindowX11, showsTheEditorLightAndDarkWithTheCropBar)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/x-session)";
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const double scale = test::x11::screenScale();

    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const char* name = appearance == Appearance::light ? "light" : "dark";
        SCOPED_TRACE(name);
        PinManager pins;
        auto controller = EditorWindowController::make(scene(), pins);
        QWidget* window = controller->window();
        ChromeAppearance::force(window, appearance);
        window->move(test::x11::primaryOrigin() + QPoint(30, 30));
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

        EditorRootView* root = controller->rootView();
        RectangleAnnotation box;
        box.id = QUuid::createUuid();
        box.strokeColor = SystemColors::red();
        box.strokeWidth = 3;
        box.origin = QPointF(680, 100);
        box.size = QSizeF(340, 220);
        root->document()->add(box);
        root->toolState()->currentTool.set(ToolType::crop);
        root->toolState()->cropRect.set(QRectF(240, 70, 800, 420));
        // The bars' motion settles well within half a second.
        ASSERT_TRUE(test::waitUntil([&] { return !root->chrome().cropBar->isHidden(); }, 2000));
        test::spin(600);

        const QRect frame = test::x11::rootRect(quint32(window->winId()));
        const QImage shot = test::x11::rawGrab(frame);
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(test::artifactDir() + QStringLiteral("/editor-window-%1.png").arg(QLatin1String(name))));

        // The crop bar is on screen: Apply's accent fill at its centre.
        const QPoint apply = root->chrome().cropApplyButton->mapTo(
            window, root->chrome().cropApplyButton->rect().center() + QPoint(0, 8));
        const QColor fill = test::pixel(shot, int(apply.x() * scale), int(apply.y() * scale));
        EXPECT_LE(test::colorDistance(fill, SystemColors::controlAccent(appearance)), 40) << fill.name().toStdString();
        // The style bar is hidden with the crop tool; the action bar's slab follows the
        // appearance: dark behind its buttons in dark, light in light.
        EXPECT_TRUE(root->chrome().styleBar->isHidden());
        const QPoint bar = root->chrome().actionBar->mapTo(window, QPoint(root->chrome().actionBar->width() / 2, 2));
        const int lightness = test::pixel(shot, int(bar.x() * scale), int(bar.y() * scale)).lightness();
        EXPECT_EQ(lightness > 128, appearance == Appearance::light) << lightness;
        controller->close();
        test::spin(20);
    }
}

TEST(EditorWindowX11, pastesGetThePngEncodedAtCopyTime)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/x-session)";
    PinManager pins;
    auto controller = EditorWindowController::make(scene(), pins);
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    controller->rootView()->copyImage();
    const auto* data = qobject_cast<const ClipboardImageData*>(QApplication::clipboard()->mimeData());
    ASSERT_NE(data, nullptr);
    const QByteArray first = pasteAsPng();
    const QByteArray second = pasteAsPng();
    EXPECT_EQ(first.size(), data->png().size());
    EXPECT_TRUE(first == data->png());
    EXPECT_TRUE(second == data->png());
    EXPECT_EQ(QImage::fromData(first, "PNG").size(), QSize(1100, 700));
    controller->close();
    test::spin(20);
}
