// OpenCV views of QImage pixels, without copying. For the libraries that link OpenCV themselves:
// include it from .cpp files only, so that OpenCV stays out of every public header.
#pragma once

#include <QImage>

#include <opencv2/core.hpp>

namespace zandrel {

// An 8-bit view with one channel per byte of a pixel: 4 (B, G, R, A on little-endian machines)
// for 32-bit formats, 1 for 8-bit ones.
inline cv::Mat matOf(QImage& image)
{
    const int channels = image.depth() / 8;
    // bits() first: on an image that shares its pixels (a crop shares its parent's) it detaches
    // into a copy with rows of its own length, and only then is the stride the copy's.
    uchar* pixels = image.bits();
    return cv::Mat(image.height(), image.width(), CV_8UC(channels), pixels, static_cast<size_t>(image.bytesPerLine()));
}

// A view for reading only: unlike matOf it never detaches (copies) an image that shares its
// pixels. Writing through it is undefined.
inline cv::Mat constMatOf(const QImage& image)
{
    const int channels = image.depth() / 8;
    return cv::Mat(image.height(), image.width(), CV_8UC(channels), const_cast<uchar*>(image.constBits()),
                   static_cast<size_t>(image.bytesPerLine()));
}

} // namespace zandrel
