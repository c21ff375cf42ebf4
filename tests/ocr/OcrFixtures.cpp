/*
 * Loads a named recognition fixture as a PNG image with its expected text from a sibling .txt
 * file, lists the fixture names of each group in a fixed order, and scores a reading against its
 * truth. The score first passes both texts through normalizedText, so blank runs, leading and
 * trailing blanks and empty lines cost nothing. It then divides a UTF-16 edit distance by the
 * length of the normalised truth.
 */
#include "OcrFixtures.h"

#include <QFile>

#include <algorithm>
#include <vector>

namespace zandrel::test {

OcrFixture ocrFixture(const QString& name)
{
    // ZANDREL_OCR_FIXTURES is a string-literal macro joined at compile time to the adjacent "/"
    // literal; the image and the text share this base path.
    const QString base = QStringLiteral(ZANDREL_OCR_FIXTURES "/") + name;
    // A missing or unreadable PNG leaves a null image, and the text starts empty.
    OcrFixture fixture{name, QImage(base + QStringLiteral(".png")), {}};
    QFile text(base + QStringLiteral(".txt"));
    // If the .txt cannot be opened, the text stays empty; otherwise surrounding blanks and
    // trailing line feeds are trimmed.
    if (text.open(QIODevice::ReadOnly))
        fixture.text = QString::fromUtf8(text.readAll()).trimmed();
    return fixture;
}

QStringList ocrFixtureNames()
{
    return {QStringLiteral("ui-16"), QStringLiteral("ui-16-dark"), QStringLiteral("ui-12"), QStringLiteral("columns"),
            QStringLiteral("terminal"), QStringLiteral("code"), QStringLiteral("entities"), QStringLiteral("lines-10"),
            QStringLiteral("lines-12"), QStringLiteral("terminal-links-16"), QStringLiteral("terminal-links-12"),
            QStringLiteral("terminal-urls-12"), QStringLiteral("terminal-urls-15"), QStringLiteral("terminal-urls-16"),
            QStringLiteral("terminal-urls-20"), QStringLiteral("terminal-urls-dejavu-11"),
            QStringLiteral("heading-44-bold"), QStringLiteral("heading-32-bold"), QStringLiteral("heading-44"),
            QStringLiteral("heading-44-bold-16"), QStringLiteral("heading-32-dark"), QStringLiteral("heading-32"),
            QStringLiteral("heading-44-16"),
            // Grabbed from a real xterm in its default bitmap font, so not remade by
            // zandrel-ocr-fixtures.
            QStringLiteral("xterm-links-6x13")};
}

QStringList roughSelectionNames()
{
    return {QStringLiteral("band-title"),   QStringLiteral("band-sidebar"), QStringLiteral("band-panel"),
            QStringLiteral("band-strip"),   QStringLiteral("band-mixed"),   QStringLiteral("band-controls"),
            QStringLiteral("band-frame"),   QStringLiteral("band-lights"),  QStringLiteral("band-rings"),
            QStringLiteral("band-rings-2x")};
}

QStringList windowCaptureNames()
{
    return {QStringLiteral("xterm-title-white"),       QStringLiteral("xterm-title-black"),
            QStringLiteral("xterm-title-reverse"),     QStringLiteral("xterm-title-solarized"),
            QStringLiteral("xterm-title-dejavu-dark"), QStringLiteral("xterm-title-30-white"),
            QStringLiteral("xterm-title-30-black")};
}

QStringList windowEdgeNames()
{
    return {QStringLiteral("xterm-edge-right-black"), QStringLiteral("xterm-edge-left-reverse"),
            QStringLiteral("xterm-edge-bottom-solarized"), QStringLiteral("xterm-edge-right-30-black")};
}

QString normalizedText(const QString& text)
{
    QStringList lines;
    // simplified() trims each line and folds any whitespace run into one blank. Lines left empty
    // are dropped, so "a  b\n\n c" becomes "a b\nc".
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString simple = line.simplified();
        if (!simple.isEmpty())
            lines << simple;
    }
    return lines.join(QLatin1Char('\n'));
}

double characterErrorRate(const QString& reading, const QString& truth)
{
    const QString a = normalizedText(reading);
    const QString b = normalizedText(truth);
    // An empty truth gives no length to divide by, so an empty reading scores 0 and anything else
    // scores 1.
    if (b.isEmpty())
        return a.isEmpty() ? 0.0 : 1.0;
    // Two rows of the edit-distance table: row i holds the distances from the first i units of the
    // reading to every prefix of the truth.
    std::vector<qsizetype> previous(size_t(b.size()) + 1);
    std::vector<qsizetype> current(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        previous[size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            // Each cell takes the cheapest of deletion, insertion and substitution, which is free
            // when the two units match.
            const qsizetype substitution = previous[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitution});
        }
        // After the swap, previous holds the row just computed. With an empty reading the loop
        // never runs and previous keeps 0..n, giving a rate of 1.0.
        std::swap(previous, current);
    }
    // For example, reading "cat" against truth "cart" costs one insertion, so the rate is 1/4 =
    // 0.25. A reading much longer than the truth can score above 1.
    return double(previous[size_t(b.size())]) / double(b.size());
}

} // namespace zandrel::test
