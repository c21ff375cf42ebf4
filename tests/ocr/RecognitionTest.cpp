// The resident recogniser on screen text of every kind it must read: how each crop is prepared
// (inverted, enlarged, split into columns or read as one block) and how well it is read.
#include "OcrFixtures.h"

#include "ocr/OCRText.h"
#include "ocr/TesseractEngine.h"
#include "ocr/TextRecognizer.h"
#include "selftest/OCRSuite.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <optional>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::test;

namespace {

TesseractEngine& engine()
{
    static std::unique_ptr<TesseractEngine> instance = [] {
        auto started = TesseractEngine::start({QStringLiteral("eng")});
        return started ? std::move(started.value()) : nullptr;
    }();
    if (!instance)
        throw std::runtime_error("the recogniser did not start");
    return *instance;
}

QString read(const QImage& image) { return OCRText::joinedText(TextRecognizer::read(engine(), image)); }

// Without the engine's library the recogniser fails with the library's name and the loader's
// words, which the capture shows as its failure; it never crashes.
TEST(Recognition, AnEngineLibraryThatDoesNotLoadOrFitIsAFailureNamingIt)
{
    struct Case {
        const char* library;
        const char* reason;
    };
    const Case cases[] = {
        {"libtesseract-missing.so.5",
         "the text recogniser's library is missing: libtesseract-missing.so.5 could not be loaded: "
         "libtesseract-missing.so.5: cannot open shared object file"},
        {"libz.so.1", "the text recogniser's library does not fit: libz.so.1: no TessBaseAPICreate, "},
    };
    for (int round = 0; round < 2; ++round) { // the second time from what was resolved once
        for (const Case& c : cases) {
            SCOPED_TRACE(c.library);
            auto started = TesseractEngine::start({QStringLiteral("eng")}, {}, QString::fromLatin1(c.library));
            ASSERT_FALSE(started);
            EXPECT_TRUE(started.description().startsWith(QString::fromLatin1(c.reason)))
                << started.description().toStdString();
        }
    }
    EXPECT_EQ(TesseractEngine::libraryFileName(), QStringLiteral("libtesseract.so.5"));
}

TEST(Recognition, EachFixtureIsPreparedForItsLayout)
{
    struct Case {
        const char* fixture;
        bool dark;
        int scale;
        TextLayout::Segmentation segmentation;
        size_t lines; // side by side in columns: one
        size_t pieces; // for one engine: one per column
    };
    using S = TextLayout::Segmentation;
    const Case cases[] = {
        {"ui-16", false, 1, S::singleBlock, 5, 1},
        {"ui-16-dark", true, 1, S::singleBlock, 5, 1},
        {"ui-12", false, 2, S::singleBlock, 4, 1},
        {"columns", false, 2, S::columns, 6, 2},
        {"terminal", true, 2, S::singleBlock, 7, 1},
        {"code", false, 2, S::singleBlock, 5, 1},
        {"lines-10", false, 1, S::singleBlock, 10, 1},
        // A row or two of ground between the lines: ten lines all the same.
        {"lines-12", false, 2, S::singleBlock, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(fixture.image.isNull());
        const TextRecognizer::Prepared prepared = TextRecognizer::prepare(fixture.image);
        ASSERT_EQ(prepared.pieces.size(), c.pieces);
        EXPECT_EQ(prepared.layout.dark, c.dark);
        EXPECT_EQ(prepared.layout.scale, c.scale) << "line height " << prepared.layout.lineHeight;
        EXPECT_EQ(prepared.layout.segmentation, c.segmentation);
        EXPECT_EQ(prepared.layout.lines.size(), c.lines);
        for (const TextLayout::Rows& line : prepared.layout.lines)
            EXPECT_LT(line.bottom - line.top, 1.5 * prepared.layout.lineHeight) << "line at " << line.top;
        // Dark on light after preparation, whatever the crop was: the corner is ground.
        for (const QImage& piece : prepared.pieces)
            EXPECT_GT(piece.pixelColor(0, 0).lightness(), 200);
        if (c.pieces == 1) {
            EXPECT_GE(prepared.pieces.front().width(), fixture.image.width() * c.scale + 16);
        }
    }
}

struct ErrorRateCase {
    const char* fixture;
    double maxErrorRate; // 0: verbatim
};
const ErrorRateCase errorRateCases[] = {
    {"ui-16", 0.0},    {"ui-16-dark", 0.0}, {"ui-12", 0.01},   {"terminal", 0.02}, {"columns", 0.02},
    {"lines-10", 0.0}, {"code", 0.015},     {"entities", 0.0}, {"lines-12", 0.0},
};

void expectWithinErrorRate(const ErrorRateCase& c, const QString& reading)
{
    const QString truth = ocrFixture(QString::fromLatin1(c.fixture)).text;
    if (c.maxErrorRate == 0.0)
        EXPECT_EQ(reading, truth);
    else
        EXPECT_LE(characterErrorRate(reading, truth), c.maxErrorRate) << reading.toStdString();
}

// Waits for a recognition by `recognizer` of `image`; the lines, or none when it failed.
std::optional<std::vector<OCRLine>> recognizeNow(TextRecognizer& recognizer, const QImage& image)
{
    std::optional<Result<std::vector<OCRLine>>> result;
    auto task = [&]() -> QCoro::Task<> { result = co_await recognizer.recognize(image); };
    task();
    if (!waitUntil([&] { return result.has_value(); }, 20000) || !result->ok())
        return std::nullopt;
    return result->value();
}

// A page of bars standing for lines of text: each pair of rows [top, bottom) is filled black
// across most of the width of a white image.
QImage barPage(int height, std::initializer_list<TextLayout::Rows> bars)
{
    QImage page(400, height, QImage::Format_Grayscale8);
    page.fill(255);
    for (const TextLayout::Rows& bar : bars)
        for (int y = bar.top; y < bar.bottom; ++y)
            std::memset(page.scanLine(y) + 20, 0, 360);
    return page;
}

} // namespace

TEST(Recognition, ReadsScreenTextOfEveryKindWithinItsErrorRate)
{
    for (const ErrorRateCase& c : errorRateCases) {
        SCOPED_TRACE(c.fixture);
        expectWithinErrorRate(c, read(ocrFixture(QString::fromLatin1(c.fixture)).image));
    }
}

// Rough selections over real windows: each ground's polarity is its own, the line height is the
// text's, and the text reads as well as the same text cropped without the disturbance.
TEST(Recognition, RoughSelectionsAreReadAsWellAsTheTextWithoutTheirBands)
{
    struct Probe {
        QPoint at;
        bool inverted;
    };
    struct Case {
        const char* fixture;
        std::vector<Probe> probes; // on grounds, away from glyphs
        int minLineHeight; // rows from the top of an ascender to the bottom of a descender
        int maxLineHeight;
        int scale;
    };
    const Case cases[] = {
        {"band-title", {{{2, 2}, true}, {{420, 20}, true}, {{2, 30}, false}, {{420, 150}, false}}, 13, 15, 2},
        {"band-sidebar", {{{2, 2}, true}, {{116, 130}, true}, {{124, 2}, false}, {{550, 130}, false}}, 10, 15, 2},
        {"band-panel", {{{2, 2}, false}, {{14, 60}, true}, {{405, 115}, true}, {{5, 100}, false}}, 13, 15, 2},
        {"band-strip", {{{2, 2}, true}, {{300, 80}, true}}, 9, 12, 2},
        {"band-mixed", {{{2, 2}, false}, {{2, 66}, true}, {{398, 122}, true}}, 13, 15, 2},
        // The title bar is a ground of its own although it joins the frame's thin borders.
        {"band-frame", {{{300, 4}, true}, {{10, 18}, true}, {{200, 95}, false}}, 15, 17, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const OcrFixture banded = ocrFixture(QString::fromLatin1(c.fixture));
        const OcrFixture plain = ocrFixture(QString::fromLatin1(c.fixture) + QStringLiteral("-plain"));
        ASSERT_FALSE(banded.image.isNull());
        ASSERT_FALSE(plain.image.isNull());
        const TextLayout layout = TextLayout::of(banded.image.convertToFormat(QImage::Format_Grayscale8));
        for (const Probe& probe : c.probes)
            EXPECT_EQ(layout.invertedAt(probe.at.x(), probe.at.y()), probe.inverted)
                << "at (" << probe.at.x() << "," << probe.at.y() << ")";
        EXPECT_GE(layout.lineHeight, c.minLineHeight);
        EXPECT_LE(layout.lineHeight, c.maxLineHeight);
        EXPECT_EQ(layout.scale, c.scale);
        const QString reading = read(banded.image);
        const double plainRate = characterErrorRate(read(plain.image), plain.text);
        EXPECT_LE(characterErrorRate(reading, banded.text), plainRate + 0.01) << reading.toStdString();
    }
}

// A window's title over a terminal, grabbed from real xterms framed by the window manager: the
// title is read as the body is, whatever the terminal's ground (light, black, reverse video,
// solarized), its font and size (the bitmap font, an outline font at 11 and at 30 points, where
// the body's lines are three times the title's) and the bar's colour (blue when focused, else
// grey). The white title stands on the same side of the crop's threshold as its bar when the
// terminal is darker than both.
TEST(Recognition, AWindowsTitleIsReadOverATerminalOfAnyGround)
{
    for (const QString& name : windowCaptureNames()) {
        SCOPED_TRACE(name.toStdString());
        const OcrFixture fixture = ocrFixture(name);
        ASSERT_FALSE(fixture.image.isNull());
        const QStringList truth = fixture.text.split(QLatin1Char('\n'));
        const QStringList reading = read(fixture.image).split(QLatin1Char('\n'));
        EXPECT_TRUE(reading.front().contains(truth.front())) << reading.join(QLatin1Char('\n')).toStdString();
        // The body as well as before.
        EXPECT_LE(
            characterErrorRate(reading.mid(1, 3).join(QLatin1Char('\n')), truth.mid(1, 3).join(QLatin1Char('\n'))),
            0.05)
            << reading.join(QLatin1Char('\n')).toStdString();
    }
}

// A selection that takes in a window's edge and the desktop beyond it, over a dark terminal under
// a title bar: beside the bar the strip stands on the bar's ground, beside the terminal it stood
// as ink, ran every line into one (read unenlarged, the bitmap font's stops and "@" were lost,
// the 30-point title dropped) or, along the bottom, was read as a line of its own. The window is
// read as the same crop without its edge is, on this screen and on one of twice the density.
TEST(Recognition, AWindowsEdgeAndTheDesktopBesideItAreNoText)
{
    struct Case {
        const char* fixture;
        QRect window; // the crop without the edge and the desktop
    };
    const Case cases[] = {
        {"xterm-edge-right-black", {0, 0, 301, 113}},
        {"xterm-edge-left-reverse", {9, 0, 301, 113}},
        {"xterm-edge-bottom-solarized", {0, 0, 301, 113}},
        {"xterm-edge-right-30-black", {0, 0, 1351, 428}},
    };
    ASSERT_EQ(std::size(cases), size_t(windowEdgeNames().size()));
    for (const Case& c : cases) {
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(fixture.image.isNull()) << c.fixture;
        const qsizetype lines = fixture.text.count(QLatin1Char('\n')) + 1;
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(std::string(c.fixture) + " at scale " + std::to_string(scale));
            const auto scaled = [scale](const QImage& image) {
                return image.scaled(image.size() * scale, Qt::IgnoreAspectRatio, Qt::FastTransformation);
            };
            const QImage image = scaled(fixture.image);
            const TextLayout layout = TextLayout::of(image.convertToFormat(QImage::Format_Grayscale8));
            EXPECT_EQ(qsizetype(layout.lines.size()), lines) << "line height " << layout.lineHeight;
            const QString reading = read(image);
            const QString plain = read(scaled(fixture.image.copy(c.window)));
            EXPECT_EQ(reading.count(QLatin1Char('\n')) + 1, lines) << reading.toStdString();
            EXPECT_LE(characterErrorRate(reading, fixture.text), characterErrorRate(plain, fixture.text) + 0.01)
                << reading.toStdString() << "\nwithout the edge:\n"
                << plain.toStdString();
        }
    }
}

// X terminals' bitmap font draws a full stop as a cross of five pixels centred on the baseline,
// much as it draws a comma; read as it stands, every "." of a link became ",", ":" became "?" and
// no link or address was offered. Grabbed from a real xterm in its default font.
TEST(Recognition, TheStopsAndColonsOfABitmapFontAreReadAsSuch)
{
    const OcrFixture fixture = ocrFixture(QStringLiteral("xterm-links-6x13"));
    ASSERT_FALSE(fixture.image.isNull());
    const std::vector<OCRLine> lines = TextRecognizer::read(engine(), fixture.image);
    const QString reading = OCRText::joinedText(lines);
    const QStringList truth = fixture.text.split(QLatin1Char('\n'));
    const QStringList readLines = reading.split(QLatin1Char('\n'));
    for (const qsizetype i : {0, 1, 2, 4, 5, 6}) {
        ASSERT_LT(i, truth.size());
        EXPECT_TRUE(readLines.contains(truth[i])) << truth[i].toStdString() << " in\n" << reading.toStdString();
    }
    EXPECT_LE(characterErrorRate(reading, fixture.text), 0.02) << reading.toStdString();
    std::vector<std::string> offered;
    for (const OCRDetection& d : OCRText::detectLinks(lines, 10, QStringLiteral("US")))
        offered.push_back((d.kind == OCRDetection::Kind::url ? d.url.toString() : d.value).toStdString());
    for (const char* chip : {"https://get.example.net/install.sh", "anna@mail.example.se",
                             "http://docs.example.org/guide", "bob.smith@example.com"})
        EXPECT_NE(std::find(offered.begin(), offered.end(), chip), offered.end()) << chip << " in\n"
                                                                                  << reading.toStdString();
}

// A long line over short ones in a terminal, whose space after a comma is as wide as a line is
// high: blank down the whole crop, but beside one line only. The line is read whole, over three
// lines and over two, at 16 and 12 px; a gutter beside several lines still parts columns
// (TwoColumnsAreReadApartAndSharedOut).
TEST(Recognition, AWordGapInOneLineNeverPartsColumns)
{
    for (const char* name : {"terminal-links-16", "terminal-links-12"}) {
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(name));
        ASSERT_FALSE(fixture.image.isNull());
        const QStringList truth = fixture.text.split(QLatin1Char('\n'));
        const TextLayout whole = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
        ASSERT_EQ(whole.lines.size(), 3u);
        // Over the first two lines, cut midway between the second and the third.
        const int twoLines = (whole.lines[1].bottom + whole.lines[2].top) / 2;
        for (const int rows : {fixture.image.height(), twoLines}) {
            SCOPED_TRACE(std::string(name) + ", " + std::to_string(rows) + " rows");
            const QImage crop = fixture.image.copy(0, 0, fixture.image.width(), rows);
            const TextLayout layout = TextLayout::of(crop.convertToFormat(QImage::Format_Grayscale8));
            EXPECT_EQ(layout.segmentation, TextLayout::Segmentation::singleBlock);
            EXPECT_EQ(layout.columns.size(), 1u);
            const QString expected = truth.mid(0, rows == twoLines ? 2 : 3).join(QLatin1Char('\n'));
            EXPECT_EQ(read(crop).toStdString(), expected.toStdString());
        }
    }
}

// In a terminal's cells of whole pixels the gap between a scheme's colon and its "//" is as wide
// as a word gap, which the engine reads as one at some sizes of some fonts (16 px JetBrains Mono,
// 11 px DejaVu Sans Mono, even where 11 px is enlarged): the links are read and offered whole all
// the same, at the start of a line and two in one line, and a "//" after any other colon is
// read as it stands.
TEST(Recognition, LinksInATerminalAreReadWholeAndOtherSlashesAfterAColonAsTheyStand)
{
    struct Case {
        const char* fixture;
        bool verbatim; // else only the links and the lines with "//" after a colon
    };
    const Case cases[] = {
        {"terminal-urls-12", true},
        {"terminal-urls-16", true},
        {"terminal-urls-20", true},
        // Reads "mailto: ann@example.com", which is still the address.
        {"terminal-urls-dejavu-11", false},
    };
    const std::vector<std::string> links{
        "email jane.doe@example.com",
        "phone +1 (650) 253-0000",
        "url https://www.example.org/docs",
        "url https://docs.example.org/",
        "url https://start.example.com/path",
        "url http://second.example.net/x",
        "email ann@example.com",
        "url http://example.org:8080/a?b=c",
    };
    const auto described = [](const std::vector<OCRDetection>& detections) {
        std::vector<std::string> out;
        for (const OCRDetection& d : detections)
            out.push_back(d.kind == OCRDetection::Kind::url         ? "url " + d.url.toString().toStdString()
                              : d.kind == OCRDetection::Kind::email ? "email " + d.value.toStdString()
                                                                    : "phone " + d.value.toStdString());
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(fixture.image.isNull());
        const std::vector<OCRLine> lines = TextRecognizer::read(engine(), fixture.image);
        const QString reading = OCRText::joinedText(lines);
        EXPECT_EQ(described(OCRText::detectLinks(lines, 10, QStringLiteral("US"))), links) << reading.toStdString();
        if (c.verbatim) {
            EXPECT_EQ(reading.toStdString(), fixture.text.toStdString());
            continue;
        }
        for (const char* comment :
             {"Note: // keep this comment", "default: return 1; // the old rule", "ratio: 1 // 2"})
            EXPECT_TRUE(reading.split(QLatin1Char('\n')).contains(QString::fromLatin1(comment)))
                << comment << " in " << reading.toStdString();
    }
}

// Window controls, status lights, check boxes, outlined circles, menus of dots and a terminal's
// cursor are drawn as no letter is; the engine would read them as stray letters. They are wiped
// before it reads; letters are kept as they are, however dense ("m", "w") or round ("O", "0") or
// bold, and so are the dots of letters and an ellipsis standing alone in code.
TEST(Recognition, MarksThatAreNoLettersGiveNoText)
{
    for (const char* name : {"band-controls", "band-lights", "band-rings", "band-rings-2x"}) {
        SCOPED_TRACE(name);
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(name));
        ASSERT_FALSE(fixture.image.isNull());
        EXPECT_EQ(read(fixture.image).toStdString(), fixture.text.toStdString());
    }
    // Real xterms: the window manager's controls beside the title (large beside a 30 point
    // terminal's text) and the cursor after the prompt, a block when focused, else an outline.
    for (const QString& name : windowCaptureNames()) {
        SCOPED_TRACE(name.toStdString());
        const OcrFixture fixture = ocrFixture(name);
        const QStringList truth = fixture.text.split(QLatin1Char('\n'));
        const QStringList reading = read(fixture.image).split(QLatin1Char('\n'));
        EXPECT_TRUE(reading.front().endsWith(truth.front())) << reading.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(reading.back(), truth.back()) << reading.join(QLatin1Char('\n')).toStdString();
    }
    const auto draw = [](const QFont& font, const QString& text, QSize size) {
        QImage page(size, QImage::Format_Grayscale8);
        page.fill(255);
        QPainter painter(&page);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(page.rect(), Qt::AlignCenter, text);
        painter.end();
        return page;
    };
    for (const char* family : {"Inter", "JetBrains Mono", "DejaVu Serif"}) {
        for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
            for (const int pixels : {12, 16, 24}) {
                SCOPED_TRACE(std::string(family) + " " + std::to_string(int(weight)) + " " + std::to_string(pixels));
                QFont font(QString::fromLatin1(family));
                font.setPixelSize(pixels);
                font.setWeight(weight);
                // A white ground keeps its pixels as they are: only a wiped mark would change.
                const QImage line =
                    draw(font, QStringLiteral("mom DOOM 0O0 wow MW Qq8 a . o , e"), {pixels * 30, pixels * 3});
                EXPECT_EQ(TextLayout::of(line).normalized, line);
                // Nor in code, where dots, colons and bars outnumber the letters: a level or two
                // where a blended pixel is taken for the ground, but nothing wiped.
                const QImage code = draw(font, QStringLiteral("def f(a):\n    ...\nif a:\n    i = 0\n    j = i\n"),
                                         {pixels * 12, pixels * 8});
                const QImage normalized = TextLayout::of(code).normalized;
                int changed = 0;
                for (int y = 0; y < code.height(); ++y)
                    for (int x = 0; x < code.width(); ++x)
                        changed =
                            std::max(changed, std::abs(normalized.constScanLine(y)[x] - code.constScanLine(y)[x]));
                EXPECT_LE(changed, 8);
            }
        }
    }
}

// A heading over body text a third to half its size: beside the body's small glyphs its bold
// letters and the counters of its "o" are as thick, as full and as large as a ground is, and its
// full stop, its colon and the dots of its i as large as status lights. Each is kept as it is:
// on a page of dark text on white, the heading's pixels are left untouched, whatever the sizes.
TEST(Recognition, TheLettersAndDotsOfAHeadingAreKeptBesideSmallerText)
{
    for (const char* family : {"Inter", "DejaVu Sans", "DejaVu Serif"}) {
        for (const QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
            for (const int heading : {32, 44, 64}) {
                for (const int body : {12, 16}) {
                    SCOPED_TRACE(std::string(family) + " " + std::to_string(int(weight)) + " " +
                                 std::to_string(heading) + " over " + std::to_string(body));
                    QImage page(heading * 16, heading * 2 + body * 4, QImage::Format_Grayscale8);
                    page.fill(255);
                    QPainter painter(&page);
                    painter.setPen(Qt::black);
                    QFont font(QString::fromLatin1(family));
                    font.setPixelSize(heading);
                    font.setWeight(weight);
                    painter.setFont(font);
                    painter.drawText(QPointF(10, heading * 1.2), QStringLiteral("Release 1.4: a quieter editor"));
                    font.setPixelSize(body);
                    font.setWeight(QFont::Normal);
                    painter.setFont(font);
                    painter.drawText(QPointF(10, heading * 1.6 + body * 1.2),
                                     QStringLiteral("The new release brings faster captures and a cleaner editor."));
                    painter.drawText(QPointF(10, heading * 1.6 + body * 2.7),
                                     QStringLiteral("Download it from the project page or update from the menu."));
                    painter.end();
                    const QImage normalized = TextLayout::of(page).normalized;
                    int changed = 0;
                    for (int y = 0; y < int(heading * 1.6); ++y)
                        for (int x = 0; x < page.width(); ++x)
                            changed += int(normalized.pixel(x, y) != page.pixel(x, y));
                    EXPECT_EQ(changed, 0) << "pixels of the heading changed";
                }
            }
        }
    }
}

// Read in one block with smaller text, the engine drops a heading or garbles it; each run of
// lines of one size is read apart, the heading at its own scale. A line without ascenders or
// descenders is lower than its neighbours, but of their size: it stays with its paragraph,
// where its letters' case is plain.
TEST(Recognition, AHeadingOverSmallerTextIsReadApartAtItsOwnScale)
{
    struct Case {
        const char* fixture;
        int bodyScale;
    };
    const Case cases[] = {
        {"heading-44-bold", 2}, {"heading-32-bold", 2}, {"heading-44", 2},    {"heading-44-bold-16", 1},
        {"heading-32-dark", 2}, {"heading-32", 2},      {"heading-44-16", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(fixture.image.isNull());
        EXPECT_EQ(read(fixture.image).toStdString(), fixture.text.toStdString());
        const TextLayout layout = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
        const std::vector<TextLayout::Piece> pieces = layout.pieces(1);
        EXPECT_EQ(pieces.size(), 2u);
        if (pieces.size() != 2)
            continue;
        EXPECT_TRUE(pieces[0].rect.contains(0, layout.lines.front().top));
        EXPECT_EQ(pieces[0].scale, 1) << "line height " << pieces[0].lineHeight;
        EXPECT_EQ(pieces[1].scale, c.bodyScale) << "line height " << pieces[1].lineHeight;
    }
    const QStringList paragraph = {
        QStringLiteral("Captures are saved into the history and shown as cards."),
        QStringLiteral("a new era, once more, is near"),
        QStringLiteral("Text recognition turns a selected area into text."),
        QStringLiteral("was a sauce; so we run"),
    };
    for (const char* family : {"Inter", "DejaVu Serif"}) {
        for (const int pixels : {12, 16}) {
            SCOPED_TRACE(std::string(family) + " " + std::to_string(pixels));
            QImage page(pixels * 36, pixels * 8, QImage::Format_Grayscale8);
            page.fill(255);
            QPainter painter(&page);
            QFont font(QString::fromLatin1(family));
            font.setPixelSize(pixels);
            painter.setFont(font);
            painter.setPen(Qt::black);
            for (qsizetype i = 0; i < paragraph.size(); ++i)
                painter.drawText(QPointF(10, double(pixels) * (1.6 + 1.5 * double(i))), paragraph[i]);
            painter.end();
            EXPECT_EQ(TextLayout::of(page).pieces(1).size(), 1u);
        }
    }
}

// A selection that ends inside its last line: cut through the bodies of its letters, the line
// reads as garbage (and as garbage on the command line too), so it is left out and the lines
// above read as they are; cut through its descenders only, it is read, running off the image.
// Every cut from 40% of the line's height to below it, in prose at 16 and 12 px, a line without
// descenders, a terminal's listing (none either: its baseline is its last row), code, and real
// xterms under their title bars, in the bitmap font (a cut line less than half a line high) and
// at 30 points.
TEST(Recognition, ALastLineCutByTheSelectionIsReadWholeOrLeftOut)
{
    struct Case {
        const char* fixture;
        size_t line; // the line the selection ends in
    };
    // "Save screenshots to the Pictures folder" in ui-16 has no descenders: ending at its
    // baseline it is whole.
    const Case cases[] = {{"lines-10", 2},
                          {"lines-10", 6},
                          {"ui-12", 2},
                          {"ui-16", 2},
                          {"terminal", 3},
                          {"code", 2},
                          {"xterm-title-black", 3},
                          {"xterm-title-30-white", 3}};
    for (const Case& c : cases) {
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(fixture.image.isNull());
        const QStringList truth = fixture.text.split(QLatin1Char('\n'));
        const TextLayout whole = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
        ASSERT_GT(whole.lines.size(), c.line);
        const TextLayout::Rows line = whole.lines[c.line];
        // The lines above as they read cut midway above the line.
        const QString above =
            read(fixture.image.copy(0, 0, fixture.image.width(), (whole.lines[c.line - 1].bottom + line.top + 1) / 2));
        const int height = line.bottom - line.top;
        int leftOut = 0;
        for (int rows = line.top + height * 2 / 5; rows <= line.bottom + 1; ++rows) {
            SCOPED_TRACE(std::string(c.fixture) + " line " + std::to_string(c.line) + " cut at " +
                         std::to_string(rows - line.top) + " of " + std::to_string(height) + " rows");
            const QString reading = read(fixture.image.copy(0, 0, fixture.image.width(), rows));
            if (normalizedText(reading) == normalizedText(above)) {
                ++leftOut;
                EXPECT_LT(rows, line.bottom) << "a whole line left out";
                continue;
            }
            const QStringList lines = reading.split(QLatin1Char('\n'));
            EXPECT_EQ(normalizedText(lines.mid(0, qsizetype(c.line)).join(QLatin1Char('\n'))).toStdString(),
                      normalizedText(above).toStdString());
            // A "g" or "y" whose descender is cut may still read as "a" or "v", and a bracket as
            // "!", as on the command line, which reads the last line of code cut three rows into
            // its descenders as "“id")" where this reads "out! kev] = value.at(0) * 2:".
            EXPECT_LE(characterErrorRate(lines.back(), truth[qsizetype(c.line)]), 0.15) << lines.back().toStdString();
        }
        // Cut at 40% of its height, a line is garbage.
        EXPECT_GE(leftOut, 1) << c.fixture;
    }
    // Under a heading three times its size a line is measured by its own size: ending at the
    // selection's edge whole, or with its descenders cut, it is read.
    for (const char* name : {"heading-32-bold", "heading-44-bold-16"}) {
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(name));
        ASSERT_FALSE(fixture.image.isNull());
        const QStringList truth = fixture.text.split(QLatin1Char('\n'));
        const TextLayout whole = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
        ASSERT_EQ(whole.lines.size(), 2u);
        for (const int cut : {0, 1, 2}) {
            SCOPED_TRACE(std::string(name) + " cut " + std::to_string(cut) + " rows into its last line");
            const QStringList lines =
                read(fixture.image.copy(0, 0, fixture.image.width(), whole.lines[1].bottom - cut)).split('\n');
            ASSERT_EQ(lines.size(), 2);
            EXPECT_LE(characterErrorRate(lines.back(), truth.back()), 0.05) << lines.back().toStdString();
        }
    }
}

// A selection that starts inside its first line: shown from the tops of its small letters down,
// the line is read, a cut capital or ascender costing a letter or two; cut lower (through the
// bodies of its small letters, or its descenders alone), it reads as garbage, on the command line
// too, so it is left out and the lines below read as they are. Every cut from the line's top (a
// whole line at the edge, which is kept) to its last row, in prose at 16, 12 and 10 px, a
// terminal's listing, code, and real xterms under their title bars in the bitmap font and at 30
// points.
TEST(Recognition, AFirstLineCutByTheSelectionIsReadOrLeftOut)
{
    struct Case {
        const char* fixture;
        size_t line; // the line the selection starts in
    };
    const Case cases[] = {{"lines-10", 0},
                          {"lines-10", 3},
                          {"ui-12", 1},
                          {"ui-16", 1},
                          {"terminal", 1},
                          {"code", 1},
                          {"xterm-title-black", 1},
                          {"xterm-title-30-white", 2}};
    for (const Case& c : cases) {
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(fixture.image.isNull());
        const QStringList truth = fixture.text.split(QLatin1Char('\n'));
        const TextLayout whole = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
        ASSERT_GT(whole.lines.size(), c.line + 1);
        const TextLayout::Rows line = whole.lines[c.line];
        const int w = fixture.image.width();
        const int h = fixture.image.height();
        // The lines below as they read cut midway below the line, and their text.
        const int midway = (line.bottom + whole.lines[c.line + 1].top) / 2;
        const QStringList below = read(fixture.image.copy(0, midway, w, h - midway)).split(QLatin1Char('\n'));
        const QString belowTruth = truth.mid(qsizetype(c.line) + 1).join(QLatin1Char('\n'));
        const double belowRate = characterErrorRate(below.join(QLatin1Char('\n')), belowTruth);
        const int height = line.bottom - line.top;
        int leftOut = 0;
        for (int top = line.top; top < line.bottom; ++top) {
            const int shown = line.bottom - top;
            SCOPED_TRACE(std::string(c.fixture) + " line " + std::to_string(c.line) + " cut to " +
                         std::to_string(shown) + " of " + std::to_string(height) + " rows");
            QStringList lines = read(fixture.image.copy(0, top, w, h - top)).split(QLatin1Char('\n'));
            ASSERT_GE(lines.size(), below.size()) << lines.join(QLatin1Char('|')).toStdString();
            if (lines.size() == below.size()) {
                ++leftOut;
                EXPECT_GT(top, line.top) << "a whole line left out";
            } else {
                // Its descenders and the bottoms of its small letters alone give no text.
                EXPECT_GE(shown, 0.4 * height) << lines.front().toStdString();
                // Its capitals and ascenders cut, "Installing zandrel to /usr/local" at 30 points
                // may read "installing zandaret TO /USIr/lOCal", where the command line reads
                // garbage.
                EXPECT_LE(characterErrorRate(lines.front(), truth[qsizetype(c.line)]), 0.35)
                    << lines.front().toStdString();
                lines.removeFirst();
            }
            // The lines below read as well as without it, within a character or two: the 6x13
            // font's "Installing" and "Done" read "installing" and "one" in some crops, and its
            // "Done" "Tone" in others.
            EXPECT_LE(characterErrorRate(lines.join(QLatin1Char('\n')), belowTruth), belowRate + 0.04)
                << lines.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_GE(leftOut, 1) << c.fixture;
    }
    // A heading over smaller text at the top edge is judged by no line below it: whole, or with
    // its capitals' tops cut, it is read.
    for (const char* name : {"heading-32-bold", "heading-44-bold-16"}) {
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(name));
        ASSERT_FALSE(fixture.image.isNull());
        const QStringList truth = fixture.text.split(QLatin1Char('\n'));
        const TextLayout whole = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
        ASSERT_EQ(whole.lines.size(), 2u);
        for (const int cut : {0, 1, 2}) {
            SCOPED_TRACE(std::string(name) + " cut " + std::to_string(cut) + " rows into its first line");
            const int top = whole.lines[0].top + cut;
            const QStringList lines =
                read(fixture.image.copy(0, top, fixture.image.width(), fixture.image.height() - top)).split('\n');
            ASSERT_EQ(lines.size(), 2);
            EXPECT_LE(characterErrorRate(lines.front(), truth.front()), 0.05) << lines.front().toStdString();
        }
    }
}

TEST(Recognition, LinesAreFoundWithTheirMarksAndCutOnlyBetweenThem)
{
    using Rows = TextLayout::Rows;
    // Five 15-row lines 15 rows apart; the third has a dot 2 rows above it, as an i has.
    const QImage page = barPage(170, {{10, 25}, {40, 55}, {66, 68}, {70, 85}, {100, 115}, {130, 145}});
    const TextLayout layout = TextLayout::of(page);
    const std::vector<Rows> expected{{10, 25}, {40, 55}, {66, 85}, {100, 115}, {130, 145}};
    EXPECT_EQ(layout.lines, expected);
    struct Case {
        int engines;
        std::vector<int> tops; // of the pieces, each reaching down to the next
    };
    const Case cases[] = {
        {1, {0}},
        {2, {0, 60}}, // lines 2 + 3, midway between 55 and 66
        {3, {0, 60}}, // two lines at least in each piece: five lines make two
        {0, {0}},
    };
    for (const Case& c : cases) {
        std::vector<int> tops;
        int bottom = 0;
        for (const TextLayout::Piece& piece : layout.pieces(c.engines)) {
            tops.push_back(piece.rect.top());
            EXPECT_EQ(piece.rect.top(), bottom);
            EXPECT_EQ(piece.rect.width(), page.width());
            bottom = piece.rect.bottom() + 1;
        }
        EXPECT_EQ(tops, c.tops) << c.engines << " engines";
        EXPECT_EQ(bottom, page.height());
    }

    // Lines a row apart are lines all the same, cut in that row; a mark lower than half a line
    // joins the nearer line (an underline two rows below its line, a dot nearer the next line).
    const TextLayout tight = TextLayout::of(barPage(200, {{10, 25}, {26, 41}, {43, 45}, {50, 65}, {69, 70}, {72, 87}}));
    EXPECT_EQ(tight.lines, (std::vector<Rows>{{10, 25}, {26, 45}, {50, 65}, {69, 87}}));
    ASSERT_EQ(tight.pieces(2).size(), 2u);
    EXPECT_EQ(tight.pieces(2)[1].rect.top(), 47);
}

// Side-by-side columns are read apart, each by the engine that takes it, and cut into bands when
// there are more engines than columns.
TEST(Recognition, TwoColumnsAreReadApartAndSharedOut)
{
    const OcrFixture fixture = ocrFixture(QStringLiteral("columns"));
    const TextLayout layout = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
    ASSERT_EQ(layout.columns.size(), 2u);
    const std::vector<TextLayout::Piece> two = layout.pieces(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].rect, QRect(0, 0, two[1].rect.left(), fixture.image.height()));
    EXPECT_EQ(two[1].rect,
              QRect(two[1].rect.left(), 0, fixture.image.width() - two[1].rect.left(), fixture.image.height()));
    // Each column read alone gives its own lines: the first six lines of the text, then the rest.
    const TextRecognizer::Prepared prepared = TextRecognizer::prepare(fixture.image, 2);
    ASSERT_EQ(prepared.pieces.size(), 2u);
    const QStringList truth = fixture.text.split(QLatin1Char('\n'));
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QString column = OCRText::joinedText(engine().recognize(prepared.pieces[i]));
        const QString expected = truth.mid(qsizetype(i) * 6, 6).join(QLatin1Char('\n'));
        EXPECT_LE(characterErrorRate(column, expected), 0.02) << column.toStdString();
    }
    // Four engines: each column in two bands of three lines, column by column.
    const std::vector<TextLayout::Piece> four = layout.pieces(4);
    ASSERT_EQ(four.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(four[i].rect.left(), two[i / 2].rect.left());
        EXPECT_EQ(four[i].rect.width(), two[i / 2].rect.width());
        EXPECT_EQ(four[i].rect.top() == 0, i % 2 == 0);
        const int lineCount = int(std::count_if(
            layout.columns[i / 2].lines.begin(), layout.columns[i / 2].lines.end(),
            [&](const TextLayout::Rows& line) { return four[i].rect.contains(four[i].rect.left(), line.top); }));
        EXPECT_EQ(lineCount, 3);
    }
}

// Larger text beside or above small text: only the piece of small text is enlarged.
TEST(Recognition, EachPieceIsEnlargedOnlyWhereItsTextIsSmall)
{
    const QImage large = ocrFixture(QStringLiteral("ui-16")).image.convertToFormat(QImage::Format_Grayscale8);
    const QImage small = ocrFixture(QStringLiteral("ui-12")).image.convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(large.isNull());
    ASSERT_FALSE(small.isNull());
    struct Case {
        const char* name;
        QSize size;
        QPoint smallAt;
    };
    const Case cases[] = {
        {"side by side", QSize(large.width() + 40 + small.width(), large.height()), QPoint(large.width() + 40, 0)},
        {"one above the other", QSize(large.width(), large.height() + small.height()), QPoint(0, large.height())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage both(c.size, QImage::Format_Grayscale8);
        both.fill(255);
        QPainter painter(&both);
        painter.drawImage(0, 0, large);
        painter.drawImage(c.smallAt, small);
        painter.end();
        const std::vector<TextLayout::Piece> pieces = TextLayout::of(both).pieces(2);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0].scale, 1) << "line height " << pieces[0].lineHeight;
        EXPECT_EQ(pieces[1].scale, 2) << "line height " << pieces[1].lineHeight;
    }
}

TEST(Recognition, BandsHoldEveryRowOnceWithTheirMargins)
{
    const OcrFixture fixture = ocrFixture(QStringLiteral("lines-10"));
    const TextRecognizer::Prepared whole = TextRecognizer::prepare(fixture.image);
    const TextRecognizer::Prepared cut = TextRecognizer::prepare(fixture.image, 3);
    ASSERT_EQ(whole.pieces.size(), 1u);
    ASSERT_EQ(cut.pieces.size(), 3u);
    // lines-10 has ten lines of 16 px text on a 1000 x 300 crop: shared out 3, 3, 4.
    ASSERT_EQ(cut.layout.lines.size(), 10u);
    const int margin = (whole.pieces.front().height() - fixture.image.height()) / 2;
    int rows = 0;
    for (const QImage& band : cut.pieces) {
        EXPECT_EQ(band.width(), whole.pieces.front().width());
        rows += band.height() - 2 * margin;
        // A cut lies in blank rows: the band's first and last rows of content hold no ink.
        for (const int y : {margin, band.height() - margin - 1}) {
            const uchar* row = band.constScanLine(y);
            EXPECT_EQ(*std::min_element(row, row + band.width()), 255) << "row " << y;
        }
    }
    EXPECT_EQ(rows, fixture.image.height());
}

TEST(Recognition, HelperEnginesReadTheirBandsAndGoAfterTheirRest)
{
    // Held 10 s after their load and after each reading: long enough for the readings below, and
    // for both loads on a slow machine (a sanitizer build on two cores takes over 3 s for them;
    // helpers still loading when the rest ends are let go before they are ever ready).
    TextRecognizer recognizer({QStringLiteral("eng")}, {}, 2, std::chrono::milliseconds(10000));
    recognizer.startHelpers();
    ASSERT_TRUE(waitUntil([&] { return recognizer.helpersReady() == 2; }, 20000));
    for (const ErrorRateCase& c : errorRateCases) {
        SCOPED_TRACE(c.fixture);
        const std::optional<std::vector<OCRLine>> lines =
            recognizeNow(recognizer, ocrFixture(QString::fromLatin1(c.fixture)).image);
        ASSERT_TRUE(lines.has_value());
        expectWithinErrorRate(c, OCRText::joinedText(*lines));
    }
    // The same lines with their own confidences, in order, whichever engine read them.
    const QStringList expected = SelfTest::ocrFixtureLines();
    const std::optional<std::vector<OCRLine>> fixtureLines =
        recognizeNow(recognizer, SelfTest::renderOCRFixture(expected));
    ASSERT_TRUE(fixtureLines.has_value());
    EXPECT_EQ(OCRText::joinedText(*fixtureLines), expected.join(QLatin1Char('\n')));
    for (const OCRLine& line : *fixtureLines)
        EXPECT_GE(line.confidence, 0.8f) << line.text.toStdString();

    // Released after the rest; the resident engine reads alone, and a new capture loads them again.
    EXPECT_EQ(recognizer.helpersReady(), 2);
    ASSERT_TRUE(waitUntil([&] { return recognizer.helpersReady() == 0; }, 20000));
    const std::optional<std::vector<OCRLine>> alone =
        recognizeNow(recognizer, ocrFixture(QStringLiteral("lines-10")).image);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(OCRText::joinedText(*alone), ocrFixture(QStringLiteral("lines-10")).text);
    recognizer.startHelpers();
    EXPECT_TRUE(waitUntil([&] { return recognizer.helpersReady() == 2; }, 20000));
}

// Asked for before any engine has loaded, as after a quick selection: each engine joins the
// reading once loaded and takes pieces while any are left, so every piece is read once and the
// lines keep their order (ten lines cut for three engines; two columns, more pieces than
// engines); an area without text is no failure.
TEST(Recognition, AReadingAskedForWhileItsEnginesLoadIsReadWholeAndInOrder)
{
    QImage blank(300, 120, QImage::Format_RGB32);
    blank.fill(Qt::white);
    for (const ErrorRateCase& c : {ErrorRateCase{"lines-10", 0.0}, ErrorRateCase{"columns", 0.02}}) {
        SCOPED_TRACE(c.fixture);
        TextRecognizer recognizer({QStringLiteral("eng")}, {}, 2);
        recognizer.startHelpers();
        const std::optional<std::vector<OCRLine>> lines =
            recognizeNow(recognizer, ocrFixture(QString::fromLatin1(c.fixture)).image);
        ASSERT_TRUE(lines.has_value());
        expectWithinErrorRate(c, OCRText::joinedText(*lines));
    }
    TextRecognizer recognizer({QStringLiteral("eng")}, {}, 2);
    recognizer.startHelpers();
    const std::optional<std::vector<OCRLine>> none = recognizeNow(recognizer, blank);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(Recognition, EveryLinkAddressAndNumberOfTheEntityFixtureIsDetected)
{
    const OcrFixture fixture = ocrFixture(QStringLiteral("entities"));
    const std::vector<OCRLine> lines = TextRecognizer::read(engine(), fixture.image);
    const std::vector<OCRDetection> found = OCRText::detectLinks(lines, 10, QStringLiteral("US"));
    const std::vector<OCRDetection> expected{
        OCRDetection::makeURL(QUrl(QStringLiteral("https://example.org/guide/start"))),
        OCRDetection::makeURL(QUrl(QStringLiteral("http://zandrel.app/help"))),
        OCRDetection::makeEmail(QStringLiteral("support@example.com")),
        OCRDetection::makeEmail(QStringLiteral("jane.doe@mail.example.net")),
        OCRDetection::makePhone(QStringLiteral("+1 415-555-0132")),
        OCRDetection::makePhone(QStringLiteral("+44 20 7946 0958")),
    };
    EXPECT_EQ(found, expected) << OCRText::joinedText(lines).toStdString();
}

TEST(Recognition, TheSelfTestFixtureReadsVerbatimWithEveryLineConfident)
{
    const QStringList expected = SelfTest::ocrFixtureLines();
    const std::vector<OCRLine> lines = TextRecognizer::read(engine(), SelfTest::renderOCRFixture(expected));
    EXPECT_EQ(OCRText::joinedText(lines), expected.join(QLatin1Char('\n')));
    for (const OCRLine& line : lines)
        EXPECT_GE(line.confidence, 0.8f) << line.text.toStdString();
}

TEST(Recognition, AnImageWithoutInkHasNoLines)
{
    QImage blank(300, 120, QImage::Format_RGB32);
    blank.fill(QColor(40, 44, 52));
    EXPECT_TRUE(TextRecognizer::read(engine(), blank).empty());
    EXPECT_TRUE(TextRecognizer::read(engine(), QImage()).empty());
}

TEST(Recognition, ResidentRecognizerResumesOnTheMainThreadWithTheLines)
{
    TextRecognizer recognizer({QStringLiteral("eng")});
    recognizer.start();
    std::optional<Result<std::vector<OCRLine>>> result;
    bool onMainThread = false;
    auto task = [&]() -> QCoro::Task<> {
        Result<std::vector<OCRLine>> lines = co_await recognizer.recognize(ocrFixture(QStringLiteral("ui-16")).image);
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = std::move(lines);
    };
    task();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20000));
    ASSERT_TRUE(result->ok()) << result->description().toStdString();
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(OCRText::joinedText(result->value()), ocrFixture(QStringLiteral("ui-16")).text);
}

TEST(Recognition, AnEngineWithoutItsLanguageDataFailsWithTheReasonInsteadOfFindingNothing)
{
    TextRecognizer recognizer({QStringLiteral("eng")}, QStringLiteral("/nonexistent/tessdata"));
    std::optional<Result<std::vector<OCRLine>>> result;
    auto task = [&]() -> QCoro::Task<> {
        Result<std::vector<OCRLine>> lines = co_await recognizer.recognize(ocrFixture(QStringLiteral("ui-16")).image);
        result = std::move(lines);
    };
    task();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20000));
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->description().contains(QStringLiteral("/nonexistent/tessdata")))
        << result->description().toStdString();
}

// The failure names the folder the engine searched: the one given, or the one TESSDATA_PREFIX
// names when none is given.
TEST(Recognition, AnEngineThatCannotLoadItsModelsNamesTheFolderItSearched)
{
    const QByteArray saved = qgetenv("TESSDATA_PREFIX");
    const bool wasSet = qEnvironmentVariableIsSet("TESSDATA_PREFIX");
    qputenv("TESSDATA_PREFIX", "/nonexistent/prefix/tessdata");
    auto fromPrefix = TesseractEngine::start({QStringLiteral("eng")});
    auto fromArgument = TesseractEngine::start({QStringLiteral("eng")}, QStringLiteral("/nonexistent/given"));
    if (wasSet)
        qputenv("TESSDATA_PREFIX", saved);
    else
        qunsetenv("TESSDATA_PREFIX");
    ASSERT_FALSE(fromPrefix);
    EXPECT_TRUE(fromPrefix.description().contains(QStringLiteral("from /nonexistent/prefix/tessdata")))
        << fromPrefix.description().toStdString();
    ASSERT_FALSE(fromArgument);
    EXPECT_TRUE(fromArgument.description().endsWith(QStringLiteral("from /nonexistent/given")))
        << fromArgument.description().toStdString();
}
