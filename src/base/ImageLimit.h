// The one limit on an image the program decodes from outside (a history file, another program's
// clipboard): Qt's image allocation limit, process-wide and never changed here. An image past it
// is not opened, and the user is told its size and the limit, in the same words wherever it came
// from.
//
// Any thread.
#pragma once

#include <QSize>
#include <QString>

namespace zandrel::ImageLimit {

// Whether an image of this size needs more memory than the limit allows, decoded at 32 bits a
// pixel as Qt decodes a capture; never with a limit of 0 (none).
bool tooLarge(QSize pixels);

// "6000 × 6000 pixels need 138 MB, more than the 128 MB an image may use".
QString exceeded(QSize pixels);

} // namespace zandrel::ImageLimit
