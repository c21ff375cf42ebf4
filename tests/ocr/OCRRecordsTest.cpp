// The operations over recognised lines: joining, the uncertainty threshold, the detectors
// behind the panel's chips and the chips' titles.
#include "base/SystemLog.h"
#include "ocr/DataDetector.h"
#include "ocr/OCRText.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

// Gives every line the same fixed confidence of 0.95, above the 0.8 mark that the uncertainty test
// below pins.
std::vector<OCRLine> linesOf(const QStringList& texts)
{
    std::vector<OCRLine> lines;
    for (const QString& text : texts)
        lines.push_back({text, 0.95f});
    return lines;
}

// One detection flattened to a kind and a string, so a whole result can be compared case by case
// and printed.
struct Expected {
    OCRDetection::Kind kind;
    QString value; // the URL's text for a link
};

std::vector<Expected> found(const QString& text, int limit, const QString& region = QStringLiteral("US"))
{
    std::vector<Expected> result;
    for (const OCRDetection& d : OCRText::detectLinks(linesOf({text}), limit, region))
        result.push_back({d.kind, d.kind == OCRDetection::Kind::url ? d.url.toString() : d.value});
    return result;
}

// Renders a list as "kind:value " pairs, with the kind as its underlying integer. It serves as a
// failure message and, in later tests, as the one string whose equality checks count, order, kinds
// and values together.
std::string describe(const std::vector<Expected>& list)
{
    std::string out;
    for (const Expected& e : list)
        out += std::to_string(int(e.kind)) + ":" + e.value.toStdString() + " ";
    return out;
}

using Kind = OCRDetection::Kind;

} // namespace

// An empty vector joins to an empty string, and a single line joins to itself.
TEST(OCRRecords, JoinedTextPutsOneLineFeedBetweenLinesAndNoneAfter)
{
    EXPECT_EQ(OCRText::joinedText({}), QString());
    EXPECT_EQ(OCRText::joinedText(linesOf({QStringLiteral("one")})), QStringLiteral("one"));
    EXPECT_EQ(OCRText::joinedText(linesOf({QStringLiteral("THE QUICK"), QStringLiteral("JUMPS")})),
              QStringLiteral("THE QUICK\nJUMPS"));
}

// The cut-off is strict. 0.8f itself is certain, while the largest float below it (nextafter
// towards zero) is uncertain, as are 0.79 and 0.0.
TEST(OCRRecords, OnlyConfidencesBelowEightTenthsInSinglePrecisionAreUncertain)
{
    const std::vector<OCRLine> lines{{QStringLiteral("a"), 0.79f},
                                     {QStringLiteral("b"), 0.8f},
                                     {QStringLiteral("c"), 0.0f},
                                     {QStringLiteral("d"), 1.0f},
                                     {QStringLiteral("e"), std::nextafter(0.8f, 0.0f)}};
    // Indices come back in input order, and no lines give no indices.
    EXPECT_EQ(OCRText::lowConfidenceIndices(lines), (std::vector<int>{0, 2, 4}));
    EXPECT_TRUE(OCRText::lowConfidenceIndices({}).empty());
}

TEST(OCRRecords, DetectorsFindEachKindInTextOrderWithoutDuplicatesUpToTheLimit)
{
    struct Case {
        const char* name;
        QString text;
        int limit;
        QString region;
        std::vector<Expected> expected;
    };
    const Case cases[] = {
        {"link twice gives one",
         QStringLiteral("see https://example.org/a and again https://example.org/a"),
         3,
         QStringLiteral("US"),
         {{Kind::url, QStringLiteral("https://example.org/a")}}},
        {"four links, limit three",
         QStringLiteral("a.example.com b.example.com c.example.com d.example.com"),
         3,
         QStringLiteral("US"),
         {{Kind::url, QStringLiteral("http://a.example.com")},
          {Kind::url, QStringLiteral("http://b.example.com")},
          {Kind::url, QStringLiteral("http://c.example.com")}}},
        {"e-mail is bare",
         QStringLiteral("write to Jane.Doe+ocr@mail.example.net."),
         3,
         QStringLiteral("US"),
         {{Kind::email, QStringLiteral("Jane.Doe+ocr@mail.example.net")}}},
        {"mailto link is an e-mail",
         QStringLiteral("(mailto:bob@example.org)"),
         3,
         QStringLiteral("US"),
         {{Kind::email, QStringLiteral("bob@example.org")}}},
        {"US national number",
         QStringLiteral("call (415) 555-0132 now"),
         3,
         QStringLiteral("US"),
         {{Kind::phone, QStringLiteral("(415) 555-0132")}}},
        {"German national number",
         QStringLiteral("Telefon 030 901820 bitte"),
         3,
         QStringLiteral("DE"),
         {{Kind::phone, QStringLiteral("030 901820")}}},
        {"international number anywhere",
         QStringLiteral("+44 20 7946 0958"),
         3,
         QStringLiteral("US"),
         {{Kind::phone, QStringLiteral("+44 20 7946 0958")}}},
        {"bare domain on the suffix list",
         QStringLiteral("docs at zandrel.app/help, then"),
         3,
         QStringLiteral("US"),
         {{Kind::url, QStringLiteral("http://zandrel.app/help")}}},
        {"www name",
         QStringLiteral("(www.example.co.uk)"),
         3,
         QStringLiteral("US"),
         {{Kind::url, QStringLiteral("http://www.example.co.uk")}}},
        {"file names and versions are no links",
         QStringLiteral("notes.txt photo.jpeg v2.14 3.5"),
         3,
         QStringLiteral("US"),
         {}},
        {"file names whose extension is a country or generic suffix are no links",
         QStringLiteral("README.md notes.sh setup.py data.tar.gz photos.zip main.rs notes.sh:12 Makefile.in"),
         3,
         QStringLiteral("US"),
         {}},
        {"bare names with a path, www, a two-label suffix or an old generic suffix stay links",
         QStringLiteral("example.de/kontakt www.example.de bbc.co.uk example.com"),
         4,
         QStringLiteral("US"),
         {{Kind::url, QStringLiteral("http://example.de/kontakt")},
          {Kind::url, QStringLiteral("http://www.example.de")},
          {Kind::url, QStringLiteral("http://bbc.co.uk")},
          {Kind::url, QStringLiteral("http://example.com")}}},
        {"other schemes are refused, and nothing inside them is offered",
         QStringLiteral("javascript:alert(1) javascript://example.com/%0Aalert(1) file:///etc/passwd "
                        "ftp://example.com/x data:text/html,hi vbscript:msgbox"),
         3,
         QStringLiteral("US"),
         {}},
        {"kinds merge in text order",
         QStringLiteral("+1 415-555-0132, bob@example.org, https://example.org"),
         3,
         QStringLiteral("US"),
         {{Kind::phone, QStringLiteral("+1 415-555-0132")},
          {Kind::email, QStringLiteral("bob@example.org")},
          {Kind::url, QStringLiteral("https://example.org")}}},
        {"a number inside a link stays the link's",
         QStringLiteral("https://example.org/call/4155550132"),
         3,
         QStringLiteral("US"),
         {{Kind::url, QStringLiteral("https://example.org/call/4155550132")}}},
        {"text before a number may be wider than a byte",
         QStringLiteral("Grüße – ☎ +49 30 901820 😀 mail@example.de"),
         3,
         QStringLiteral("DE"),
         {{Kind::phone, QStringLiteral("+49 30 901820")}, {Kind::email, QStringLiteral("mail@example.de")}}},
        {"limit zero", QStringLiteral("https://example.org"), 0, QStringLiteral("US"), {}},
    };
    // SCOPED_TRACE adds the case name to every failure raised in this iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Expected> got = found(c.text, c.limit, c.region);
        // On a size mismatch, ASSERT ends the whole test, so the element loop never indexes past
        // either vector; later cases then do not run.
        ASSERT_EQ(got.size(), c.expected.size()) << describe(got);
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.expected[i].kind) << describe(got);
            EXPECT_EQ(got[i].value, c.expected[i].value);
        }
    }
}

// The lines are joined before detection, so each line's link or address is found, and the results
// keep line order. The second result is an e-mail, so it is read through value rather than url.
TEST(OCRRecords, DetectionsSpanLinesOfTheJoinedText)
{
    const std::vector<OCRDetection> got = OCRText::detectLinks(
        linesOf({QStringLiteral("first https://example.org"), QStringLiteral("second ada@example.com")}), 3,
        QStringLiteral("US"));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].url.toString(), QStringLiteral("https://example.org"));
    EXPECT_EQ(got[1].value, QStringLiteral("ada@example.com"));
}

// A link that the line break of a narrow window cut in two is offered whole when the next line
// continues it, and not at all when it plainly runs on but nothing follows; a link that ends
// where its line ends is left alone when the next line starts a new sentence.
TEST(OCRRecords, ALinkCutByALineBreakIsOfferedWholeOrNotAtAll)
{
    struct Case {
        const char* name;
        QStringList lines;
        std::vector<Expected> expected;
    };
    // Both sides are covered. A link cut after a slash, inside the host, after the scheme or
    // inside a query is joined with the start of the next line. A link that ends cleanly stays
    // apart from a capitalised next line, a following address or a prose word. A link ending in
    // "=" or "-" with nothing after it gives no detection at all.
    const Case cases[] = {
        {"cut after a slash",
         {QStringLiteral("Read https://example.org/guide/"), QStringLiteral("getting-started.html first")},
         {{Kind::url, QStringLiteral("https://example.org/guide/getting-started.html")}}},
        {"cut inside the host",
         {QStringLiteral("See https://docs.exam"), QStringLiteral("ple.org/start for more")},
         {{Kind::url, QStringLiteral("https://docs.example.org/start")}}},
        {"cut after the scheme",
         {QStringLiteral("Open https://"), QStringLiteral("zandrel.app/help now")},
         {{Kind::url, QStringLiteral("https://zandrel.app/help")}}},
        {"cut inside a query",
         {QStringLiteral("Go to https://example.org/search?q=ocr&"), QStringLiteral("page=2 and look")},
         {{Kind::url, QStringLiteral("https://example.org/search?q=ocr&page=2")}}},
        {"a bare name cut before its path",
         {QStringLiteral("Mirror at example.com/files/"), QStringLiteral("v2/setup.exe today")},
         {{Kind::url, QStringLiteral("http://example.com/files/v2/setup.exe")}}},
        {"a whole link before a new sentence",
         {QStringLiteral("Visit https://example.org/guide"), QStringLiteral("Then press Continue.")},
         {{Kind::url, QStringLiteral("https://example.org/guide")}}},
        {"a whole link before an address",
         {QStringLiteral("https://example.org"), QStringLiteral("ada@example.com")},
         {{Kind::url, QStringLiteral("https://example.org")}, {Kind::email, QStringLiteral("ada@example.com")}}},
        {"a host cut with nothing after it on the next line",
         {QStringLiteral("Mirror: https://mirror.exam"), QStringLiteral("ple.org")},
         {{Kind::url, QStringLiteral("https://mirror.example.org")}}},
        {"a www name cut inside its host before a word",
         {QStringLiteral("or www.mirror.exam"), QStringLiteral("ple.org today")},
         {{Kind::url, QStringLiteral("http://www.mirror.example.org")}}},
        {"a link ending in a slash before a word of prose",
         {QStringLiteral("Docs: https://docs.example.org/"), QStringLiteral("Usage: tool [options] FILE")},
         {{Kind::url, QStringLiteral("https://docs.example.org/")}}},
        {"a link at the end of a sentence before the next one",
         {QStringLiteral("Read https://example.org/guide."), QStringLiteral("Then press Continue.")},
         {{Kind::url, QStringLiteral("https://example.org/guide")}}},
        {"a long link wrapped after a slash before its file",
         {QStringLiteral("https://www.example.org/docs/reference/api/"), QStringLiteral("index.html")},
         {{Kind::url, QStringLiteral("https://www.example.org/docs/reference/api/index.html")}}},
        {"a link cut inside its host before its path after a dot",
         {QStringLiteral("See https://docs."), QStringLiteral("example.org/start")},
         {{Kind::url, QStringLiteral("https://docs.example.org/start")}}},
        {"a host and an address at line ends before words",
         {QStringLiteral("Visit www.example.org"), QStringLiteral("today, or write to ada@example.com"),
          QStringLiteral("Thanks")},
         {{Kind::url, QStringLiteral("http://www.example.org")}, {Kind::email, QStringLiteral("ada@example.com")}}},
        {"a host without a public suffix stays as it is",
         {QStringLiteral("Open http://intranet"), QStringLiteral("now")},
         {{Kind::url, QStringLiteral("http://intranet")}}},
        {"runs on into nothing", {QStringLiteral("Download https://example.org/get?id=")}, {}},
        {"runs on into a blank line",
         {QStringLiteral("Download https://example.org/files/report-"), QStringLiteral("")},
         {}},
    };
    // Each case runs with a limit of three and region "US".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Expected> got;
        for (const OCRDetection& d : OCRText::detectLinks(linesOf(c.lines), 3, QStringLiteral("US")))
            got.push_back({d.kind, d.kind == OCRDetection::Kind::url ? d.url.toString() : d.value});
        // Comparing the two rendered lists as one string checks count, order, kinds and values at
        // once, and needs no size guard before indexing.
        EXPECT_EQ(describe(got), describe(c.expected));
    }
}

// The recogniser reads a narrow gap beside a dot, hyphen, "@" or "/" as a blank. A chip then
// holds the address joined where the joined form is one, and nothing where it is not; blanks
// that prose puts beside such characters stay blanks.
TEST(OCRRecords, AChipHoldsOnlyWhatWasReadWhole)
{
    struct Case {
        const char* text;
        std::vector<Expected> expected;
    };
    // The one expected link for every spacing of it below. Each gap sits beside a dot, hyphen or
    // slash, and one case has three gaps at once.
    const QString deb = QStringLiteral("https://downloads.example.com/2026/zandrel-1.4.2-amd64.deb");
    // The one expected address for the address cases, whose gaps sit beside a dot or the "@".
    const QString anna = QStringLiteral("anna.lindqvist@mail.example.se");
    // The later cases show the other side. Gaps whose join gives no host with a known suffix give
    // nothing. A dot that ends a sentence is dropped, not joined to the next word. A lone ".com"
    // or ".NET", or a file name with a gap before its extension, is no link.
    const Case cases[] = {
        {"Get https://downloads .example.com/2026/zandrel-1.4.2-amd64.deb now", {{Kind::url, deb}}},
        {"Get https://downloads. example.com/2026/zandrel-1.4.2-amd64.deb now", {{Kind::url, deb}}},
        {"Get https:// downloads.example.com/2026/zandrel-1.4.2-amd64.deb now", {{Kind::url, deb}}},
        {"Get https://downloads.example .com/2026/zandrel-1.4.2-amd64.deb now", {{Kind::url, deb}}},
        {"Get https://downloads.example.com/2026/zandrel -1.4.2-amd64.deb now", {{Kind::url, deb}}},
        {"Get https://downloads.example.com/2026/ zandrel-1.4.2-amd64.deb now", {{Kind::url, deb}}},
        {"Get https://downloads.example.com /2026/zandrel-1.4.2-amd64.deb now", {{Kind::url, deb}}},
        {"Get https://downloads .example .com/2026/zandrel -1.4.2-amd64.deb now", {{Kind::url, deb}}},
        {"Write to anna. lindqvist@mail.example.se today", {{Kind::email, anna}}},
        {"Write to anna .lindqvist@mail.example.se today", {{Kind::email, anna}}},
        {"Write to anna.lindqvist @mail.example.se today", {{Kind::email, anna}}},
        {"Write to anna.lindqvist@ mail.example.se today", {{Kind::email, anna}}},
        {"Write to anna.lindqvist@mail .example.se today", {{Kind::email, anna}}},
        {"Write to anna_ lindqvist@mail.example.se today",
         {{Kind::email, QStringLiteral("anna_lindqvist@mail.example.se")}}},
        // Read with a blank for the dot: no join gives the address.
        {"Open https://uwu example .org now", {}},
        {"Open https://uwu example.org now", {}},
        // Joined, the host still has no known suffix.
        {"Open https://downloads .examplecorp/x now", {}},
        {"see example .org docs, or https://example.com/a",
         {{Kind::url, QStringLiteral("http://example.org")}, {Kind::url, QStringLiteral("https://example.com/a")}}},
        // Blanks that prose puts there.
        {"Visit https://example.com. then read bob@example.org. next",
         {{Kind::url, QStringLiteral("https://example.com")}, {Kind::email, QStringLiteral("bob@example.org")}}},
        {"Done. example.com hosts it, e.g. ann@example.org, etc. example.net",
         {{Kind::url, QStringLiteral("http://example.com")},
          {Kind::email, QStringLiteral("ann@example.org")},
          {Kind::url, QStringLiteral("http://example.net")}}},
        {"See https://example.org/ for details", {{Kind::url, QStringLiteral("https://example.org/")}}},
        {"curl -L https://get.example.net/install.sh -o install.sh --fail",
         {{Kind::url, QStringLiteral("https://get.example.net/install.sh")}}},
        {"the .com bubble, a .NET app and any .org site", {}},
        {"Open http://intranet now - or https://example.org - and meet @ noon",
         {{Kind::url, QStringLiteral("http://intranet")}, {Kind::url, QStringLiteral("https://example.org")}}},
        {"notes .txt and setup .py", {}},
    };
    // The texts are UTF-8 literals, each run through found with a limit of three and the default
    // region "US".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(describe(found(QString::fromUtf8(c.text), 3)), describe(c.expected));
    }
}

// A joined address keeps the span it was read in, blanks and all; positions count UTF-16 units.
TEST(OCRRecords, AJoinedAddressSpansTheTextAsRead)
{
    // The emoji takes two UTF-16 units and "é" one, so with the blank the address starts at index
    // 4. Each row shows the span as written, then the joined value or URL (only one of the two is
    // set per match), then the chip title.
    const QString text = QStringLiteral("😀é anna. lindqvist@mail.example.se, https://downloads .example.com/x");
    QStringList got;
    for (const DataDetector::Match& m : DataDetector::matches(text, QStringLiteral("US")))
        got << text.mid(m.start, m.length) + QStringLiteral(" | ") + m.detection.value + m.detection.url.toString() +
                QStringLiteral(" | ") + m.detection.chipTitle();
    EXPECT_EQ(got.join(QLatin1Char('\n')).toStdString(),
              "anna. lindqvist@mail.example.se | anna.lindqvist@mail.example.se | anna.lindqvist@mail.example…\n"
              "https://downloads .example.com/x | https://downloads.example.com/x | downloads.example.com");
}

// A terminal's whole-pixel cells put a word gap between a scheme's colon and its "//"; the gap
// goes where a scheme offered as a link is followed by a host, and nowhere else.
TEST(OCRRecords, AGapReadAfterALinksSchemeIsJoinedAndNoOtherColonBeforeSlashes)
{
    struct Case {
        const char* text;
        const char* joined; // null: unchanged
    };
    const Case cases[] = {
        {"Docs: https: //docs.example.org/", "Docs: https://docs.example.org/"},
        {"https: //start.example.com/path and http:  //second.example.net/x",
         "https://start.example.com/path and http://second.example.net/x"},
        {"(HTTPS: //Example.ORG).", "(HTTPS://Example.ORG)."},
        {"Docs:https: //docs.example.org", "Docs:https://docs.example.org"},
        {"http: //localhost:8080/status", "http://localhost:8080/status"},
        {"https: //www. example. org/docs", "https://www. example. org/docs"},
        {"https://docs.example.org/", nullptr},
        {"Note: // keep this comment", nullptr},
        {"default: return 1; // the old rule", nullptr},
        {"ratio: 1 // 2", nullptr},
        {"Note: //keep this", nullptr},
        {"see http: // the old site", nullptr},
        {"see https: //", nullptr},
        {"https: //_private/", nullptr},
        {"ftp: //files.example.org/a", nullptr},
        {"javascript: //example.com/%0Aalert(1)", nullptr},
        {"xhttps: //example.org", nullptr},
        {"mailto: ann@example.com", nullptr},
        {"mailto:ann@example.com", nullptr},
        {"write to ann@example.com: // later", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        // A null joined entry stands for the input itself, so those cases check that the text
        // comes back untouched.
        EXPECT_EQ(DataDetector::joinSchemeGaps(text).toStdString(), c.joined ? c.joined : c.text);
    }
}

// The emoji is a surrogate pair, so the number starts at UTF-16 index 4. A start counted in code
// points, 3, would make mid take the blank before "+1" and lose the final "2".
TEST(OCRRecords, MatchPositionsCountUtf16UnitsEvenWhenTheTextIsNotAscii)
{
    const QString text = QStringLiteral("😀é +1 415-555-0132");
    const std::vector<DataDetector::Match> matches = DataDetector::matches(text, QStringLiteral("US"));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(text.mid(matches[0].start, matches[0].length), QStringLiteral("+1 415-555-0132"));
}

TEST(OCRRecords, ChipTitlesKeep28CharactersWholeAndCut29ToTwentySevenAndAnEllipsis)
{
    const QString emoji = QStringLiteral("👩‍💻"); // one character of five code points
    const QString of28 = emoji + QString(27, QLatin1Char('a'));
    const QString of29 = emoji + QString(28, QLatin1Char('b'));
    // Titles count user-perceived characters, so the emoji counts as one. of28 is 28 long and
    // stays whole. of29 is 29 long and is cut to the emoji, 26 letters and U+2026.
    EXPECT_EQ(OCRDetection::makeEmail(of28).chipTitle(), of28);
    EXPECT_EQ(OCRDetection::makePhone(of29).chipTitle(), emoji + QString(26, QLatin1Char('b')) + QChar(0x2026));
    // A URL's title is its host alone, while one without a host, such as "news:comp.lang", shows
    // its whole text.
    EXPECT_EQ(OCRDetection::makeURL(QUrl(QStringLiteral("https://example.org/long/path"))).chipTitle(),
              QStringLiteral("example.org"));
    EXPECT_EQ(OCRDetection::makeURL(QUrl(QStringLiteral("news:comp.lang"))).chipTitle(),
              QStringLiteral("news:comp.lang"));
}

// Either the locale has no territory and the fallback "US" applies, or some two-letter code comes
// from the locale.
TEST(OCRRecords, PhoneRegionFallsBackToTheUnitedStatesForTheCLocale)
{
    // Tests run with LC_ALL=C.UTF-8, a locale without a territory.
    if (QLocale::system().territory() == QLocale::AnyTerritory)
        EXPECT_EQ(DataDetector::systemRegion(), QStringLiteral("US"));
    else
        EXPECT_EQ(DataDetector::systemRegion().size(), 2);
}

TEST(OCRRecords, WithoutItsLibrariesTheDetectorFindsWhatItStillCanAndSaysWhyOnce)
{
    // The text holds one of each kind: an address and a bare domain under a generic suffix, an
    // address under the country suffix ".de", and a file name that no configuration reports.
    const QString text = QStringLiteral("Call (415) 555-0132, see https://example.org/a, write ann@example.de or "
                                        "bob@example.com, open notes.txt or example.com");
    // Lists each match as its kind's integer and the span as written, in match order.
    const auto kinds = [&](const DataDetector::Libraries& libraries) {
        QStringList out;
        for (const DataDetector::Match& m : DataDetector::matches(text, QStringLiteral("US"), libraries))
            out << QStringLiteral("%1 %2").arg(int(m.detection.kind)).arg(text.mid(m.start, m.length));
        return out;
    };
    const auto line = [](OCRDetection::Kind kind, const char* value) {
        return QStringLiteral("%1 %2").arg(int(kind)).arg(QLatin1String(value));
    };
    using Kind = OCRDetection::Kind;
    // With its libraries: every kind.
    EXPECT_EQ(kinds({}),
              (QStringList{line(Kind::phone, "(415) 555-0132"), line(Kind::url, "https://example.org/a"),
                           line(Kind::email, "ann@example.de"), line(Kind::email, "bob@example.com"),
                           line(Kind::url, "example.com")}));

    // Routes every SystemLog entry into this list until the sink is reset after the loop, so the
    // count below covers exactly the three runs.
    QStringList log;
    SystemLog::setSink([&](const QString& entry) { log << entry; });
    // A library that is not there, and one that is there but is not the right one.
    const DataDetector::Libraries missing{QStringLiteral("libpsl-missing.so.5"),
                                          QStringLiteral("/nonexistent/libzandrel_phone_numbers.so")};
    // The first path is searched for the public-suffix functions and the second for the phone
    // functions, as the log messages below show. libz.so.1 loads but has neither set.
    const DataDetector::Libraries wrong{QStringLiteral("libz.so.1"), QStringLiteral("libz.so.1")};
    // Running the missing pair a second time checks that a failure already reported is not logged
    // again: four entries result, not six.
    for (const DataDetector::Libraries& libraries : {missing, wrong, missing}) {
        // No phone number; only the generic suffixes make e-mail addresses and bare domains.
        EXPECT_EQ(kinds(libraries),
                  (QStringList{line(Kind::url, "https://example.org/a"), line(Kind::email, "bob@example.com"),
                               line(Kind::url, "example.com")}));
        // Here "US" is expected regardless of the locale's territory, unlike the locale test
        // above.
        EXPECT_EQ(DataDetector::systemRegion(libraries), QStringLiteral("US"));
    }
    // The sink is reset before the assertions, so a failing ASSERT cannot return while the sink
    // still refers to this local list.
    SystemLog::setSink({});
    // Once per library, with the loader's words.
    ASSERT_EQ(log.size(), 4) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Zandrel] Bare domains and e-mail addresses are matched without the "
                                                 "public-suffix list: libpsl-missing.so.5")))
        << log[0].toStdString();
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("[Zandrel] Phone numbers are not detected: "
                                                 "/nonexistent/libzandrel_phone_numbers.so")))
        << log[1].toStdString();
    // For the missing file, the loader's own error text follows the path.
    EXPECT_TRUE(log[1].contains(QStringLiteral("No such file or directory"))) << log[1].toStdString();
    // A library that loads but lacks the functions is reported with the names it could not find,
    // for each of the two sets.
    EXPECT_TRUE(
        log[2].endsWith(QStringLiteral("libz.so.1: no psl_latest, psl_builtin, psl_is_public_suffix2, psl_free")))
        << log[2].toStdString();
    EXPECT_TRUE(
        log[3].endsWith(QStringLiteral("libz.so.1: no zandrel_find_phone_numbers, zandrel_phone_region_supported")))
        << log[3].toStdString();
}
