// The program's launch maps no library that only recording or text recognition needs: linked,
// they cost the loader over a hundred shared objects before the tray icon can dock (the sound
// server's client alone brings eleven). The real executable is asked through the dynamic
// loader's own trace, which lists every object a launch maps and runs nothing of the program.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace {

QString loadedAtLaunch()
{
    QProcess loader;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    loader.setProcessEnvironment(environment);
    loader.start(QStringLiteral(ZANDREL_EXECUTABLE), {});
    if (!loader.waitForFinished(30000))
        return {};
    return QString::fromLocal8Bit(loader.readAllStandardOutput());
}

TEST(LaunchLibrariesTest, theLaunchMapsNoEncoderOrRecogniserLibrary)
{
    const QString objects = loadedAtLaunch();
    // The trace is real only if it names what every launch needs.
    ASSERT_TRUE(objects.contains(QStringLiteral("libQt6Widgets.so"))) << objects.toStdString();
    for (const char* onFirstUse :
         {"libavcodec.so", "libavformat.so", "libavutil.so", "libswresample.so", "libx264.so", "libtesseract.so",
          "liblept", "libphonenumber.so", "libprotobuf.so", "libpsl.so", "libpulse.so", "libsndfile.so"}) {
        EXPECT_FALSE(objects.contains(QLatin1String(onFirstUse))) << onFirstUse << " is mapped at launch";
    }
}

} // namespace
