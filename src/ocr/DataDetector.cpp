#include "ocr/DataDetector.h"

#include <QLocale>
#include <QRegularExpression>

#include <libpsl.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace zandrel::DataDetector {

namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

struct PslDeleter {
    void operator()(psl_ctx_t* context) const { psl_free(context); }
};

// The newest of the list built into the library and the system's copy; the built-in one when
// neither loads.
const psl_ctx_t* publicSuffixes()
{
    static const std::unique_ptr<psl_ctx_t, PslDeleter> latest(psl_latest(nullptr));
    return latest ? latest.get() : psl_builtin();
}

// The longest known public suffix the host ends in, with a label before it; nothing when there is
// none. The list's catch-all rule would make any last label a suffix, so it is left out.
std::optional<QByteArray> publicSuffix(const QString& host)
{
    const psl_ctx_t* list = publicSuffixes();
    if (!list)
        return std::nullopt;
    const QByteArray name = host.toLower().toUtf8();
    for (qsizetype dot = name.indexOf('.'); dot >= 0; dot = name.indexOf('.', dot + 1)) {
        const QByteArray suffix = name.mid(dot + 1);
        if (!suffix.isEmpty() && psl_is_public_suffix2(list, suffix.constData(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE))
            return suffix;
    }
    return std::nullopt;
}

bool hasPublicSuffix(const QString& host) { return publicSuffix(host).has_value(); }

// Whether a name without a scheme reads as a web address rather than a file name. Most country
// codes double as file extensions ("README.md", "notes.sh", "setup.py", "data.tar.gz"), and a
// few generic ones too ("photos.zip"), so a bare "name.suffix" counts only when something else
// marks it: a "www." name, a path, query or fragment after it, a suffix of two or more labels
// ("co.uk", "github.io"), or one of the old generic suffixes no file type uses.
bool readsAsWebAddress(const QString& host, const QByteArray& suffix, QStringView after)
{
    static const std::set<QByteArray> generic{"com", "org", "net", "edu", "gov", "mil", "int", "info"};
    return host.startsWith(QLatin1String("www."), Qt::CaseInsensitive) || suffix.contains('.') ||
        generic.count(suffix) > 0 || (!after.isEmpty() && QStringLiteral("/?#").contains(after.front()));
}

// Sentence punctuation that follows a link in running text is not part of it, nor is a closing
// bracket without its opening one.
qsizetype trimmedLinkLength(const QString& text, qsizetype start, qsizetype length)
{
    static const QString trailing = QStringLiteral(".,;:!?'\"");
    while (length > 0) {
        const QChar last = text.at(start + length - 1);
        const QStringView link = QStringView(text).mid(start, length);
        if (trailing.contains(last) ||
            (last == QLatin1Char(')') && link.count(QLatin1Char('(')) < link.count(QLatin1Char(')'))) ||
            (last == QLatin1Char(']') && link.count(QLatin1Char('[')) < link.count(QLatin1Char(']'))))
            --length;
        else
            break;
    }
    return length;
}

struct Candidate {
    qsizetype start = 0;
    qsizetype length = 0;
    // Nothing: a refused link that only keeps others from matching inside it.
    std::optional<OCRDetection> detection;
};

const QString hostPattern = QStringLiteral(R"((?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+[a-z]{2,63})");

void findLinks(const QString& text, std::vector<Candidate>& out)
{
    using RE = QRegularExpression;
    // A scheme followed by "//", and the schemes that run code or reach local files without it.
    static const RE schemed(QStringLiteral(R"((?<![\w+.-])([a-z][a-z0-9+.-]*)://[^\s<>"]*)"),
                            RE::CaseInsensitiveOption);
    static const RE refused(QStringLiteral(R"((?<![\w+.-])(?:javascript|vbscript|data|file):[^\s<>"]*)"),
                            RE::CaseInsensitiveOption);
    static const RE mailto(QStringLiteral(R"((?<![\w+.-])mailto:([a-z0-9._%+-]+@)") + hostPattern +
                               QStringLiteral(R"()(?![\w-]))"),
                           RE::CaseInsensitiveOption);
    static const RE email(QStringLiteral(R"((?<![\w.%+-])[a-z0-9._%+-]+@()") + hostPattern +
                              QStringLiteral(R"()(?![\w-]))"),
                          RE::CaseInsensitiveOption);
    static const RE bare(QStringLiteral(R"((?<![\w@.:/-])()") + hostPattern +
                             QStringLiteral(R"()(?![\w-])(?::\d{1,5})?(?:[/?#][^\s<>"]*)?)"),
                         RE::CaseInsensitiveOption);

    for (auto it = schemed.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString scheme = m.captured(1).toLower();
        Candidate candidate{m.capturedStart(), trimmedLinkLength(text, m.capturedStart(), m.capturedLength()), {}};
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            const QUrl url(text.mid(candidate.start, candidate.length), QUrl::StrictMode);
            if (url.isValid() && !url.host().isEmpty())
                candidate.detection = OCRDetection::makeURL(url);
        }
        out.push_back(std::move(candidate));
    }
    for (auto it = refused.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        out.push_back({m.capturedStart(), m.capturedLength(), {}});
    }
    for (auto it = mailto.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (hasPublicSuffix(m.captured(2)))
            out.push_back({m.capturedStart(), m.capturedLength(), OCRDetection::makeEmail(m.captured(0).mid(7))});
    }
    for (auto it = email.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (hasPublicSuffix(m.captured(1)))
            out.push_back({m.capturedStart(), m.capturedLength(), OCRDetection::makeEmail(m.captured(0))});
    }
    for (auto it = bare.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const std::optional<QByteArray> suffix = publicSuffix(m.captured(1));
        if (!suffix)
            continue;
        const qsizetype length = trimmedLinkLength(text, m.capturedStart(), m.capturedLength());
        // The port is not structure: "notes.sh:12" is a file and line in a compiler's output.
        qsizetype hostEnd = m.capturedEnd(1);
        while (hostEnd < m.capturedStart() + length &&
               (text.at(hostEnd) == QLatin1Char(':') || text.at(hostEnd).isDigit()))
            ++hostEnd;
        const QStringView after = QStringView(text).mid(hostEnd, m.capturedStart() + length - hostEnd);
        if (!readsAsWebAddress(m.captured(1), *suffix, after)) {
            // Still covers its span, so no phone number is read out of a file name's digits.
            out.push_back({m.capturedStart(), length, {}});
            continue;
        }
        const QUrl url(QStringLiteral("http://") + text.mid(m.capturedStart(), length), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty())
            out.push_back({m.capturedStart(), length, OCRDetection::makeURL(url)});
    }
}

// UTF-16 positions of a text for its UTF-8 byte offsets; the phone library counts bytes.
std::vector<qsizetype> utf16PositionsOfBytes(const QString& text, const std::string& utf8)
{
    std::vector<qsizetype> positions(utf8.size() + 1, text.size());
    qsizetype byte = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        positions[size_t(byte)] = i;
        const char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            byte += 4;
            ++i;
        } else {
            byte += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return positions;
}

void findPhones(const QString& text, const QString& region, std::vector<Candidate>& out)
{
    const std::string utf8 = text.toStdString();
    const std::vector<qsizetype> positions = utf16PositionsOfBytes(text, utf8);
    PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), utf8, region.toStdString(), PhoneNumberMatcher::VALID,
                               std::numeric_limits<int>::max());
    PhoneNumberMatch match;
    while (matcher.HasNext() && matcher.Next(&match)) {
        if (match.start() < 0 || size_t(match.end()) > utf8.size())
            continue;
        const qsizetype start = positions[size_t(match.start())];
        const qsizetype end = positions[size_t(match.end())];
        out.push_back({start, end - start, OCRDetection::makePhone(text.mid(start, end - start))});
    }
}

} // namespace

std::vector<Match> matches(const QString& text, const QString& region)
{
    std::vector<Candidate> candidates;
    findLinks(text, candidates);
    findPhones(text, region, candidates);
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    std::vector<Match> result;
    qsizetype covered = 0;
    for (Candidate& candidate : candidates) {
        if (candidate.length <= 0 || candidate.start < covered)
            continue;
        covered = candidate.start + candidate.length;
        if (candidate.detection)
            result.push_back({candidate.start, candidate.length, std::move(*candidate.detection)});
    }
    return result;
}

QString systemRegion()
{
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory != QLocale::AnyTerritory) {
        const QString code = QLocale::territoryToCode(territory);
        std::set<std::string> supported;
        PhoneNumberUtil::GetInstance()->GetSupportedRegions(&supported);
        if (supported.count(code.toStdString()))
            return code;
    }
    return QStringLiteral("US");
}

} // namespace zandrel::DataDetector
