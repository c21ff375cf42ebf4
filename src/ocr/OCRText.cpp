#include "ocr/OCRText.h"

#include "ocr/DataDetector.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <set>

namespace zandrel::OCRText {

namespace {

// Characters a link runs on after: one that ends with them was cut.
const QString runOn = QStringLiteral("/-_.?=&#%~:");

// Whether the line break between two recognised lines cut a link in two: the first line ends
// in the beginning of a link (a scheme, a "www." name or a name with a path) and either that
// runs on or the next line begins with a path, query or fragment that is not a link of its own.
bool linkContinues(const QString& line, const QString& next)
{
    static const QRegularExpression linkStart(
        QStringLiteral(R"(^[(<\["']?(?:[a-z][a-z0-9+.-]*://|www\.|(?:[a-z0-9-]+\.)+[a-z]{2,63}[/?#]))"),
        QRegularExpression::CaseInsensitiveOption);
    if (line.isEmpty() || line.back().isSpace() || next.isEmpty() || next.front().isSpace())
        return false;
    const QString last = line.mid(line.lastIndexOf(QRegularExpression(QStringLiteral(R"(\s)"))) + 1);
    const QString first = next.left(next.indexOf(QRegularExpression(QStringLiteral(R"(\s)")))).trimmed();
    if (!linkStart.match(last).hasMatch() || first.contains(QLatin1Char('@')) || first.contains(QStringLiteral("://")))
        return false;
    static const QString structure = QStringLiteral("/?=&#%");
    return runOn.contains(last.back()) ||
        std::any_of(first.begin(), first.end(), [](QChar c) { return structure.contains(c); });
}

// The joined text as the detectors read it: a line break that cut a link is taken out.
QString detectionText(const std::vector<OCRLine>& lines)
{
    QString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].text;
        if (i + 1 < lines.size() && !linkContinues(lines[i].text, lines[i + 1].text))
            text += QLatin1Char('\n');
    }
    return text;
}

// A link that runs on at the end of a line with nothing after it to continue it is only a part.
bool cutShort(const QString& text, const DataDetector::Match& match)
{
    const qsizetype end = match.start + match.length;
    return match.detection.kind == OCRDetection::Kind::url && match.length > 0 &&
        (end == text.size() || text.at(end) == QLatin1Char('\n')) &&
        QStringLiteral("-_=&%~").contains(text.at(end - 1));
}

} // namespace

QString joinedText(const std::vector<OCRLine>& lines)
{
    QStringList texts;
    texts.reserve(qsizetype(lines.size()));
    for (const OCRLine& line : lines)
        texts.append(line.text);
    return texts.join(QLatin1Char('\n'));
}

std::vector<int> lowConfidenceIndices(const std::vector<OCRLine>& lines)
{
    std::vector<int> indices;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].confidence < lowConfidenceThreshold)
            indices.push_back(int(i));
    }
    return indices;
}

std::vector<OCRDetection> detectLinks(const std::vector<OCRLine>& lines, int limit)
{
    return detectLinks(lines, limit, DataDetector::systemRegion());
}

std::vector<OCRDetection> detectLinks(const std::vector<OCRLine>& lines, int limit, const QString& region)
{
    std::vector<OCRDetection> result;
    if (limit <= 0)
        return result;
    std::set<QString> seen;
    const QString text = detectionText(lines);
    for (DataDetector::Match& match : DataDetector::matches(text, region)) {
        if (cutShort(text, match))
            continue;
        const OCRDetection& detection = match.detection;
        QString key;
        switch (detection.kind) {
        case OCRDetection::Kind::phone:
            key = QStringLiteral("tel:") + detection.value;
            break;
        case OCRDetection::Kind::email:
            key = QStringLiteral("mailto:") + detection.value;
            break;
        case OCRDetection::Kind::url:
            key = detection.url.toString(QUrl::FullyEncoded);
            break;
        }
        if (!seen.insert(key).second)
            continue;
        result.push_back(std::move(match.detection));
        if (int(result.size()) >= limit)
            break;
    }
    return result;
}

} // namespace zandrel::OCRText
