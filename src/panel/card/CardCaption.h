// The caption of a quick-access card: the capture's pixel size, its file size once the drag-out
// file is written, and the drag hint when the card still shows it, as text and as the styled runs
// the card's label draws.
#pragma once

#include "model/Colors.h"
#include "panel/card/PassthroughLabel.h"

#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace zandrel::CardCaption {

constexpr double fontSize = 10.0;

// "W × H", then " · " and the byte count when known, then the drag hint when shown; empty
// without a pixel size.
QString text(std::optional<QSize> pixelSize, std::optional<qint64> byteCount, bool dragHint);

// Bytes as a file size in 1000-based units: "Zero KB", "1 byte", "N bytes", whole "KB", "MB"
// with one decimal, "GB" with two.
QString byteCountText(qint64 bytes);

// The label's runs for the caption: the sizes in medium monospaced digits in the secondary
// label colour, the hint after them in the tertiary one; none without a pixel size. `label` is
// the widget whose fonts the runs take.
QList<PassthroughLabel::Run> runs(std::optional<QSize> pixelSize, std::optional<qint64> byteCount, bool dragHint,
                                  Appearance appearance, const QWidget* label);

} // namespace zandrel::CardCaption
