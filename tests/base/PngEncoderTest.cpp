// The project's PNG encoder: every file decodes back to the exact pixels through libpng (Qt's
// reader), whatever filter each row got, across strip seams, for odd shapes and for noise; and a
// screen's file is no bigger than Qt's own save of it.
#include "base/PngEncoder.h"
#include "support/TestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>

using namespace zandrel;

namespace {

// The filter type of every row, read from the file's IDAT data; empty when the data does not
// inflate to exactly height rows of the given length.
std::vector<int> rowFilters(const QByteArray& png, int width, int height, int bytesPerPixel)
{
    QByteArray idat;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT")
            idat.append(png.mid(at + 8, length));
        at += 12 + qsizetype(length);
    }
    const std::size_t stride = std::size_t(width) * std::size_t(bytesPerPixel) + 1;
    std::vector<std::uint8_t> raw(stride * std::size_t(height) + 1);
    uLongf rawLength = uLongf(raw.size());
    if (uncompress(raw.data(), &rawLength, reinterpret_cast<const Bytef*>(idat.constData()), uLong(idat.size())) !=
            Z_OK ||
        rawLength != stride * std::size_t(height))
        return {};
    std::vector<int> filters;
    for (int y = 0; y < height; ++y)
        filters.push_back(raw[std::size_t(y) * stride]);
    return filters;
}

// Bands of rows made for each filter to win: flat (None), a ramp along the row (Sub), noise
// shifted by one from the row above (Up), a ramp in both directions that steepens halfway
// (Paeth), and plain noise.
QImage filterBands(QSize size, bool alpha, std::uint32_t seed)
{
    QImage image(size, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::vector<int> noise(std::size_t(size.width()));
    for (int& n : noise)
        n = int(random() % 200);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int band = (y / 7) % 5;
        for (int x = 0; x < size.width(); ++x) {
            int v = 0;
            switch (band) {
            case 0:
                v = 128;
                break;
            case 1:
                v = (x * 3) & 255;
                break;
            case 2:
                v = (noise[std::size_t(x)] + y % 7 * 5) & 255;
                break;
            case 3:
                v = ((x % 60 < 30 ? x % 60 * 3 : 90 + x % 60 - 30) + y % 7 * 2) & 255;
                break;
            default:
                v = int(random() & 255);
                break;
            }
            const int a = alpha ? int(random() % 4 == 0 ? random() & 255 : 255) : 255;
            row[x] = qPremultiply(qRgba(v, (v * 5 + 17) & 255, 255 - v, a));
        }
    }
    return image;
}

// Compares every pixel as the premultiplied colours Qt paints with, which the file's
// unpremultiplied samples give back exactly.
int differingPixels(const QImage& want, const QImage& got)
{
    const QImage a = want.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = got.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            differing += reinterpret_cast<const QRgb*>(a.constScanLine(y))[x] !=
                reinterpret_cast<const QRgb*>(b.constScanLine(y))[x];
    return differing;
}

} // namespace

TEST(PngEncoder, EveryShapeAndFilterDecodesToTheExactPixels)
{
    const struct {
        const char* name;
        QSize size;
        bool alpha;
        int threads;
    } cases[] = {
        {"one pixel", QSize(1, 1), false, 0},
        {"one row", QSize(257, 1), true, 8},
        {"one column, many strips", QSize(1, 999), false, 8},
        {"odd size, many strips", QSize(131, 517), false, 8},
        {"odd size with alpha, many strips", QSize(131, 517), true, 7},
        {"wide, one strip", QSize(1999, 35), true, 8},
    };
    std::set<int> filtersSeen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = filterBands(c.size, c.alpha, 7);
        const std::optional<QByteArray> png = PngEncoder::encode(image, c.threads);
        ASSERT_TRUE(png);
        const QImage back = QImage::fromData(*png, "PNG");
        ASSERT_EQ(back.size(), c.size);
        EXPECT_EQ(back.hasAlphaChannel(), c.alpha);
        EXPECT_EQ(differingPixels(image, back), 0);
        const std::vector<int> filters = rowFilters(*png, c.size.width(), c.size.height(), c.alpha ? 4 : 3);
        ASSERT_EQ(int(filters.size()), c.size.height()) << "the IDAT data does not inflate to the rows";
        filtersSeen.insert(filters.begin(), filters.end());
    }
    EXPECT_EQ(filtersSeen, (std::set<int>{0, 1, 2, 4})) << "each filter the encoder writes is read back above";
}

// An image of unpremultiplied colours (as a decoded file gives) goes through premultiplied
// pixels: its samples come back exactly where alpha is full, elsewhere within that rounding.
TEST(PngEncoder, UnpremultipliedInputKeepsItsColoursWithinRounding)
{
    QImage image(301, 257, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba((x * 7) & 255, (y * 3) & 255, (x ^ y) & 255, y % 2 ? (x + y) & 255 : 255));
    const std::optional<QByteArray> png = PngEncoder::encode(image, 3);
    ASSERT_TRUE(png);
    const QImage back = QImage::fromData(*png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), image.size());
    int worstOpaque = 0;
    int worst = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = qAlpha(image.pixel(x, y));
            const int distance =
                test::colorDistance(QColor::fromRgba(back.pixel(x, y)), QColor::fromRgba(image.pixel(x, y)));
            if (alpha == 255)
                worstOpaque = std::max(worstOpaque, distance);
            else if (alpha > 32)
                worst = std::max(worst, distance);
        }
    }
    EXPECT_EQ(worstOpaque, 0);
    EXPECT_LE(worst, 8);
    EXPECT_FALSE(PngEncoder::encode(QImage()));
}

// Noise is the worst case for the compressor: its output is larger than its input, in every
// strip, and must still fit and join up.
TEST(PngEncoder, NoiseDecodesToTheExactPixelsAndPassesPngcheck)
{
    QTemporaryDir dir;
    const QString pngcheck = QStandardPaths::findExecutable(QStringLiteral("pngcheck"));
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "opaque");
        QImage image(1023, 769, alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        std::mt19937 random(alpha ? 3 : 4);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y,
                               qPremultiply(qRgba(int(random() & 255), int(random() & 255), int(random() & 255),
                                                  alpha ? int(random() & 255) : 255)));
        const std::optional<QByteArray> png = PngEncoder::encode(image, 8);
        ASSERT_TRUE(png);
        EXPECT_GT(png->size(), image.width() * image.height() * (alpha ? 4 : 3));
        const QImage back = QImage::fromData(*png, "PNG");
        ASSERT_EQ(back.size(), image.size());
        EXPECT_EQ(differingPixels(image, back), 0);
        if (pngcheck.isEmpty())
            continue; // not installed: the libpng read above is the check
        QFile file(dir.filePath(alpha ? "alpha.png" : "opaque.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*png);
        file.close();
        QProcess check;
        check.start(pngcheck, {file.fileName()});
        ASSERT_TRUE(check.waitForFinished(60000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
}

// A screen (flat window faces, text, a gradient backdrop) is where captures spend their bytes;
// its file must be no bigger than the one Qt's writer makes at its default level.
TEST(PngEncoder, AScreenIsNoBiggerThanQtsOwnSave)
{
    QImage image = test::diagonalGradient({1200, 800}, QImage::Format_RGB32, QColor(58, 96, 150), QColor(190, 120, 90));
    {
        QPainter p(&image);
        QFont font;
        font.setPixelSize(13);
        p.setFont(font);
        for (int i = 0; i < 3; ++i) {
            const QRect window(60 + i * 300, 50 + i * 120, 640, 480);
            p.fillRect(window, QColor(246, 246, 248));
            p.fillRect(window.x(), window.y(), window.width(), 28, QColor(228, 228, 232));
            p.setPen(QColor(30, 30, 36));
            for (int y = window.y() + 50; y < window.bottom() - 10; y += 18)
                p.drawText(window.x() + 16, y,
                           QStringLiteral("%1: the quick brown fox jumps over the lazy dog, line %2").arg(i).arg(y));
        }
    }
    const std::optional<QByteArray> ours = PngEncoder::encode(image);
    ASSERT_TRUE(ours);
    QByteArray qt;
    QBuffer buffer(&qt);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    EXPECT_LE(ours->size(), qt.size());
    EXPECT_EQ(differingPixels(image, QImage::fromData(*ours, "PNG")), 0);
}

// The memory an encode works in (the matcher's tables, the filtered rows and the compressed strips
// of every thread) goes back to the system when the encode ends, whatever the allocator would keep
// of freed blocks in its per-thread arenas: ten captures in a row must not leave the tray larger.
TEST(PngEncoder, AnEncodeGivesBackTheMemoryItWorkedIn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator keeps freed blocks in quarantine";
#else
    const auto anonymousMb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return -1.0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("RssAnon:"))
                return line.mid(8).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return -1.0;
    };
    const QImage screen =
        test::diagonalGradient({3840, 2160}, QImage::Format_RGB32, QColor(58, 96, 150), QColor(190, 120, 90));
    ASSERT_TRUE(PngEncoder::encode(screen, 8)); // what only the first encode sets up (threads, the allocator)
    const double before = anonymousMb();
    ASSERT_GE(before, 0) << "no RssAnon in /proc/self/status";
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(PngEncoder::encode(screen, 8));
    EXPECT_LT(anonymousMb() - before, 4.0) << "MB of anonymous memory kept after three 4K encodes on 8 threads";
#endif
}
