// The editor's two figures, each beside a reference measured in the same run:
// - opening an editor window on a 5120 x 2880 image until its canvas has painted once
//   (target: under 150 ms), against a memcpy of the frame;
// - copying the 5K flattened image: the PNG is encoded once at copy time, and every later read
//   of image/png hands over the same bytes, against Qt's own PNG encode of the same image
//   (what each paste would cost if the image were encoded per request).
// Runs offscreen: QT_QPA_PLATFORM=offscreen build/bench/editor_bench
#include "editor/EditorRootView.h"
#include "editor/EditorWindowController.h"
#include "editor/pin/PinManager.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace zandrel;

namespace {

QImage fiveK()
{
    QImage image(5120, 2880, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, 5120, 2880);
    g.setColorAt(0, QColor(240, 244, 250));
    g.setColorAt(1, QColor(40, 90, 170));
    p.fillRect(image.rect(), g);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(28);
    p.setFont(font);
    for (int y = 40; y < 2880; y += 40)
        p.drawText(40, y,
                   QStringLiteral("Screenshot text line %1 with numbers 0123456789 and words").arg(y).repeated(3));
    return image;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QImage image = fiveK();

    std::vector<double> copies;
    std::vector<char> target(static_cast<std::size_t>(image.sizeInBytes()));
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        std::memcpy(target.data(), image.constBits(), target.size());
        copies.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    PinManager pins;
    std::vector<double> opens;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        auto controller = EditorWindowController::make(image, pins);
        FirstPaint first;
        controller->rootView()->canvas()->installEventFilter(&first);
        controller->showWindow();
        while (!first.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        opens.push_back(double(t.nsecsElapsed()) / 1e6);
        controller->rootView()->canvas()->removeEventFilter(&first);
        controller->close();
        QCoreApplication::processEvents();
    }
    std::printf(
        "open 5120x2880 editor to first paint: %.1f ms median of 5 (target < 150 ms); memcpy of the frame: %.1f ms\n",
        median(opens), median(copies));

    auto controller = EditorWindowController::make(image, pins);
    QElapsedTimer t;
    t.start();
    // No "Copied to clipboard" line in the figures.
    QObject::disconnect(controller->rootView(), &EditorRootView::copied, nullptr, nullptr);
    controller->rootView()->copyImage();
    const double copyMs = double(t.nsecsElapsed()) / 1e6;
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const QByteArray firstRead = data->data(QStringLiteral("image/png"));
    t.restart();
    bool same = true;
    for (int i = 0; i < 10; ++i)
        same = same && data->data(QStringLiteral("image/png")).constData() == firstRead.constData();
    const double readsMs = double(t.nsecsElapsed()) / 1e6;

    QByteArray qtPng;
    QBuffer buffer(&qtPng);
    buffer.open(QIODevice::WriteOnly);
    t.restart();
    image.save(&buffer, "PNG");
    const double qtEncodeMs = double(t.nsecsElapsed()) / 1e6;

    std::printf("copy 5K (flatten + one PNG encode): %.1f ms, %.1f MB PNG; 10 later reads of image/png: %.3f ms, %s\n",
                copyMs, double(firstRead.size()) / 1e6, readsMs,
                same ? "the same bytes each time (encoded once)" : "RE-ENCODED");
    std::printf("reference: Qt's own PNG encode of the same image: %.1f ms, %.1f MB (the cost of every paste if "
                "encoded per request)\n",
                qtEncodeMs, double(qtPng.size()) / 1e6);
    controller->close();
    QCoreApplication::processEvents();
    return same ? 0 : 1;
}
