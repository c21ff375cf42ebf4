// The self-test's shared measuring tools: the modal sentinel, brightness spread, sample distance
// and the quiet file removal.
#include "selftest/SampleTools.h"
#include "selftest/ModalSentinel.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::SelfTest;

namespace {

QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

} // namespace

TEST(SelfTestModalSentinel, StaysQuietWithoutAModalLoop)
{
    ModalSentinel sentinel;
    test::spin(60);
    EXPECT_FALSE(sentinel.fired());
}

TEST(SelfTestModalSentinel, EndsAModalDialogAndSaysSo)
{
    ModalSentinel sentinel;
    int result = -1;
    bool returned = false;
    QTimer::singleShot(0, [&] {
        QDialog dialog;
        result = dialog.exec();
        returned = true;
    });
    // Without a working sentinel the dialog would hold this test forever; end it so it fails.
    QTimer::singleShot(2000, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    ASSERT_TRUE(test::waitUntil([&] { return returned; }, 3000)) << "the modal loop was never ended";
    EXPECT_TRUE(sentinel.fired());
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(SelfTestSampleTools, BrightnessSpread)
{
    EXPECT_EQ(brightnessSpread(filled(64, 48, QColor(90, 120, 30))), std::optional<double>(0.0));
    EXPECT_EQ(brightnessSpread(filled(1, 4, Qt::white)), std::nullopt) << "four samples are too few";
    EXPECT_EQ(brightnessSpread(QImage()), std::nullopt);

    // Left half black, right half white, read at every pixel: the mean is 127.5 and every
    // sample lies 127.5 away from it.
    QImage halves = filled(10, 10, Qt::black);
    for (int y = 0; y < 10; ++y)
        for (int x = 5; x < 10; ++x)
            halves.setPixel(x, y, qRgb(255, 255, 255));
    EXPECT_DOUBLE_EQ(*brightnessSpread(halves), 127.5);

    // Brightness is the largest channel: pure red and pure blue are equally bright.
    QImage hues = filled(10, 10, Qt::red);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 10; ++x)
            hues.setPixel(x, y, qRgb(0, 0, 255));
    EXPECT_DOUBLE_EQ(*brightnessSpread(hues), 0.0);

    // 80 pixels on the short side: a step of 2 reads only even columns and rows, which are all
    // black here, while every odd row and column is white.
    QImage grid = filled(120, 80, Qt::white);
    for (int y = 0; y < 80; y += 2)
        for (int x = 0; x < 120; x += 2)
            grid.setPixel(x, y, qRgb(0, 0, 0));
    EXPECT_DOUBLE_EQ(*brightnessSpread(grid), 0.0);
}

TEST(SelfTestSampleTools, SampleDistance)
{
    const ColorSample black{0, 0, 0};
    const ColorSample white{1, 1, 1};
    const ColorSample reddish{0.6, 0.2, 0.2};
    struct Case {
        const char* label;
        std::vector<ColorSample> a;
        std::vector<ColorSample> b;
        double distance;
    };
    const Case cases[] = {
        {"both empty", {}, {}, 999},
        {"one empty", {black}, {}, 999},
        {"3 against 4", {black, black, black}, {black, black, black, black}, 999},
        {"identical", {black, white, reddish}, {black, white, reddish}, 0},
        {"black against white", {black, black}, {white, white}, 255},
        {"mean over pairs and channels", {black, black}, {reddish, black}, (1.0 / 3.0 * 255.0) / 2.0},
        {"unreadable pixel against black", {ColorSample{-1, -1, -1}}, {black}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(sampleDistance(c.a, c.b), c.distance, 1e-9);
    }
}

TEST(SelfTestSampleTools, RemoveFileTakesFilesFoldersAndLinksButNotWhatALinkPointsAt)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString file = root.filePath(QStringLiteral("zandrel-selftest-movie.mp4"));
    const QString folder = root.filePath(QStringLiteral("frames"));
    const QString kept = root.filePath(QStringLiteral("kept"));
    const QString link = root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/nested")));
    ASSERT_TRUE(QDir().mkpath(kept));
    for (const QString& path : {file, folder + QStringLiteral("/nested/a.png"), kept + QStringLiteral("/b.png")}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(kept, link));

    removeFile(file);
    removeFile(folder);
    removeFile(link);
    removeFile(root.filePath(QStringLiteral("never-there")));

    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(folder));
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(kept + QStringLiteral("/b.png"))) << "the link's target was emptied";
}
