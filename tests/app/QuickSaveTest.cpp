// The quick save into a private pictures folder with an injected clock: the UTC name, taken
// names, both formats, and the failures that beep and log.
#include "app/QuickSave.h"

#include "base/SystemLog.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zandrel;

namespace {

// The fixture wires every QuickSave it makes to a fixed, adjustable clock, a beep counter and a
// log sink. Tests can then check exactly how often each failure beeps and logs.
class QuickSaveTest : public ::testing::Test {
protected:
    QuickSaveTest() : m_store(m_dir.filePath(QStringLiteral("Zandrel.conf")))
    {
        // The sink captures this fixture, so the destructor clears it. Otherwise a later log line
        // would write into a destroyed list.
        SystemLog::setSink([this](const QString& line) { m_log << line; });
    }
    ~QuickSaveTest() override { SystemLog::setSink({}); }

    // An empty pictures path makes a QuickSave that has no folder to save into.
    QuickSave make(QString pictures)
    {
        return QuickSave(
            m_store, std::move(pictures), [this] { return m_now; }, [this] { ++m_beeps; });
    }
    QString pictures() const { return m_dir.filePath(QStringLiteral("Pictures")); }
    QString folder() const { return pictures() + QStringLiteral("/Zandrel"); }
    QStringList entries() const
    {
        // Hidden entries are included, so temporary files, whose names begin with a dot, are
        // visible to the checks.
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    static QImage image()
    {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(QColor(30, 160, 90));
        return img;
    }

    QTemporaryDir m_dir;
    SettingsStore m_store;
    QDateTime m_now = QDateTime(QDate(2026, 12, 13), QTime(23, 24, 31), QTimeZone::utc());
    int m_beeps = 0;
    QStringList m_log;
};

} // namespace

// Names use the UTC moment. The later clock reads 01:24:31 at +2h, which is the same UTC second,
// so the name is taken and " 2", then " 3", is added before the extension. No existing file is
// overwritten.
TEST_F(QuickSaveTest, NamesTheFileWithTheUtcMomentAndAddsANumberWhileTheNameIsTaken)
{
    QuickSave save = make(pictures());
    EXPECT_EQ(save.saveImageToPictures(image()), folder() + QStringLiteral("/Zandrel 2026-12-13T23.24.31.png"));
    // The same UTC moment given in another zone, within the same second: no overwrite.
    m_now = QDateTime(QDate(2026, 12, 14), QTime(1, 24, 31), QTimeZone(7200));
    EXPECT_EQ(save.saveImageToPictures(image()), folder() + QStringLiteral("/Zandrel 2026-12-13T23.24.31 2.png"));
    EXPECT_EQ(save.saveImageToPictures(image()), folder() + QStringLiteral("/Zandrel 2026-12-13T23.24.31 3.png"));
    // The listing also proves that the write-to-temporary-then-rename path leaves no temporary
    // behind.
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("Zandrel 2026-12-13T23.24.31 2.png"),
                           QStringLiteral("Zandrel 2026-12-13T23.24.31 3.png"),
                           QStringLiteral("Zandrel 2026-12-13T23.24.31.png")}))
        << "no temporary is left behind";
    EXPECT_EQ(m_beeps, 0);
    EXPECT_TRUE(m_log.isEmpty());
}

// A file the user already has under the capture's name is never replaced: the save takes " 2", and
// the file's content stays as it was.
TEST_F(QuickSaveTest, NeverOverwritesAFileOfTheUsers)
{
    QDir().mkpath(folder());
    QFile mine(folder() + QStringLiteral("/Zandrel 2026-12-13T23.24.31.png"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("mine");
    mine.close();
    QuickSave save = make(pictures());
    EXPECT_EQ(save.saveImageToPictures(image()), folder() + QStringLiteral("/Zandrel 2026-12-13T23.24.31 2.png"));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("mine"));
}

TEST_F(QuickSaveTest, WritesThePngItIsGivenOrEncodesOneAndAJpegByTheStoredQuality)
{
    QuickSave save = make(pictures());
    const QByteArray given = "\x89PNG given bytes";
    // Given bytes are written verbatim for a PNG save; without them the save encodes a PNG itself.
    const auto png = save.saveImageToPictures(image(), given);
    ASSERT_TRUE(png);
    QFile written(*png);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), given);

    m_now = m_now.addSecs(1);
    const auto encoded = save.saveImageToPictures(image());
    ASSERT_TRUE(encoded);
    EXPECT_EQ(QImageReader(*encoded).format(), "png");
    EXPECT_EQ(QImage(*encoded).pixel(5, 5), image().pixel(5, 5));

    // A JPEG save ignores the given PNG bytes and encodes from the image. Each save moves the
    // clock so that no name is reused.
    m_store.saveFormat.set(ImageFormat::jpeg);
    qint64 sizes[2] = {};
    const double qualities[2] = {0.05, 5.0}; // both outside what the slider offers, kept as stored
    for (int i = 0; i < 2; ++i) {
        m_store.jpegQuality.set(qualities[i]);
        m_now = m_now.addSecs(1);
        const auto jpeg = save.saveImageToPictures(image(), given);
        ASSERT_TRUE(jpeg);
        EXPECT_TRUE(jpeg->endsWith(QStringLiteral(".jpg"))) << jpeg->toStdString();
        EXPECT_EQ(QImageReader(*jpeg).format(), "jpeg");
        sizes[i] = QFileInfo(*jpeg).size();
    }
    EXPECT_LT(sizes[0], sizes[1]) << "the stored quality reaches the encoder";
    EXPECT_EQ(m_store.jpegQuality(), 5.0);
}

TEST_F(QuickSaveTest, FailuresBeepAndLogAndLeaveNothing)
{
    // A plain file at the pictures path makes creating the Zandrel subfolder fail.
    QFile blocker(pictures());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the pictures folder should be
    blocker.close();
    QuickSave save = make(pictures());
    QStringList told;
    QObject::connect(&save, &QuickSave::failed, [&](const QString& folder, const QString& reason) {
        told << folder + QStringLiteral(" | ") + reason;
    });
    // One failure gives one beep, one log line and one failed signal, naming the folder and the
    // reason.
    EXPECT_FALSE(save.saveImageToPictures(image()));
    EXPECT_EQ(m_beeps, 1);
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log[0].startsWith(QStringLiteral("[Zandrel] Quick save failed: "))) << m_log[0].toStdString();
    EXPECT_EQ(told, QStringList{folder() + QStringLiteral(" | cannot create the folder ") + folder()})
        << "the user is told once, of the folder and why";

    QuickSave fine = make(m_dir.filePath(QStringLiteral("Other")));
    // A null image also fails, with a beep and a log line. The first save's connection hears
    // nothing of it, and the second folder is left empty.
    EXPECT_FALSE(fine.saveImageToPictures(QImage()));
    EXPECT_EQ(m_beeps, 2);
    EXPECT_EQ(m_log.size(), 2);
    EXPECT_EQ(told.size(), 1) << "each save tells of its own failure only";
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("Other/Zandrel"))).isEmpty());
}

TEST_F(QuickSaveTest, WithoutAPicturesFolderDoesNothingSilently)
{
    // With no pictures folder there is nothing to report, so there is no beep and no log line.
    QuickSave save = make(QString());
    EXPECT_FALSE(save.saveImageToPictures(image()));
    EXPECT_EQ(m_beeps, 0);
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(QuickSaveTest, AWriteCutShortLeavesNoFileUnderACapturesName)
{
    QuickSave save = make(pictures());
    ASSERT_TRUE(QDir().mkpath(folder()));
    // A file-size limit stands in for a full disk; root is bound by it too.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QStringList told;
    QObject::connect(&save, &QuickSave::failed, [&](const QString&, const QString& reason) { told << reason; });
    const auto saved = save.saveImageToPictures(image(), QByteArray(100'000, 'x'));
    // The limit and the handler are restored before any assertion, because a failed ASSERT returns
    // early and would otherwise leave them in place.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(m_beeps, 1);
    ASSERT_EQ(m_log.size(), 1);
    EXPECT_TRUE(m_log[0].startsWith(QStringLiteral("[Zandrel] Quick save failed: "))) << m_log[0].toStdString();
    // Neither the cut-off file nor its temporary may remain.
    EXPECT_EQ(entries(), QStringList()) << "neither a cut-off capture nor its temporary";
    ASSERT_EQ(told.size(), 1);
    // The reason passed to failed ends with the system's text for EFBIG, so the user sees why the
    // write stopped.
    EXPECT_TRUE(told[0].endsWith(QString::fromLocal8Bit(std::strerror(EFBIG)))) << told[0].toStdString();
}

// At start the temporaries that saves killed mid-write left are removed: only names of the
// program's own pattern, only regular files (a link goes nowhere and keeps its target), and none
// that a running save holds locked.
TEST_F(QuickSaveTest, StaleTemporariesAreRemovedAndNothingElse)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Writes 1000 bytes, so every planted file is non-empty.
    const auto put = [&](const QString& name) {
        QFile f(QDir(folder()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    };
    const QString stale = QStringLiteral(".Zandrel quick save 0123456789abcdef.tmp");
    const QString stale2 = QStringLiteral(".Zandrel quick save fedcba9876543210.tmp");
    const QString held = QStringLiteral(".Zandrel quick save 00000000000000aa.tmp");
    const QString link = QStringLiteral(".Zandrel quick save 00000000000000bb.tmp");
    const QString folderLike = QStringLiteral(".Zandrel quick save 00000000000000cc.tmp");
    // Each of these differs from the stale names in one respect: uppercase hex, four hex digits
    // instead of sixteen, no leading dot, or an extra extension. All of them must survive.
    const QStringList kept{
        QStringLiteral("Zandrel 2026-12-13T23.24.31.png"), QStringLiteral(".Zandrel quick save 0123456789ABCDEF.tmp"),
        QStringLiteral(".Zandrel quick save 0123.tmp"), QStringLiteral("Zandrel quick save 0123456789abcdef.tmp"),
        QStringLiteral(".Zandrel quick save 0123456789abcdef.tmp.png")};
    for (const QString& name : kept + QStringList{stale, stale2, held})
        put(name);
    const QString target = m_dir.filePath(QStringLiteral("target.png"));
    // The folder is Pictures/Zandrel under m_dir, so "../../target.png" puts the link's target
    // directly in m_dir, outside the folder being cleaned.
    put(QStringLiteral("../../target.png"));
    ASSERT_EQ(
        ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(QDir(folder()).filePath(link)).constData()),
        0);
    ASSERT_TRUE(QDir(folder()).mkdir(folderLike));
    // A save under way in another process holds its temporary locked.
    const int holder = ::open(QFile::encodeName(QDir(folder()).filePath(held)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    // Five names fit the pattern, but only stale and stale2 go. The locked one, the symlink and
    // the directory are all kept.
    EXPECT_EQ(QuickSave::removeStaleTemporaries(folder()), 2);
    ::close(holder);
    QStringList expected = kept + QStringList{held, link, folderLike};
    expected.sort();
    QStringList left = entries();
    left.sort();
    EXPECT_EQ(left, expected);
    EXPECT_TRUE(QFile::exists(target)) << "a link's target is left alone";
    // A missing folder removes nothing and returns 0.
    EXPECT_EQ(QuickSave::removeStaleTemporaries(m_dir.filePath(QStringLiteral("missing"))), 0);
}

// Run as root, the program could remove anyone's file: a temporary of another user is left alone.
TEST_F(QuickSaveTest, AStaleTemporaryOfAnotherUserIsLeftAlone)
{
    // Only root can chown a file to another owner, so anyone else skips this test.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file another owner";
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString ours = QDir(folder()).filePath(QStringLiteral(".Zandrel quick save 0123456789abcdef.tmp"));
    const QString theirs = QDir(folder()).filePath(QStringLiteral(".Zandrel quick save fedcba9876543210.tmp"));
    for (const QString& path : {ours, theirs}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1000, 'x'));
    }
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), kNobody, kNobody), 0);

    // The file chowned to kNobody stays, and only the one owned by the running user is removed.
    EXPECT_EQ(QuickSave::removeStaleTemporaries(folder()), 1);
    EXPECT_FALSE(QFile::exists(ours));
    EXPECT_TRUE(QFile::exists(theirs)) << "another user's file was removed";
}
