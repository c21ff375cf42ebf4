/*
 * Builds the caption under a card's image: the pixel size, an optional file size in decimal units
 * (1000 bytes to a KB), and an optional drag hint. text gives the plain string; runs splits that
 * same string into a metadata run and a hint run, each with its own font and colour.
 */
#include "panel/card/CardCaption.h"

#include "model/Fonts.h"

#include <QLocale>

#include <cmath>

namespace zandrel::CardCaption {

QString byteCountText(qint64 bytes)
{
    const QLocale c = QLocale::c();
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    const auto b = static_cast<double>(bytes);
    // Rounded to whole KB before the range test: 999 499 bytes gives "999 KB", but 999 500 rounds
    // to 1000 and falls through to give "1 MB".
    const double kb = std::round(b / 1e3);
    if (kb < 1000)
        return c.toString(kb, 'f', 0) + QStringLiteral(" KB");
    // One decimal of MB: 1 250 000 bytes gives round(12.5)/10 = 1.3, shown as "1.3 MB"; 2 000 000
    // gives "2.0", trimmed to "2 MB".
    const double mb = std::round(b / 1e5) / 10.0;
    if (mb < 1000) {
        QString text = c.toString(mb, 'f', 1);
        if (text.endsWith(QLatin1String(".0")))
            text.chop(2);
        return text + QStringLiteral(" MB");
    }
    // Up to two decimals of GB, with trailing zeros and a bare point trimmed: 1 500 000 000 bytes
    // gives "1.50", shown as "1.5 GB".
    QString text = c.toString(std::round(b / 1e7) / 100.0, 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QStringLiteral(" GB");
}

QString text(std::optional<QSize> pixelSize, std::optional<qint64> byteCount, bool dragHint)
{
    if (!pixelSize)
        return {};
    QString text = QString::number(pixelSize->width()) + QStringLiteral(" × ") + QString::number(pixelSize->height());
    if (byteCount)
        text += QStringLiteral(" · ") + byteCountText(*byteCount);
    if (dragHint)
        text += QStringLiteral("  —  Drag out to share");
    return text;
}

QList<PassthroughLabel::Run> runs(std::optional<QSize> pixelSize, std::optional<qint64> byteCount, bool dragHint,
                                  Appearance appearance, const QWidget* label)
{
    if (!pixelSize)
        return {};
    const QString metadata = text(pixelSize, byteCount, false);
    QList<PassthroughLabel::Run> runs{{metadata, Fonts::monospacedDigits(fontSize, QFont::Medium, label),
                                       SystemColors::secondaryLabelColor(appearance)}};
    if (dragHint) {
        // The hint run is the full text minus the metadata prefix, so it begins with the spaced
        // dash separator.
        const QString full = text(pixelSize, byteCount, true);
        runs.append({full.mid(metadata.size()), Fonts::system(fontSize, QFont::Normal, label),
                     SystemColors::tertiaryLabelColor(appearance)});
    }
    return runs;
}

} // namespace zandrel::CardCaption
