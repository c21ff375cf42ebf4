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
