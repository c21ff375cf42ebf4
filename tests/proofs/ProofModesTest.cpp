// The proof modes as a user runs them: the real executable under X, at scale 1 and 2, on a
// screenshot of the display and on a backdrop file, each with a /tmp of its own (PrivateTmp.h).
// The sheets are checked with pixel probes against the layout's own numbers.
#include "PrivateTmp.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using zandrel::test::PrivateTmp;
using zandrel::test::ProcessRun;

namespace {

const QString kExecutable = QStringLiteral(ZANDREL_EXECUTABLE);

struct Mode {
    const char* flag;
    const char* name;
    const char* file;
    QSizeF sheetPoints;
};

const Mode kEditorProof{"--editor-proof", "editor proof", "zandrel-editor-proof.png", {1200, 800}};
const Mode kCropProof{"--crop-proof", "crop proof", "zandrel-crop-proof.png", {1280, 2430}};

// The backdrop file: its colour tells where each pixel came from.
constexpr int kBaseWidth = 1600;
constexpr int kBaseHeight = 1000;

QImage gradientBase()
{
    QImage image(kBaseWidth, kBaseHeight, QImage::Format_RGB32);
    for (int y = 0; y < kBaseHeight; ++y)
        for (int x = 0; x < kBaseWidth; ++x)
            image.setPixel(x, y, qRgb(x * 255 / (kBaseWidth - 1), y * 255 / (kBaseHeight - 1), 128));
    return image;
}

// The display's size in points for a run at `scale`.
QSizeF displayPoints(double scale)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSizeF pixels = QSizeF(screen->geometry().size()) * screen->devicePixelRatio();
    return {std::floor(pixels.width() / scale), std::floor(pixels.height() / scale)};
}

// The colour the backdrop file shows at point p of the 1200 × 800 centre crop: the file is
// stretched over the display's points, the crop takes the display's middle (or all of a smaller
// one, stretched).
QColor baseColourAt(QPointF p, QSizeF display)
{
    const double ox = std::max(0.0, (display.width() - 1200) / 2), oy = std::max(0.0, (display.height() - 800) / 2);
    const double ew = std::min(display.width(), 1200.0), eh = std::min(display.height(), 800.0);
    const double dx = ox + p.x() * ew / 1200, dy = oy + p.y() * eh / 800;
    const double fx = dx * kBaseWidth / display.width(), fy = dy * kBaseHeight / display.height();
    return QColor(int(fx * 255 / (kBaseWidth - 1)), int(fy * 255 / (kBaseHeight - 1)), 128);
}

bool isRed(const QColor& c) { return c.red() > 170 && c.green() < 120 && c.blue() < 120; }
bool isYellow(const QColor& c) { return c.red() > 170 && c.green() > 140 && c.blue() < 90; }
bool isWhite(const QColor& c) { return c.red() > 225 && c.green() > 225 && c.blue() > 225; }

// A sheet read back from its PNG, probed in points.
struct Sheet {
    QImage image;
    double scale = 1;

    QColor at(QPointF p) const
    {
        return zandrel::test::pixel(image, int(std::floor(p.x() * scale)), int(std::floor(p.y() * scale)));
    }
    // Whether some point on the segment from a to b (probed every half point) passes.
    bool anyOn(QPointF a, QPointF b, const std::function<bool(const QColor&)>& test) const
    {
        const int steps = int(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y()) * 2));
        for (int i = 0; i <= steps; ++i)
            if (test(at(a + (b - a) * (steps ? double(i) / steps : 0.0))))
                return true;
        return false;
    }
    int countOn(QPointF a, QPointF b, const std::function<bool(const QColor&)>& test) const
    {
        int n = 0;
        const int steps = int(std::ceil(std::hypot(b.x() - a.x(), b.y() - a.y())));
        for (int i = 0; i <= steps; ++i)
            n += test(at(a + (b - a) * (steps ? double(i) / steps : 0.0))) ? 1 : 0;
        return n;
    }
};

#define EXPECT_COLOUR_NEAR(actual, expected, tolerance)                                                                \
    EXPECT_LE(zandrel::test::colorDistance((actual), (expected)), (tolerance))                                         \
        << "got " << (actual).name().toStdString() << " expected " << (expected).name().toStdString()

double luminance(const QColor& c) { return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue(); }

// Mean and standard deviation of the luminance over a rectangle, probed every point.
std::pair<double, double> luminanceSpread(const Sheet& s, const QRectF& r)
{
    double sum = 0, squares = 0;
    int n = 0;
    for (double y = r.top(); y < r.bottom(); y += 1)
        for (double x = r.left(); x < r.right(); x += 1) {
            const double l = luminance(s.at({x, y}));
            sum += l, squares += l * l, ++n;
        }
    const double mean = sum / n;
    return {mean, std::sqrt(std::max(0.0, squares / n - mean * mean))};
}

// How much of device pixel i a band of device pixels [from, to) covers.
double coverage(int i, double from, double to)
{
    return std::clamp(std::min(i + 1.0, to) - std::max(double(i), from), 0.0, 1.0);
}

// Editor proof: cells of 400 × 266.667 points, inner rectangles inset 60 and 50.
void probeEditorSheet(const Sheet& s, bool withBase, QSizeF display)
{
    // The sample panels are painted into the backdrop: white 0.97 cards, so these hold on any
    // backdrop. The highlight multiplies system yellow over the middle 56 points (372–428) of
    // the "Highlight" card; right of the text the card is bare.
    const QColor card(247, 247, 247);
    const QColor yellowOnCard(247, 247 * 204 / 255, 0);
    for (double y : {360.0, 370.0, 430.0, 440.0})
        EXPECT_COLOUR_NEAR(s.at({1100, y}), card, 3) << "y " << y;
    for (double y : {374.0, 400.0, 426.0})
        EXPECT_COLOUR_NEAR(s.at({1100, y}), yellowOnCard, 4) << "y " << y;
    // The text lines under it stay dark: multiply keeps dark content dark.
    EXPECT_LT(luminanceSpread(s, {860, 380, 200, 40}).first, luminanceSpread(s, {1080, 380, 50, 40}).first - 5);

    // The blur covers the middle of the "Blur" card: its text lines are smoothed away, while the
    // same text on the "Highlight" card above the band keeps its contrast.
    const auto [blurMean, blurSpread] = luminanceSpread(s, {80, 620, 140, 100});
    const auto [textMean, textSpread] = luminanceSpread(s, {855, 300, 200, 60});
    EXPECT_LT(blurSpread, 6) << "blurred";
    EXPECT_GT(textSpread, 25) << "sharp text";
    EXPECT_GT(blurMean, 200) << "light card with grey text averaged in";
    (void)textMean;

    // Badges 1, 2, 3 at 0.15, 0.5 and 0.85 of the "Number" cell's inner rectangle along both
    // axes, radius 16: red discs with white digits at their centres.
    for (QPointF c : {QPointF(902, 608.333), QPointF(1000, 666.667), QPointF(1098, 725)}) {
        SCOPED_TRACE(testing::Message() << "badge at " << c.x() << "," << c.y());
        EXPECT_TRUE(isRed(s.at(c + QPointF(0, -12))));
        EXPECT_TRUE(isRed(s.at(c + QPointF(-12, 0))));
        EXPECT_TRUE(s.anyOn(c + QPointF(-3, -3), c + QPointF(3, 3), isWhite) ||
                    s.anyOn(c + QPointF(-3, 3), c + QPointF(3, -3), isWhite));
    }
    if (!withBase)
        return;

    for (QPointF c : {QPointF(902, 608.333), QPointF(1000, 666.667), QPointF(1098, 725)})
        EXPECT_FALSE(isRed(s.at(c + QPointF(0, -21)))) << "radius 16";

    // The wave through the "Pen" cell: from (460, 400) up to (600, 341.667) and back to (740,
    // 400); y grows downwards, so it first dips below the middle.
    auto redNear = [&](QPointF p) { return s.anyOn(p - QPointF(0, 3), p + QPointF(0, 3), isRed); };
    EXPECT_TRUE(redNear({461, 400}));
    EXPECT_TRUE(redNear({600, 341.667}));
    EXPECT_TRUE(redNear({739, 400}));
    EXPECT_TRUE(redNear({506.667, 458.333}));
    EXPECT_FALSE(redNear({600, 458.333}));
    EXPECT_FALSE(redNear({506.667, 341.667}));

    // Both typed lines, one above the other, in the "Text" cell.
    EXPECT_TRUE(s.anyOn({470, 650}, {700, 650}, isRed) || s.anyOn({470, 660}, {700, 660}, isRed));
    EXPECT_TRUE(s.anyOn({470, 688}, {700, 688}, isRed) || s.anyOn({470, 695}, {700, 695}, isRed));

    // The crop shows the middle of the stretched file.
    for (QPointF p : {QPointF(30, 150), QPointF(1180, 780), QPointF(700, 20)}) {
        SCOPED_TRACE(testing::Message() << "backdrop at " << p.x() << "," << p.y());
        EXPECT_COLOUR_NEAR(s.at(p), baseColourAt(p, display), 4);
    }

    // Grid lines of width 1 in white at 0.35 between the cells: each device pixel brightens by
    // the part of it the line covers.
    struct Line {
        bool vertical;
        double at;
        double along;
    };
    for (const Line& l :
         {Line{true, 400, 150}, Line{true, 800, 150}, Line{false, 800.0 / 3, 200}, Line{false, 1600.0 / 3, 1000}}) {
        SCOPED_TRACE(testing::Message() << (l.vertical ? "vertical at " : "horizontal at ") << l.at);
        const double from = (l.at - 0.5) * s.scale, to = (l.at + 0.5) * s.scale;
        const int along = int(l.along * s.scale);
        for (int i = int(std::floor(from)); i < int(std::ceil(to)); ++i) {
            const int off = i + int(4 * s.scale);
            const QColor line =
                l.vertical ? zandrel::test::pixel(s.image, i, along) : zandrel::test::pixel(s.image, along, i);
            const QColor plain =
                l.vertical ? zandrel::test::pixel(s.image, off, along) : zandrel::test::pixel(s.image, along, off);
            const double a = 0.35 * coverage(i, from, to);
            const QColor expected(int(std::lround(plain.red() + (255 - plain.red()) * a)),
                                  int(std::lround(plain.green() + (255 - plain.green()) * a)),
                                  int(std::lround(plain.blue() + (255 - plain.blue()) * a)));
            EXPECT_COLOUR_NEAR(line, expected, 8) << "device pixel " << i;
        }
    }

    // Nine captions, each in a black 0.65 label whose top-left corner is 10 points in from its
    // cell's; the caption itself starts 7 points further in.
    for (int k = 0; k < 9; ++k) {
        const QPointF corner(400.0 * (k % 3), 800.0 * (k / 3) / 3);
        SCOPED_TRACE(testing::Message() << "label " << k);
        const QColor outside = s.at(corner + QPointF(5, 5));
        const QColor under(int(std::lround(outside.red() * 0.35)), int(std::lround(outside.green() * 0.35)),
                           int(std::lround(outside.blue() * 0.35)));
        EXPECT_COLOUR_NEAR(s.at(corner + QPointF(12, 12)), under, 5);
        EXPECT_TRUE(s.anyOn(corner + QPointF(17, 20), corner + QPointF(40, 20), isWhite) ||
                    s.anyOn(corner + QPointF(17, 18), corner + QPointF(40, 18), isWhite))
            << "caption text";
    }
}

// Crop proof: panels at (40, 76), (40, 968) and (40, 1860) of a sheet 2430 points high.
void probeCropSheet(const Sheet& s, bool withBase, QSizeF display)
{
    const QPointF p1(40, 76), p2(40, 968), p3(40, 1860);
    const QColor background(31, 31, 31); // white 0.12
    EXPECT_COLOUR_NEAR(s.at({20, 20}), background, 1);

    // Panel 3 is the committed 942 × 530 points, not stretched.
    struct Edge {
        QPointF inside, outside;
    };
    for (const Edge& e : {Edge{{900, 3}, {900, -3}}, Edge{{900, 527}, {900, 533}}, Edge{{3, 300}, {-3, 300}},
                          Edge{{939, 140}, {945, 140}}}) {
        SCOPED_TRACE(testing::Message() << "panel 3 edge near " << e.inside.x() << "," << e.inside.y());
        EXPECT_COLOUR_NEAR(s.at(p3 + e.outside), background, 2);
        EXPECT_GT(zandrel::test::colorDistance(s.at(p3 + e.inside), background), 15);
    }

    // After the commit every annotation moved by (−180, −130): the badges inside are carried,
    // the arrow is cut at the left edge (it enters at y ≈ 507), the rectangle is gone.
    for (QPointF badge : {QPointF(520, 230), QPointF(760, 330), QPointF(930, 480)}) {
        EXPECT_TRUE(isRed(s.at(p2 + badge + QPointF(0, -11))));
        EXPECT_TRUE(isRed(s.at(p3 + badge - QPointF(180, 130) + QPointF(0, -11))));
    }
    EXPECT_TRUE(s.anyOn(p3 + QPointF(1.5, 497), p3 + QPointF(1.5, 517), isRed)) << "the arrow reaches the left edge";
    EXPECT_COLOUR_NEAR(s.at(p3 + QPointF(-3, 507)), background, 2);
    // The rest needs a backdrop without red, yellow or white of its own: the file's blue is 128
    // everywhere.
    if (!withBase)
        return;
    EXPECT_TRUE(s.anyOn(p2 + QPointF(37, 70), p2 + QPointF(43, 70), isRed)) << "the rectangle before the commit";
    for (double y = 1; y < 60; y += 2)
        EXPECT_FALSE(s.anyOn(p3 + QPointF(1, y), p3 + QPointF(120, y), isRed)) << "no rectangle after, row " << y;

    // The dashed outline on panel 2 runs exactly along the pending rectangle (180, 130,
    // 942.222, 530): dashed on every edge, nothing 5 points to either side.
    const double right = 180 + 530.0 * 16 / 9, bottom = 660;
    struct Run {
        QPointF a, b, normal;
    };
    for (const Run& r : {Run{{180, 150}, {180, 250}, {1, 0}}, Run{{300, 130}, {400, 130}, {0, 1}},
                         Run{{right, 150}, {right, 250}, {1, 0}}, Run{{300, bottom}, {400, bottom}, {0, 1}}}) {
        SCOPED_TRACE(testing::Message() << "outline from " << r.a.x() << "," << r.a.y());
        const int on = s.countOn(p2 + r.a, p2 + r.b, isYellow);
        EXPECT_GT(on, 40) << "dashes: 6 of every 10 points";
        EXPECT_LT(on, 80) << "with gaps";
        EXPECT_EQ(s.countOn(p2 + r.a + 5 * r.normal, p2 + r.b + 5 * r.normal, isYellow), 0);
        EXPECT_EQ(s.countOn(p2 + r.a - 5 * r.normal, p2 + r.b - 5 * r.normal, isYellow), 0);
    }

    // Panel 1 is the live canvas with the same rectangle pending: white handles on its corners
    // and edge middles, where panel 2 has none.
    for (QPointF h : {QPointF(180, 130), QPointF(right, bottom), QPointF((180 + right) / 2, 130), QPointF(180, 395)}) {
        EXPECT_TRUE(isWhite(s.at(p1 + h))) << "handle at " << h.x() << "," << h.y();
        EXPECT_FALSE(isWhite(s.at(p2 + h)));
    }

    // The crop shows the middle of the stretched file; panel 1 dims just outside the rectangle
    // (black at 0.45 over it) and leaves it untouched just inside.
    for (QPointF p : {QPointF(600, 760), QPointF(1150, 50), QPointF(20, 400)}) {
        SCOPED_TRACE(testing::Message() << "backdrop at " << p.x() << "," << p.y());
        EXPECT_COLOUR_NEAR(s.at(p2 + p), baseColourAt(p, display), 4);
    }
    struct Dim {
        QPointF outside, inside;
    };
    for (const Dim& d : {Dim{{174, 218}, {186, 218}}, Dim{{337, 124}, {337, 136}},
                         Dim{{right + 6, 218}, {right - 6, 218}}, Dim{{337, bottom + 6}, {337, bottom - 6}}}) {
        SCOPED_TRACE(testing::Message() << "dimming near " << d.inside.x() << "," << d.inside.y());
        const QColor plainOut = s.at(p2 + d.outside);
        const QColor dimmed(int(std::lround(plainOut.red() * 0.55)), int(std::lround(plainOut.green() * 0.55)),
                            int(std::lround(plainOut.blue() * 0.55)));
        EXPECT_COLOUR_NEAR(s.at(p1 + d.outside), dimmed, 4);
        EXPECT_COLOUR_NEAR(s.at(p1 + d.inside), s.at(p2 + d.inside), 4);
    }
}

struct Variant {
    double scale;
    bool withBase;
};

// The modes need an X display and a /tmp of their own.
std::optional<std::string> whyTheModesCannotRun()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "needs an X display (run under scripts/x-session)";
    if (const auto reason = PrivateTmp::unavailableReason())
        return reason->toStdString();
    return std::nullopt;
}

[[maybe_unused]] void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "scale " << v.scale << (v.withBase ? " on the backdrop file" : " on the screenshot");
}

class ProofModes : public testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        if (const std::optional<std::string> reason = whyTheModesCannotRun())
            GTEST_SKIP() << *reason;
    }

    // Runs the mode in this variant; once it printed its one line and wrote a private PNG of the
    // sheet's size at the scale, the sheet (also kept with the artifacts).
    std::optional<Sheet> writtenSheet(const Mode& mode, const char* artifactStem) const
    {
        const Variant v = GetParam();
        QProcessEnvironment env = tmp.environment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(v.scale));
        if (v.withBase) {
            gradientBase().save(tmp.hostPath(QStringLiteral("base.png")));
            env.insert(QStringLiteral("ZANDREL_PROOF_BASE"), QStringLiteral("/tmp/base.png"));
        }
        const ProcessRun r = tmp.run(kExecutable, {QString::fromLatin1(mode.flag)}, env);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out,
                  QStringLiteral("%1 written to /tmp/%2\n").arg(QLatin1String(mode.name), QLatin1String(mode.file)));
        const QString path = tmp.hostPath(QString::fromLatin1(mode.file));
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        Sheet sheet{QImage(path), v.scale};
        EXPECT_EQ(sheet.image.size(),
                  QSize(int(std::lround(mode.sheetPoints.width() * v.scale)),
                        int(std::lround(mode.sheetPoints.height() * v.scale))));
        const QString artifact = QStringLiteral("%1/%2-scale%3-%4.png")
                                     .arg(zandrel::test::artifactDir(), QLatin1String(artifactStem))
                                     .arg(v.scale)
                                     .arg(v.withBase ? QStringLiteral("base-file") : QStringLiteral("screenshot"));
        QFile::remove(artifact);
        QFile::copy(path, artifact);
        if (sheet.image.isNull() || HasFailure())
            return std::nullopt;
        return sheet;
    }

    PrivateTmp tmp;
};

} // namespace

TEST_P(ProofModes, EditorProofSheet)
{
    if (const std::optional<Sheet> sheet = writtenSheet(kEditorProof, "editor-proof"))
        probeEditorSheet(*sheet, GetParam().withBase, displayPoints(GetParam().scale));
}

TEST_P(ProofModes, CropProofSheet)
{
    if (const std::optional<Sheet> sheet = writtenSheet(kCropProof, "crop-proof"))
        probeCropSheet(*sheet, GetParam().withBase, displayPoints(GetParam().scale));
}

INSTANTIATE_TEST_SUITE_P(, ProofModes,
                         testing::Values(Variant{1, false}, Variant{1, true}, Variant{2, false}, Variant{2, true}),
                         [](const testing::TestParamInfo<Variant>& test) {
                             return std::string(test.param.withBase ? "BaseFile" : "Screenshot") + "AtScale" +
                                 std::to_string(int(test.param.scale));
                         });

class ProofOutputs : public testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<std::string> reason = whyTheModesCannotRun())
            GTEST_SKIP() << *reason;
    }
};

TEST_F(ProofOutputs, APlantedLinkIsReplacedAndAFolderAtTheNameFailsTheMode)
{
    for (const Mode& mode : {kEditorProof, kCropProof}) {
        SCOPED_TRACE(mode.name);
        const QString name = QString::fromLatin1(mode.file);
        {
            PrivateTmp tmp;
            const QString victim = tmp.hostPath(QStringLiteral("victim"));
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("keep me") == 7);
            f.close();
            ASSERT_EQ(::symlink("/tmp/victim", QFile::encodeName(tmp.hostPath(name)).constData()), 0);

            const ProcessRun r = tmp.run(kExecutable, {QString::fromLatin1(mode.flag)}, tmp.environment());
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(tmp.hostPath(name)).constData(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link was replaced";
            EXPECT_FALSE(QImage(tmp.hostPath(name)).isNull());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("keep me"));
        }
        {
            PrivateTmp tmp;
            ASSERT_TRUE(QDir().mkdir(tmp.hostPath(name)));
            const ProcessRun r = tmp.run(kExecutable, {QString::fromLatin1(mode.flag)}, tmp.environment());
            EXPECT_TRUE(r.finished);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, QString()) << "nothing on standard output on failure";
            const QString line = r.err.split(QLatin1Char('\n')).filter(QStringLiteral(" failed: ")).value(0);
            EXPECT_TRUE(line.startsWith(QStringLiteral("%1 failed: ").arg(QLatin1String(mode.name))))
                << r.err.toStdString();
            EXPECT_TRUE(line.contains(QStringLiteral("/tmp/") + name)) << line.toStdString();
            EXPECT_TRUE(line.endsWith(QString::fromLocal8Bit(std::strerror(EISDIR)))) << line.toStdString();
            EXPECT_TRUE(QFileInfo(tmp.hostPath(name)).isDir());
            const QStringList left = QDir(tmp.hostPath({})).entryList(QDir::Files | QDir::Hidden);
            EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
        }
    }
}

TEST_F(ProofOutputs, WithoutADisplayTheModeFailsWithItsLineAndWritesNothing)
{
    for (const Mode& mode : {kEditorProof, kCropProof}) {
        SCOPED_TRACE(mode.name);
        PrivateTmp tmp;
        QProcessEnvironment env = tmp.environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const ProcessRun r = tmp.run(kExecutable, {QString::fromLatin1(mode.flag)}, env);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, QStringLiteral("%1 failed: no displays reported\n").arg(QLatin1String(mode.name)));
        EXPECT_FALSE(QFileInfo::exists(tmp.hostPath(QString::fromLatin1(mode.file))));
    }
}
