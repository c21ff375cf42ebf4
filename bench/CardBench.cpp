// The quick-access card's two figures, each beside a reference measured in the same run:
// - building a card for a 3840 x 2160 capture on the main thread (target: within one frame,
//   16 ms): the reduced copy, accent, blur and thumbnail and every view of the card, against a
//   memcpy of the frame;
// - the drag-out file of that capture, ready off the main thread (target: under 60 ms): the
//   project's PNG encoder and the write through a temporary and a rename, against Qt's default
//   PNG save of the same image.
// Runs offscreen: QT_QPA_PLATFORM=offscreen build/bench/card_bench
#include "MedianTime.h"
#include "base/PngEncoder.h"
#include "base/ProcessMemory.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CardImageOperations.h"
#include "panel/card/DragExport.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace zandrel;
using zandrel::bench::medianMs;

namespace {

QImage fourK()
{
    QImage image(3840, 2160, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 3840, 2160);
    g.setColorAt(0, QColor(240, 244, 250));
    g.setColorAt(1, QColor(40, 90, 170));
    p.fillRect(image.rect(), g);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(26);
    p.setFont(font);
    for (int y = 40; y < 2160; y += 38)
        p.drawText(40, y,
                   QStringLiteral("Screenshot text line %1 with numbers 0123456789 and words").arg(y).repeated(3));
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program's main sets it: with glibc's floating threshold a card's buffers are reused
    // from its heap, where the program maps them fresh.
    ProcessMemory::returnLargeBlocksWhenFreed();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // No private folder for the card's own drag file: its background write would run during the
    // timed builds. The drag file is timed on its own below.
    QTemporaryDir noFolder;
    QFile::link(noFolder.path(), noFolder.path() + QStringLiteral("/zandrel-%1").arg(::geteuid()));
    qputenv("XDG_RUNTIME_DIR", noFolder.path().toLocal8Bit());
    qputenv("TMPDIR", noFolder.path().toLocal8Bit());
    QApplication app(argc, argv);
    const QImage image = fourK();

    std::vector<char> target(static_cast<std::size_t>(image.sizeInBytes()));
    const double copy = medianMs(7, [&] { std::memcpy(target.data(), image.constBits(), target.size()); });
    const double derive = medianMs(7, [&] {
        const CardImageSource source(image);
        imageAccentColor(source);
        blurredBackdropImage(source);
        renderedThumbnail(source, aspectFitRect(QSizeF(3840, 2160), QRectF(0, 0, 220, 140)).size());
    });
    const double build = medianMs(7, [&] { CapturePanelContentView view(image, nullptr); });
    std::printf(
        "card for a 3840x2160 capture: %.1f ms to build (%.1f ms of it the image work); memcpy of the frame %.1f ms\n",
        build, derive, copy);

    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/card.png");
    const double dragFile = medianMs(5, [&] {
        const std::optional<QByteArray> png = PngEncoder::encode(image);
        if (!png || !DragExport::writeFile(path, *png))
            std::fprintf(stderr, "card bench: the drag file was not written\n");
    });
    const double qtSave = medianMs(3, [&] { image.save(folder.path() + QStringLiteral("/qt.png")); });
    std::printf(
        "drag-out file of a 3840x2160 capture: %.1f ms (PngEncoder, write and rename); Qt's default PNG save %.1f ms\n",
        dragFile, qtSave);
    return 0;
}
