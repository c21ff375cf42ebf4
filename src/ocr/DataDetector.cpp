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
    std::vector<Candidate> candidates;
    findLinks(text, libraries, candidates);
    findPhones(text, region, libraries, candidates);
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
