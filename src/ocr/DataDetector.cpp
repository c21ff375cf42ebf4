#include "ocr/DataDetector.h"

#include "base/SharedLibrary.h"
#include "base/SystemLog.h"
#include "ocr/phonemodule/PhoneNumberModule.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <libpsl.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>

namespace zandrel::DataDetector {

namespace {

// The old generic suffixes no file type uses.
const std::set<QByteArray> genericSuffixes{"com", "org", "net", "edu", "gov", "mil", "int", "info"};

// The public-suffix list's C interface, taken from the library on first use (see
// CMakeLists.txt), with the list itself: the newest of the one built into the library and the
// system's copy, the built-in one when neither loads.
struct PublicSuffixApi {
    decltype(&psl_latest) latest = nullptr;
    decltype(&psl_builtin) builtin = nullptr;
    decltype(&psl_is_public_suffix2) isPublicSuffix = nullptr;
    decltype(&psl_free) free = nullptr;
    std::shared_ptr<const psl_ctx_t> list;
};

Result<PublicSuffixApi> resolvePublicSuffixes(const QString& fileName)
{
    Result<SharedLibrary> library = SharedLibrary::open(fileName);
    if (!library)
        return library.error();
    PublicSuffixApi api;
    QStringList missing;
    library->resolve(api.latest, "psl_latest", missing);
    library->resolve(api.builtin, "psl_builtin", missing);
    library->resolve(api.isPublicSuffix, "psl_is_public_suffix2", missing);
    library->resolve(api.free, "psl_free", missing);
    if (!missing.isEmpty())
        return library->missingSymbols(missing);
    if (psl_ctx_t* latest = api.latest(nullptr))
        api.list = std::shared_ptr<const psl_ctx_t>(
            latest, [release = api.free](const psl_ctx_t* list) { release(const_cast<psl_ctx_t*>(list)); });
    else if (const psl_ctx_t* builtin = api.builtin())
        api.list = std::shared_ptr<const psl_ctx_t>(builtin, [](const psl_ctx_t*) {});
    if (!api.list)
        return Error{QStringLiteral("%1 has no public-suffix list").arg(fileName)};
    return api;
}

// The phone-number module's calls.
struct PhoneNumberApi {
    decltype(&zandrel_find_phone_numbers) find = nullptr;
    decltype(&zandrel_phone_region_supported) regionSupported = nullptr;
};

Result<PhoneNumberApi> resolvePhoneNumbers(const QString& fileName)
{
    Result<SharedLibrary> library = SharedLibrary::open(fileName);
    if (!library)
        return library.error();
    PhoneNumberApi api;
    QStringList missing;
    library->resolve(api.find, "zandrel_find_phone_numbers", missing);
    library->resolve(api.regionSupported, "zandrel_phone_region_supported", missing);
    if (!missing.isEmpty())
        return library->missingSymbols(missing);
    return api;
}

// A table resolved once per library name and process, whichever thread asks first. A library
// that fails is looked for once and logged once with `consequence`: the detector goes on
// without what it gives.
template <typename Api>
const Api* loadedOnce(const QString& fileName, Result<Api> (*resolve)(const QString&), const char* consequence)
{
    static std::mutex mutex;
    static std::map<QString, std::optional<Api>> loaded;
    const std::lock_guard lock(mutex);
    auto it = loaded.find(fileName);
    if (it == loaded.end()) {
        Result<Api> api = resolve(fileName);
        if (!api)
            SystemLog::write(QStringLiteral("[Zandrel] %1: %2").arg(QLatin1String(consequence), api.description()));
        it = loaded.emplace(fileName, api ? std::optional<Api>(std::move(api.value())) : std::nullopt).first;
    }
    return it->second ? &*it->second : nullptr;
}

const PublicSuffixApi* publicSuffixes(const Libraries& libraries)
{
    return loadedOnce(libraries.publicSuffixes, &resolvePublicSuffixes,
                      "Bare domains and e-mail addresses are matched without the public-suffix list");
}

const PhoneNumberApi* phoneNumbers(const Libraries& libraries)
{
    return loadedOnce(libraries.phoneNumbers, &resolvePhoneNumbers, "Phone numbers are not detected");
}

// The longest known public suffix the host ends in, with a label before it; nothing when there is
// none. The list's catch-all rule would make any last label a suffix, so it is left out. Without
// the list, only the old generic suffixes count.
std::optional<QByteArray> publicSuffix(const QString& host, const Libraries& libraries)
{
    const QByteArray name = host.toLower().toUtf8();
    const PublicSuffixApi* api = publicSuffixes(libraries);
    if (api == nullptr) {
        const qsizetype dot = name.lastIndexOf('.');
        const QByteArray last = name.mid(dot + 1);
        if (dot > 0 && genericSuffixes.count(last) > 0)
            return last;
        return std::nullopt;
    }
    for (qsizetype dot = name.indexOf('.'); dot >= 0; dot = name.indexOf('.', dot + 1)) {
        const QByteArray suffix = name.mid(dot + 1);
        if (!suffix.isEmpty() &&
            api->isPublicSuffix(api->list.get(), suffix.constData(), PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE))
            return suffix;
    }
    return std::nullopt;
}

// Whether a name without a scheme reads as a web address rather than a file name. Most country
// codes double as file extensions ("README.md", "notes.sh", "setup.py", "data.tar.gz"), and a
// few generic ones too ("photos.zip"), so a bare "name.suffix" counts only when something else
// marks it: a "www." name, a path, query or fragment after it, a suffix of two or more labels
// ("co.uk", "github.io"), or one of the old generic suffixes no file type uses.
bool readsAsWebAddress(const QString& host, const QByteArray& suffix, QStringView after)
{
    return host.startsWith(QLatin1String("www."), Qt::CaseInsensitive) || suffix.contains('.') ||
        genericSuffixes.count(suffix) > 0 || (!after.isEmpty() && QStringLiteral("/?#").contains(after.front()));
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

const QString labelPattern = QStringLiteral(R"([a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?)");
const QString hostPattern = QStringLiteral(R"((?:%1\.)+[a-z]{2,63})").arg(labelPattern);

// The schemes whose links are offered; links of any other are refused.
bool isOfferedScheme(const QString& scheme)
{
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
        scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

void findLinks(const QString& text, const Libraries& libraries, std::vector<Candidate>& out)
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
        if (isOfferedScheme(scheme)) {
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
        if (hasPublicSuffix(m.captured(2), libraries))
            out.push_back({m.capturedStart(), m.capturedLength(), OCRDetection::makeEmail(m.captured(0).mid(7))});
    }
    for (auto it = email.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (hasPublicSuffix(m.captured(1), libraries))
            out.push_back({m.capturedStart(), m.capturedLength(), OCRDetection::makeEmail(m.captured(0))});
    }
    for (auto it = bare.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const std::optional<QByteArray> suffix = publicSuffix(m.captured(1), libraries);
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

void findPhones(const QString& text, const QString& region, const Libraries& libraries, std::vector<Candidate>& out)
{
    const PhoneNumberApi* api = phoneNumbers(libraries);
    if (api == nullptr || text.size() > std::numeric_limits<int>::max())
        return;
    const auto* units = reinterpret_cast<const char16_t*>(text.utf16());
    const int length = int(text.size());
    const QByteArray regionCode = region.toUtf8();
    // Room for the numbers of a typical capture; the rare text with more is asked again.
    std::vector<int> spans(2 * 16);
    int found = api->find(units, length, regionCode.constData(), spans.data(), int(spans.size() / 2));
    if (found > int(spans.size() / 2)) {
        spans.resize(2 * size_t(found));
        found = std::min(found, api->find(units, length, regionCode.constData(), spans.data(), found));
    }
    for (int i = 0; i < found; ++i) {
        const int start = spans[2 * size_t(i)];
        const int count = spans[2 * size_t(i) + 1];
        if (start < 0 || count <= 0 || start > length - count)
            continue;
        out.push_back({start, count, OCRDetection::makePhone(text.mid(start, count))});
    }
}

// The findings of the text in text order, none overlapping another; refused links among them.
std::vector<Candidate> resolved(const QString& text, const QString& region, const Libraries& libraries)
{
    std::vector<Candidate> candidates;
    findLinks(text, libraries, candidates);
    findPhones(text, region, libraries, candidates);
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.start != b.start ? a.start < b.start : a.length > b.length;
    });
    std::vector<Candidate> result;
    qsizetype covered = 0;
    for (Candidate& candidate : candidates) {
        if (candidate.length <= 0 || candidate.start < covered)
            continue;
        covered = candidate.start + candidate.length;
        result.push_back(std::move(candidate));
    }
    return result;
}

// Where the host of a link's text ends: before its port, path, query or fragment.
qsizetype hostEnd(QStringView link)
{
    const qsizetype scheme = link.indexOf(QLatin1String("://"));
    qsizetype end = scheme < 0 ? 0 : scheme + 3;
    while (end < link.size() && !QStringLiteral(":/?#").contains(link.at(end)))
        ++end;
    return end;
}

// Whether a finding stands as an address of its own: an e-mail address or a phone number, or a
// link whose host ends in a known suffix or goes on past its host ("http://intranet/wiki"). A
// link such as "https://downloads" may be the head of a host cut short.
bool standsAlone(const QString& text, const Candidate& candidate, const Libraries& libraries)
{
    if (!candidate.detection || candidate.detection->kind != OCRDetection::Kind::url)
        return true;
    const QStringView link = QStringView(text).mid(candidate.start, candidate.length);
    return hasPublicSuffix(candidate.detection->url.host(), libraries) || hostEnd(link) < link.size();
}

// Characters that join the parts of a link or an address; the recogniser takes the narrow gap
// beside one for a blank ("downloads .example.com", "anna. lindqvist@", "zandrel -1.4.2.deb").
const QString joiners = QStringLiteral(".-_@/");

// Words after which a blank and a dot begin a suffix spoken of, not the rest of a host: "the
// .com years", "a .NET app", "any .org site".
bool isSentenceWord(QStringView word)
{
    static const QStringList words = QStringLiteral("a an the any each every all some no this that these those my "
                                                    "your our their his her its of in on at to for from with by as "
                                                    "or and new own")
                                         .split(QLatin1Char(' '));
    return words.contains(word.toString(), Qt::CaseInsensitive);
}

// A word of prose with the punctuation that may follow it.
bool isOrdinaryWord(QStringView word)
{
    static const QRegularExpression ordinary(QStringLiteral(R"(^\p{L}+[,.;:!?)\]'"]*$)"));
    return ordinary.match(word.toString()).hasMatch();
}

// Whether a word that ends in a dot may be the head of an address cut after that dot: a link's
// scheme and the start of its host ("https://downloads."), or labels in lower case of two
// characters or more ("anna.", "mail.example."), but no abbreviation ("e.g.", "etc.", "vs.")
// and no word with a capital, which ends a sentence.
bool readsAsAddressHead(QStringView word)
{
    static const QRegularExpression head(
        QStringLiteral(R"(^(?:[a-z][a-z0-9+.-]*://[a-z0-9._-]+|([a-z0-9_-]{2,}(?:\.[a-z0-9_-]{2,})*))\.$)"));
    static const QStringList abbreviations =
        QStringLiteral("etc vs cf ca approx incl excl esp viz resp eg ie no nr tel fax").split(QLatin1Char(' '));
    const QRegularExpressionMatch m = head.match(word.toString());
    return m.hasMatch() && !abbreviations.contains(m.captured(1));
}

// A command line's option ("-o", "--fail", "--output=file"), which a blank rightly keeps apart.
bool isOption(QStringView word)
{
    static const QRegularExpression option(QStringLiteral(R"(^--?[a-z][a-z0-9-]*(?:=\S*)?$)"),
                                           QRegularExpression::CaseInsensitiveOption);
    return option.match(word.toString()).hasMatch();
}

// The positions of single blanks between two words that may stand inside one address: beside
// a joiner, where a blank in prose does not stand. A dot before the blank ends a sentence when
// the word before is a whole address or the word after begins with a capital; a "/" before it
// ends a path when a plain word follows; a blank before a hyphen begins an option.
std::vector<qsizetype> blanksInAddresses(const QString& text, const std::vector<Candidate>& plain,
                                         const Libraries& libraries)
{
    std::vector<qsizetype> blanks;
    for (qsizetype at = 1; at + 1 < text.size(); ++at) {
        if (text.at(at) != QLatin1Char(' ') || text.at(at - 1).isSpace() || text.at(at + 1).isSpace())
            continue;
        qsizetype begin = at - 1;
        while (begin > 0 && !text.at(begin - 1).isSpace())
            --begin;
        qsizetype end = at + 1;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QStringView before = QStringView(text).mid(begin, at - begin);
        const QStringView after = QStringView(text).mid(at + 1, end - at - 1);
        const QChar x = before.back();
        const QChar y = after.front();

        bool inside = false;
        if (joiners.contains(y) && after.size() > 1 && x.isLetterOrNumber() &&
            (after.at(1).isLetterOrNumber() || y == QLatin1Char('/')))
            inside = !(y == QLatin1Char('-') && isOption(after)) && !(y == QLatin1Char('.') && isSentenceWord(before));
        else if (joiners.contains(x) && before.size() > 1 && y.isLetterOrNumber()) {
            if (x == QLatin1Char('.')) {
                const auto ending = std::find_if(plain.begin(), plain.end(), [&](const Candidate& c) {
                    return c.detection && c.start >= begin && c.start + c.length >= at - 1 && c.start + c.length <= at;
                });
                inside = !y.isUpper() && readsAsAddressHead(before) &&
                    (ending == plain.end() || !standsAlone(text, *ending, libraries));
            } else if (x == QLatin1Char('/'))
                inside = !isOrdinaryWord(after);
            else
                inside = true;
        }
        if (inside)
            blanks.push_back(at);
    }
    return blanks;
}

// Whether only joiners stand between two positions of the text.
bool onlyJoinersBetween(const QString& text, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (!joiners.contains(text.at(i)))
            return false;
    }
    return true;
}

// The findings with the blanks the recogniser put inside an address taken out where the joined
// form is an address of the same words (a link whose host ends in a known suffix, or goes on
// in its path; an e-mail address), in positions of the text as read. A finding beside a blank
// that joins into none is only a part, and is dropped unless it stands alone; so is a link
// without a known suffix read right before a bare host ("https://uwu example.org", a "www."
// read with a blank for its dot). Phone numbers are read as they stand: the phone-number
// finder knows their blanks.
std::vector<Candidate> joinedCandidates(const QString& text, const QString& region, const Libraries& libraries)
{
    std::vector<Candidate> found = resolved(text, region, libraries);
    const std::vector<qsizetype> blanks = blanksInAddresses(text, found, libraries);
    std::vector<bool> joined(blanks.size(), true);
    QString joinedText = text;
    std::vector<qsizetype> origin(size_t(text.size())); // the position in `text` of each unit of `joinedText`
    std::iota(origin.begin(), origin.end(), qsizetype(0));
    while (!blanks.empty()) {
        joinedText.clear();
        origin.clear();
        size_t next = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (next < blanks.size() && blanks[next] == i) {
                if (joined[next++])
                    continue;
            }
            joinedText += text.at(i);
            origin.push_back(i);
        }
        found = resolved(joinedText, region, libraries);
        bool changed = false;
        for (size_t k = 0; k < blanks.size(); ++k) {
            if (!joined[k])
                continue;
            // Where the word after the blank begins in the joined text.
            const qsizetype at =
                qsizetype(std::lower_bound(origin.begin(), origin.end(), blanks[k] + 1) - origin.begin());
            const auto spanning = std::find_if(found.begin(), found.end(), [&](const Candidate& c) {
                return c.start < at && at < c.start + c.length;
            });
            bool whole = false;
            if (spanning != found.end() && spanning->detection) {
                const OCRDetection& detection = *spanning->detection;
                const QStringView link = QStringView(joinedText).mid(spanning->start, spanning->length);
                whole = detection.kind == OCRDetection::Kind::email ||
                    (detection.kind == OCRDetection::Kind::url &&
                     (at - spanning->start > hostEnd(link) || hasPublicSuffix(detection.url.host(), libraries)));
            }
            if (!whole) {
                joined[k] = false;
                changed = true;
            }
        }
        if (!changed)
            break;
    }

    std::vector<Candidate> result;
    for (Candidate& candidate : found) {
        const bool alone = standsAlone(joinedText, candidate, libraries);
        const bool schemed =
            QStringView(joinedText).mid(candidate.start, candidate.length).contains(QLatin1String("://"));
        const qsizetype end = origin[size_t(candidate.start + candidate.length - 1)] + 1;
        candidate.start = origin[size_t(candidate.start)];
        candidate.length = end - candidate.start;
        if (!candidate.detection)
            continue;
        bool part = false;
        for (size_t k = 0; k < blanks.size() && !alone && !part; ++k) {
            part = !joined[k] &&
                ((end <= blanks[k] && onlyJoinersBetween(text, end, blanks[k])) ||
                 (candidate.start > blanks[k] && onlyJoinersBetween(text, blanks[k] + 1, candidate.start)));
        }
        if (part)
            continue;
        // A link without a known suffix and the bare host right after it: neither is whole.
        if (!result.empty() && candidate.detection->kind == OCRDetection::Kind::url && !schemed &&
            result.back().detection->kind == OCRDetection::Kind::url &&
            result.back().start + result.back().length + 1 == candidate.start &&
            text.at(candidate.start - 1) == QLatin1Char(' ') &&
            !hasPublicSuffix(result.back().detection->url.host(), libraries) &&
            QStringView(text).mid(result.back().start, result.back().length).contains(QLatin1String("://"))) {
            result.pop_back();
            continue;
        }
        result.push_back(std::move(candidate));
    }
    return result;
}

} // namespace

QString joinSchemeGaps(const QString& text)
{
    // A scheme where a word begins, its colon, blanks, "//" and a host name (one label or more,
    // ending where a host ends: at a port, a path, a blank or punctuation).
    static const QRegularExpression gap(
        QStringLiteral(R"((?<![\w+.-])([a-z][a-z0-9+.-]*):( +)//(?=(?:%1\.)*%1(?![\w-])))").arg(labelPattern),
        QRegularExpression::CaseInsensitiveOption);
    QString joined;
    qsizetype done = 0;
    for (auto it = gap.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        if (!isOfferedScheme(m.captured(1)))
            continue;
        joined += QStringView(text).mid(done, m.capturedStart(2) - done);
        done = m.capturedEnd(2);
    }
    if (done == 0)
        return text;
    joined += QStringView(text).mid(done);
    return joined;
}

bool hasPublicSuffix(const QString& host, const Libraries& libraries)
{
    return publicSuffix(host, libraries).has_value();
}

std::vector<Match> matches(const QString& text, const QString& region, const Libraries& libraries)
{
    std::vector<Match> result;
    for (Candidate& candidate : joinedCandidates(text, region, libraries)) {
        if (candidate.detection)
            result.push_back({candidate.start, candidate.length, std::move(*candidate.detection)});
    }
    return result;
}

QString systemRegion(const Libraries& libraries)
{
    const QLocale::Territory territory = QLocale::system().territory();
    if (territory != QLocale::AnyTerritory) {
        const QString code = QLocale::territoryToCode(territory);
        const PhoneNumberApi* api = phoneNumbers(libraries);
        if (api != nullptr && api->regionSupported(code.toUtf8().constData()) != 0)
            return code;
    }
    return QStringLiteral("US");
}

void preload(const Libraries& libraries)
{
    (void)publicSuffixes(libraries);
    // Asking the finder about a region builds its tables of every region's numbers.
    (void)systemRegion(libraries);
}

QString publicSuffixLibrary()
{
    // libpsl's header carries the package version (0.21), not the soname's; 5 has been its ABI
    // since 0.16.
    return QStringLiteral("libpsl.so.5");
}

QString phoneNumberModule()
{
    // Found from where the executable itself lies, as the kernel tells it: never from the
    // environment or the working directory, which would load code from wherever someone points
    // them. A program of the build tree opens the module that tree built; any other (an install,
    // wherever its folder was moved) the one the install put at the same place beside it.
    static const QString path = [] {
        const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
        if (executable.isEmpty())
            return QString();
        const QString buildTree = QFileInfo(QStringLiteral(ZANDREL_BUILD_TREE)).canonicalFilePath();
        if (!buildTree.isEmpty() && executable.startsWith(buildTree + QLatin1Char('/')))
            return QStringLiteral(ZANDREL_PHONE_MODULE_BUILT);
        return QDir::cleanPath(QFileInfo(executable).path() + QStringLiteral("/" ZANDREL_PHONE_MODULE_INSTALLED));
    }();
    return path;
}

} // namespace zandrel::DataDetector
