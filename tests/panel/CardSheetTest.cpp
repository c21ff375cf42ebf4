// Writes pictures of quick-access cards at rest and hovered, light and dark, at one and two
// pixels per point, over a busy desktop, for people to look at; and checks what the pictures
// make obvious: the hovered card shows its bar where the resting card shows the capture.
#include "PanelTestSupport.h"
#include "chrome/ChromeAppearance.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CardMetrics.h"
#include "support/TestSupport.h"

#include <QLinearGradient>
#include <QPainter>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zandrel;

namespace {

QImage desktop(QSize size, double ratio)
{
    QImage image((QSizeF(size) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(40, 120, 200));
    g.setColorAt(1, QColor(230, 170, 60));
    p.fillRect(QRect(QPoint(0, 0), size), g);
    p.setPen(QPen(QColor(255, 255, 255, 120), 3));
    for (int x = -size.height(); x < size.width(); x += 36)
        p.drawLine(x, 0, x + size.height(), size.height());
    return image;
}

struct Staged {
    std::unique_ptr<CapturePanelContentView> view;
    Appearance appearance;
    bool hovered;
};

TEST(CardSheet, RestingAndHoveredLightAndDarkAtBothScales)
{
    test::PrivatePlace place;
    const QImage capture = test::sampleCapture(QSize(1600, 1000));
    std::vector<Staged> cards;
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        for (bool hovered : {false, true}) {
            auto view = std::make_unique<CapturePanelContentView>(capture, nullptr);
            ChromeAppearance::force(view.get(), appearance);
            view->setTranslucent(true);
            view->playArrival();
            view->startCountdown(15);
            if (hovered) {
                view->setHovered(true, false);
                view->freezeCountdown();
            }
            cards.push_back({std::move(view), appearance, hovered});
        }
    }
    // Every arrival, hover and reveal settles within 0.8 s; the drag file is written by then too.
    test::spin(900);

    const QSize cell(CardMetrics::panelWidth, CardMetrics::panelHeight);
    for (double ratio : {1.0, 2.0}) {
        QImage sheet = desktop(QSize(cell.width() * 4, cell.height()), ratio);
        QPainter p(&sheet);
        for (std::size_t i = 0; i < cards.size(); ++i)
            cards[i].view->render(&p, QPoint(static_cast<int>(i) * cell.width(), 0), QRegion(), QWidget::DrawChildren);
        p.end();
        const QString name = QStringLiteral("/panel-cards-scale%1.png").arg(static_cast<int>(ratio));
        ASSERT_TRUE(sheet.save(test::artifactDir() + name));

        // Where the bar's middle button sits on a hovered card, a resting card shows the capture:
        // the two must differ there, in both appearances.
        const QPointF button = QPointF(18 + 120, 12 + 160 - 10 - 17) * ratio;
        for (int a = 0; a < 2; ++a) {
            const QColor resting = test::pixel(sheet, static_cast<int>(button.x() + 2 * a * cell.width() * ratio),
                                               static_cast<int>(button.y()));
            const QColor hovered = test::pixel(sheet, static_cast<int>(button.x() + (2 * a + 1) * cell.width() * ratio),
                                               static_cast<int>(button.y()));
            EXPECT_GT(test::colorDistance(resting, hovered), 20) << "appearance " << a << " scale " << ratio;
        }
    }
}

} // namespace
