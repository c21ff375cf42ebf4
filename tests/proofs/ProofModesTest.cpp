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

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using zandrel::test::ModeRun;
using zandrel::test::PrivateTmp;

namespace {

const QString kExecutable = QStringLiteral(ZANDREL_EXECUTABLE);

struct Mode {
    const char* flag;
    const char* name;
    const char* file;
    QSizeF sheetPoints;
};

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

#define EXPECT_COLOUR_NEAR(actual, expected, tolerance)                                                  \
    EXPECT_LE(zandrel::test::colorDistance((actual), (expected)), (tolerance))                          \
        << "got " << (actual).name().toStdString() << " expected " << (expected).name().toStdString()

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
    for (const Dim& d : {Dim{{174, 218}, {186, 218}}, Dim{{337, 124}, {337, 136}}, Dim{{right + 6, 218}, {right - 6, 218}},
                         Dim{{337, bottom + 6}, {337, bottom - 6}}}) {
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

[[maybe_unused]] void PrintTo(const Variant& v, std::ostream* os)
{
    *os << "scale " << v.scale << (v.withBase ? " on the backdrop file" : " on the screenshot");
}

class ProofModes : public testing::TestWithParam<Variant> {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        if (const auto reason = PrivateTmp::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
    }

    ModeRun run(const Mode& mode, const Variant& v) const
    {
        QProcessEnvironment env = tmp.environment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(v.scale));
        if (v.withBase) {
            gradientBase().save(tmp.hostPath(QStringLiteral("base.png")));
            env.insert(QStringLiteral("ZANDREL_PROOF_BASE"), QStringLiteral("/tmp/base.png"));
        }
        return tmp.run(kExecutable, {QString::fromLatin1(mode.flag)}, env);
    }

    // The run printed its one line and wrote a private PNG of the sheet's size at the scale.
    Sheet expectWritten(const Mode& mode, const ModeRun& r, double scale, const QString& artifact) const
    {
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("%1 written to /tmp/%2\n").arg(QLatin1String(mode.name), QLatin1String(mode.file)));
        const QString path = tmp.hostPath(QString::fromLatin1(mode.file));
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        Sheet sheet{QImage(path), scale};
        EXPECT_EQ(sheet.image.size(), QSize(int(std::lround(mode.sheetPoints.width() * scale)),
                                            int(std::lround(mode.sheetPoints.height() * scale))));
        QFile::remove(zandrel::test::artifactDir() + QLatin1Char('/') + artifact);
        QFile::copy(path, zandrel::test::artifactDir() + QLatin1Char('/') + artifact);
        return sheet;
    }

    PrivateTmp tmp;
};

QString variantName(const char* mode, const Variant& v)
{
    return QStringLiteral("%1-scale%2-%3.png")
        .arg(QLatin1String(mode))
        .arg(v.scale)
        .arg(v.withBase ? QStringLiteral("base-file") : QStringLiteral("screenshot"));
}

} // namespace

TEST_P(ProofModes, CropProofSheet)
{
    const Variant v = GetParam();
    const ModeRun r = run(kCropProof, v);
    const Sheet sheet = expectWritten(kCropProof, r, v.scale, variantName("crop-proof", v));
    if (sheet.image.isNull() || HasFailure())
        return;
    probeCropSheet(sheet, v.withBase, displayPoints(v.scale));
}

INSTANTIATE_TEST_SUITE_P(, ProofModes,
                         testing::Values(Variant{1, false}, Variant{1, true}, Variant{2, false}, Variant{2, true}),
                         [](const testing::TestParamInfo<Variant>& info) {
                             return std::string(info.param.withBase ? "BaseFile" : "Screenshot") + "AtScale"
                                    + std::to_string(int(info.param.scale));
                         });

class ProofOutputs : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        if (const auto reason = PrivateTmp::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
    }
};

TEST_F(ProofOutputs, APlantedLinkIsReplacedAndAFolderAtTheNameFailsTheMode)
{
    for (const Mode& mode : {kCropProof}) {
        SCOPED_TRACE(mode.name);
        const QString name = QString::fromLatin1(mode.file);
        {
            PrivateTmp tmp;
            const QString victim = tmp.hostPath(QStringLiteral("victim"));
            QFile f(victim);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("keep me") == 7);
            f.close();
            ASSERT_EQ(::symlink("/tmp/victim", QFile::encodeName(tmp.hostPath(name)).constData()), 0);

            const ModeRun r = tmp.run(kExecutable, {QString::fromLatin1(mode.flag)}, tmp.environment());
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
            const ModeRun r = tmp.run(kExecutable, {QString::fromLatin1(mode.flag)}, tmp.environment());
            EXPECT_TRUE(r.finished);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.out, QString()) << "nothing on standard output on failure";
            const QString line = r.err.split(QLatin1Char('\n')).filter(QStringLiteral(" failed: ")).value(0);
            EXPECT_TRUE(line.startsWith(QStringLiteral("%1 failed: ").arg(QLatin1String(mode.name)))) << r.err.toStdString();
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
    for (const Mode& mode : {kCropProof}) {
        SCOPED_TRACE(mode.name);
        PrivateTmp tmp;
        QProcessEnvironment env = tmp.environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const ModeRun r = tmp.run(kExecutable, {QString::fromLatin1(mode.flag)}, env);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, QStringLiteral("%1 failed: no displays reported\n").arg(QLatin1String(mode.name)));
        EXPECT_FALSE(QFileInfo::exists(tmp.hostPath(QString::fromLatin1(mode.file))));
    }
}
