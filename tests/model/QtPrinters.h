// Readable gtest failure messages for the Qt geometry values the model tests compare.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <ostream>

inline void PrintTo(const QPointF& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSizeF& s, std::ostream* os) { *os << "(" << s.width() << " x " << s.height() << ")"; }
inline void PrintTo(const QRectF& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
