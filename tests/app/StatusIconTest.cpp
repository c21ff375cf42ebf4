// The tray icon drawn in code: nothing tints it, so at every size a tray asks for it must stand
// out from a light and from a dark panel. A sheet of both is kept for people to look at.
#include "app/AppDelegate.h"

#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

int luminance(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

} // namespace

TEST(StatusIcon, StandsOutFromLightAndDarkPanelsAtEverySize)
{
    const QIcon icon = AppDelegate::statusIcon();
    const QColor panels[] = {QColor(0xEE, 0xEE, 0xEE), QColor(0x22, 0x22, 0x22)};
    const int sizes[] = {16, 22, 24, 32, 48};
    QImage sheet(8 + 56 * 5, 8 + 56 * 2, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 5; ++column) {
            const int side = sizes[column];
            SCOPED_TRACE(side);
            const QPixmap pixmap = icon.pixmap(QSize(side, side));
            ASSERT_EQ(pixmap.size(), QSize(side, side)) << "drawn at the size asked, not scaled";
            QImage onPanel(side, side, QImage::Format_RGB32);
            onPanel.fill(panels[row]);
            QPainter p(&onPanel);
            p.drawPixmap(0, 0, pixmap);
            p.end();
            const int panel = luminance(panels[row].rgb());
            int darker = 0, lighter = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const int l = luminance(onPanel.pixel(x, y));
                    darker += l < panel - 90;
                    lighter += l > panel + 90;
                }
            }
            const int visible = row == 0 ? darker : lighter;
            EXPECT_GT(visible, side * 2) << (row == 0 ? "on the light panel" : "on the dark panel");
            EXPECT_GT(luminance(onPanel.pixel(side / 2, side / 2)), 200) << "the centre dot";
            const QRect cell(8 + column * 56, 8 + row * 56, 48, 48);
            sheetPainter.fillRect(cell, panels[row]);
            sheetPainter.drawImage(cell.center() - QPoint(side / 2, side / 2), onPanel);
        }
    }
    sheetPainter.end();
    sheet.save(test::artifactDir() + QStringLiteral("/tray-icon-on-panels.png"));
}

namespace {

// The icon as it was first built: all six sizes drawn up front into a plain icon. What trays,
// menus and the desktop's tray protocol get from the icon must not differ from it in one pixel.
QIcon iconHoldingEverySize()
{
    QIcon icon;
    for (int side : {16, 18, 22, 24, 32, 48}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.scale(side / 18.0, side / 18.0);
        AppDelegate::drawStatusIcon(painter, QRectF(0, 0, 18, 18));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QImage painted(const QIcon& icon, int sidePx, double dpr)
{
    QImage image(sidePx, sidePx, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    icon.paint(&painter, QRect(0, 0, int(sidePx / dpr), int(sidePx / dpr)));
    painter.end();
    return image;
}

} // namespace

TEST(StatusIcon, DrawsEachSizeWhenAskedAsAnIconHoldingEverySizeWould)
{
    const QIcon reference = iconHoldingEverySize();
    EXPECT_EQ(AppDelegate::statusIcon().availableSizes(), reference.availableSizes());
    // Sizes drawn, between them (a tray of 26 pixels), below and above; each case on a fresh
    // icon, so a size is never the by-product of another drawn before it.
    for (int side : {13, 16, 18, 20, 22, 24, 26, 28, 32, 40, 48, 64}) {
        SCOPED_TRACE(side);
        const auto expectSame = [](const QImage& ours, const QImage& plain, const char* what) {
            EXPECT_TRUE(ours == plain) << what << ": " << ours.width() << "x" << ours.height() << " against "
                                       << plain.width() << "x" << plain.height() << ", or other pixels";
        };
        const QSize size(side, side);
        EXPECT_EQ(AppDelegate::statusIcon().actualSize(size), reference.actualSize(size));
        expectSame(AppDelegate::statusIcon().pixmap(size).toImage(), reference.pixmap(size).toImage(), "pixmap");
        expectSame(AppDelegate::statusIcon().pixmap(size, 2.0).toImage(), reference.pixmap(size, 2.0).toImage(),
                   "pixmap at scale 2");
        expectSame(AppDelegate::statusIcon().pixmap(size, QIcon::Disabled).toImage(),
                   reference.pixmap(size, QIcon::Disabled).toImage(), "disabled");
        expectSame(AppDelegate::statusIcon().pixmap(QSize(side, side / 2)).toImage(),
                   reference.pixmap(QSize(side, side / 2)).toImage(), "half as high");
        // As the X11 tray paints it into its window, at scale 1 and 2.
        expectSame(painted(AppDelegate::statusIcon(), side, 1.0), painted(reference, side, 1.0), "painted");
        expectSame(painted(AppDelegate::statusIcon(), side, 2.0), painted(reference, side, 2.0), "painted at scale 2");
    }
}
