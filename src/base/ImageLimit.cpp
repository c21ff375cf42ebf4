/*
 * Compares an image's decoded size at four bytes a pixel against Qt's allocation limit in
 * megabytes, and words the refusal from the same numbers.
 */
#include "base/ImageLimit.h"

#include <QImageReader>
#include <QLocale>

#include <cmath>

namespace zandrel::ImageLimit {

namespace {

// Computed in double: 50000 × 50000 × 4 is 10^10 bytes, past any int.
double decodedBytes(QSize pixels) { return 4.0 * pixels.width() * pixels.height(); }

QString megabytes(double bytes)
{
    // Rounded up to whole megabytes: 1.1 MB prints as 2 MB.
    return QLocale::c().toString(std::ceil(bytes / (1024.0 * 1024.0)), 'f', 0) + QStringLiteral(" MB");
}

} // namespace

bool tooLarge(QSize pixels)
{
    const int limitMB = QImageReader::allocationLimit();
    return limitMB > 0 && decodedBytes(pixels) > double(limitMB) * 1024 * 1024;
}

QString exceeded(QSize pixels)
{
    const QLocale c = QLocale::c();
    return QStringLiteral("%1 × %2 pixels need %3, more than the %4 an image may use")
        .arg(c.toString(pixels.width()), c.toString(pixels.height()), megabytes(decodedBytes(pixels)),
             megabytes(double(QImageReader::allocationLimit()) * 1024 * 1024));
}

} // namespace zandrel::ImageLimit
