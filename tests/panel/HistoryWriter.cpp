// Saves one noisy 512 x 512 capture into the history folder given as the argument; exits 0 when
// the save gave a file, 3 when it gave nothing. The store test runs it under a file-size limit.
#include "panel/history/CaptureHistory.h"

#include <QImage>

#include <cstdint>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QImage image(512, 512, QImage::Format_RGB32);
    std::uint32_t s = 12345;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            s = s * 1664525u + 1013904223u;
            row[x] = 0xff000000u | (s >> 8);
        }
    }
    zandrel::CaptureHistory history(QString::fromLocal8Bit(argv[1]));
    return history.save(image) ? 0 : 3;
}
