/*
 * Implements the shared test helpers: two ways of turning the Qt event loop (until a predicate
 * holds, or for a fixed time), an artifact folder, pixel and colour comparisons, a gradient
 * backdrop, a colour counter and a PNG writer. The PNG writer builds the signature and the IHDR,
 * IDAT and IEND chunks by hand. Each chunk is framed by a big-endian length and a zlib CRC-32.
 * Deflate is fed one all-zero row per image row, so the output stays small while the decoded size
 * grows with width times height.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <set>

#include <zlib.h>

namespace zandrel::test {

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        // Once time is up the predicate is asked one last time, so a condition that came true
        // during the final turn still counts as success.
        if (timer.elapsed() > timeoutMs)
            return predicate();
        // Each turn handles events for at most 10 ms, then delivers posted events, then sleeps 1
        // ms so an idle wait does not spin the CPU.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // A do-while, so spin(0) still delivers pending events once.
    do {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < ms);
}

QString artifactDir()
{
    QString dir = qEnvironmentVariable("ZANDREL_ARTIFACTS");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
    QDir().mkpath(dir);
    // absolutePath also drops the "/.." of the default, so callers get a path without it.
    return QDir(dir).absolutePath();
}

QColor pixel(const QImage& image, int x, int y)
{
    // pixelColor un-premultiplies; pixel() would hand back premultiplied channels.
    return image.pixelColor(x, y).toRgb();
}

int colorDistance(const QColor& a, const QColor& b)
{
    // Alpha is compared too; for example (10,20,30,255) against (12,15,30,250) gives max(2,5,0,5)
    // = 5.
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue()),
                     std::abs(a.alpha() - b.alpha())});
}

QImage diagonalGradient(QSize size, QImage::Format format, const QColor& from, const QColor& to)
{
    QImage image(size, format);
    QPainter p(&image);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, from);
    g.setColorAt(1, to);
    p.fillRect(image.rect(), g);
    return image;
}

int colourCount(const QImage& image)
{
    // QRgb keys include alpha, so the same colour at two opacities counts twice.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

QByteArray blankPng(int width, int height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Appends one chunk: a 4-byte big-endian length of the data, then the type and data, then a
    // CRC of the type and data only.
    const auto chunk = [&](const char* type, const QByteArray& data) {
        for (int shift : {24, 16, 8, 0})
            png.append(char((data.size() >> shift) & 0xff));
        const QByteArray body = QByteArray(type, 4) + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
        png += body;
        for (int shift : {24, 16, 8, 0})
            png.append(char((crc >> shift) & 0xff));
    };
    QByteArray header;
    for (int v : {width, height})
        for (int shift : {24, 16, 8, 0})
            header.append(char((v >> shift) & 0xff));
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    chunk("IHDR", header);

    z_stream z{};
    // Level 1 is the fastest compression; a failed init yields an empty array instead of a PNG.
    if (deflateInit(&z, 1) != Z_OK)
        return {};
    // Width 6000 gives rows of 18001 bytes, all zero, which compress to almost nothing.
    const QByteArray row(1 + 3 * width, '\0'); // filter byte "none", then black pixels
    QByteArray out(1 << 16, Qt::Uninitialized);
    QByteArray idat;
    // The extra pass with y == height feeds no input and only flushes the stream with Z_FINISH.
    for (int y = 0; y <= height; ++y) {
        const bool last = y == height;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.constData()));
        z.avail_in = last ? 0 : uInt(row.size());
        int status = Z_OK;
        do {
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = uInt(out.size());
            status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            // The loop repeats while deflate filled the 64 KiB buffer, since more output may be
            // waiting, and on the last pass until Z_STREAM_END.
            idat.append(out.constData(), out.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&z);
    chunk("IDAT", idat);
    chunk("IEND", QByteArray());
    return png;
}

} // namespace zandrel::test
