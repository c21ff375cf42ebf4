#include "ocr/OCRText.h"

#include "ocr/DataDetector.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <set>

namespace zandrel::OCRText {

namespace {

// Characters a link is cut after: one that ends with them runs on.
const QString cutAfter = QStringLiteral("-_=&%~");
// Characters a whole link may end with, or the sentence after it: "/" ends a path, "." and ":"
// end a sentence, "?" and "#" a question or a heading.
const QString mayEnd = QStringLiteral("/.:?#");

// A word of prose, with the punctuation that may follow it: no link goes on that way.
bool isOrdinaryWord(const QString& word)
{
    static const QRegularExpression ordinary(QStringLiteral(R"(^\p{L}+[,.;:!?)\]'"]*$)"));
    return ordinary.match(word).hasMatch();
}

// Whether the link that ends a line ends inside its host ("https://mirror.exam") and the next
// line's first word holds the rest of it ("ple.org"): the host is no web host as it stands and
// is one with the rest.
bool hostContinues(const QString& link, const QString& first)
{
    static const QRegularExpression hostAtEnd(QStringLiteral(R"((?:^[a-z][a-z0-9+.-]*://|^)([a-z0-9.-]+)$)"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression hostAtStart(QStringLiteral(R"(^[a-z0-9.-]*[a-z0-9])"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch cut = hostAtEnd.match(link);
    const QRegularExpressionMatch rest = hostAtStart.match(first);
    if (!cut.hasMatch() || !rest.hasMatch() || cut.captured(1).endsWith(QLatin1Char('.')))
        return false;
    const QString host = cut.captured(1);
    return !DataDetector::hasPublicSuffix(host) && DataDetector::hasPublicSuffix(host + rest.captured(0));
}

// Whether the line break between two recognised lines cut a link in two: the first line ends
// in the beginning of a link (a scheme, a "www." name or a name with a path), and the next line
// holds the rest of its host, or the link was cut where no link ends, or it may end there but
// the next line goes on as a path does (with a path, query or fragment that is no link of its
// own, or a word that is no plain word of prose, such as a file name).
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
    const QString link = last.mid(QStringLiteral("(<[\"'").contains(last.front()) ? 1 : 0);
    if (hostContinues(link, first) || cutAfter.contains(last.back()))
        return true;
    if (mayEnd.contains(last.back()))
        return !isOrdinaryWord(first);
    static const QString structure = QStringLiteral("/?=&#%");
    return std::any_of(first.begin(), first.end(), [](QChar c) { return structure.contains(c); });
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
        (end == text.size() || text.at(end) == QLatin1Char('\n')) && cutAfter.contains(text.at(end - 1));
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
