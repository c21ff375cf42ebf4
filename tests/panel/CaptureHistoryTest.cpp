// The capture history store in a private folder: pruning to the newest 100 over entries of every
// kind, the hidden, undated and just-written rules, names and modes of what a save writes,
// clearing a missing or linked folder, and a write cut short by the file-size limit.
#include "panel/history/CaptureHistory.h"

#include "selftest/ProcessRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <limits>
#include <ostream>
#include <set>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Paths in failure messages as text rather than as UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace zandrel {
namespace {

// Entries made in one burst may share a creation date (the kernel's clock is coarse); a pause
// between bursts orders them for certain.
void pauseForTheClock() { QThread::msleep(25); }

void touch(const QString& path, const QByteArray& content = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

QStringList fill(const QString& dir, const QString& prefix, int count)
{
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        paths << dir + QStringLiteral("/%1%2.png").arg(prefix).arg(i);
        touch(paths.back());
    }
    return paths;
}

QImage smallImage()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(QColor(20, 120, 220));
    image.setPixelColor(3, 4, QColor(250, 10, 10));
    return image;
}

struct Folder : ::testing::Test {
    QTemporaryDir root;
    QString dir() const { return root.path() + QStringLiteral("/Zandrel/History"); }
};

struct PruneCase {
    const char* name;
    int older;
    int newer;
};

class Pruning : public Folder, public ::testing::WithParamInterface<PruneCase> {};

TEST_P(Pruning, aSaveKeepsTheNewestHundredAndDeletesTheOldest)
{
    CaptureHistory history(dir());
    const QStringList older = fill(dir(), QStringLiteral("old"), GetParam().older);
    pauseForTheClock();
    const QStringList newer = fill(dir(), QStringLiteral("new"), GetParam().newer);
    pauseForTheClock();

    const auto saved = history.save(smallImage());
    ASSERT_TRUE(saved);
    const QStringList listed = history.list();
    EXPECT_EQ(listed.size(), std::min(GetParam().older + GetParam().newer + 1, 100));
    EXPECT_EQ(listed.front(), saved->path);
    for (const QString& p : older)
        EXPECT_FALSE(exists(p)) << p.toStdString();
    for (const QString& p : newer)
        EXPECT_TRUE(listed.contains(p)) << p.toStdString();
}

INSTANTIATE_TEST_SUITE_P(CaptureHistory, Pruning,
                         ::testing::Values(PruneCase{"hundredPlusOne", 1, 99}, PruneCase{"hundredFifty", 51, 99},
                                           PruneCase{"underTheLimit", 0, 50}),
                         [](const ::testing::TestParamInfo<PruneCase>& c) { return std::string(c.param.name); });

TEST_F(Folder, entriesOfEveryKindCountAndArePrunedAsTheyAreWhileHiddenOnesStay)
{
    CaptureHistory history(dir());
    const QString outside = root.path() + QStringLiteral("/outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    touch(outside + QStringLiteral("/kept.txt"));

    // The four oldest entries: a sub-folder holding a file and a link out, a dangling link, a
    // link to a folder outside and a text file.
    const QString sub = dir() + QStringLiteral("/sub");
    ASSERT_TRUE(QDir().mkpath(sub));
    touch(sub + QStringLiteral("/inner.png"));
    ASSERT_TRUE(QFile::link(outside, sub + QStringLiteral("/out")));
    const QString dangling = dir() + QStringLiteral("/dangling");
    ASSERT_TRUE(QFile::link(root.path() + QStringLiteral("/nothing-here"), dangling));
    const QString folderLink = dir() + QStringLiteral("/folder-link");
    ASSERT_TRUE(QFile::link(outside, folderLink));
    const QString text = dir() + QStringLiteral("/notes.txt");
    touch(text);
    // Hidden entries, never listed, counted or pruned: a file, a folder and a leftover temporary.
    const QStringList hidden{dir() + QStringLiteral("/.hidden"), dir() + QStringLiteral("/.folder"),
                             dir() + QStringLiteral("/.capture_1_X.png.part")};
    touch(hidden[0]);
    ASSERT_TRUE(QDir().mkpath(hidden[1]));
    touch(hidden[2]);
    pauseForTheClock();
    const QStringList newer = fill(dir(), QStringLiteral("new"), 99);
    pauseForTheClock();

    EXPECT_EQ(history.list().size(), 103);
    ASSERT_TRUE(history.save(smallImage()));

    EXPECT_EQ(history.list().size(), 100);
    for (const QString& p : {sub, dangling, folderLink, text})
        EXPECT_FALSE(exists(p)) << p.toStdString();
    for (const QString& p : hidden) {
        EXPECT_TRUE(exists(p)) << p.toStdString();
        EXPECT_FALSE(history.list().contains(p));
    }
    // Nothing was followed out of the folder.
    EXPECT_TRUE(exists(outside + QStringLiteral("/kept.txt")));
}

// Names another program or another locale wrote: Latin-1 bytes that are not UTF-8, two of
// which read as the same text. They count, and a save prunes them by their own bytes.
TEST_F(Folder, namesThatAreNotUtf8CountAndArePrunedByTheirBytes)
{
    CaptureHistory history(dir());
    const QByteArray folder = QFile::encodeName(dir());
    const QList<QByteArray> foreign{folder + "/caf\xe9.png", folder + "/caf\xe8.png", folder + "/\xff\xfe line.png"};
    for (const QByteArray& path : foreign) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path.toStdString();
        ::close(fd);
    }
    pauseForTheClock();
    const QStringList newer = fill(dir(), QStringLiteral("new"), 98);
    pauseForTheClock();

    const QList<QByteArray> files = history.files();
    ASSERT_EQ(files.size(), 101);
    for (const QByteArray& path : foreign)
        EXPECT_TRUE(files.contains(path)) << path.toStdString();
    EXPECT_EQ(history.list().size(), 101);

    // 102 entries: two of the three oldest go.
    ASSERT_TRUE(history.save(smallImage()));
    EXPECT_EQ(history.files().size(), 100);
    int left = 0;
    for (const QByteArray& path : foreign)
        left += ::access(path.constData(), F_OK) == 0 ? 1 : 0;
    EXPECT_EQ(left, 1) << "the entries past the newest hundred were not deleted";
    for (const QString& p : newer)
        EXPECT_TRUE(exists(p)) << p.toStdString();

    // And by age.
    std::int64_t now = QDateTime::currentSecsSinceEpoch() + 10 * 86'400;
    CaptureHistory dated(dir(), {[] { return std::int64_t{2}; }, [&] { return now; }});
    dated.removeExpired();
    EXPECT_TRUE(dated.files().isEmpty());
}

TEST_F(Folder, anImageThatCannotBeEncodedWritesAndDeletesNothing)
{
    CaptureHistory history(dir());
    fill(dir(), QStringLiteral("f"), 150);
    EXPECT_FALSE(history.save(QImage()));
    EXPECT_EQ(history.list().size(), 150);
}

TEST_F(Folder, twoSavesInOneSecondGiveTwoPrivateFilesNamedByTimeAndUpperCaseUuid)
{
    CaptureHistory history(dir());
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const auto first = history.save(smallImage());
    const auto second = history.save(smallImage());
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->path, second->path);
    // Two saves in a burst may share a creation date, so either may list first.
    QStringList listed = history.list();
    listed.sort();
    QStringList both{first->path, second->path};
    both.sort();
    EXPECT_EQ(listed, both);

    const QRegularExpression name(
        QStringLiteral("^capture_([0-9]+)_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"));
    for (const auto& saved : {*first, *second}) {
        const auto match = name.match(QFileInfo(saved.path).fileName());
        ASSERT_TRUE(match.hasMatch()) << saved.path.toStdString();
        EXPECT_GE(match.captured(1).toLongLong(), before);
        EXPECT_LE(match.captured(1).toLongLong(), after);

        // The bytes handed back are the file, and they decode to the image.
        QFile f(saved.path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), saved.png);
        const QImage back = QImage::fromData(saved.png, "PNG");
        ASSERT_EQ(back.size(), QSize(40, 30));
        EXPECT_EQ(back.pixelColor(3, 4), QColor(250, 10, 10));
        EXPECT_EQ(back.pixelColor(0, 0), QColor(20, 120, 220));

        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(saved.path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // No temporary is left behind.
    EXPECT_EQ(QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 2);
}

// A History folder left open to others (by an earlier version, or by hand) is closed when the
// store starts; a link named History is not followed.
TEST_F(Folder, anOpenFolderIsClosedAndALinkLeftAlone)
{
    ASSERT_TRUE(QDir().mkpath(dir()));
    ASSERT_EQ(::chmod(QFile::encodeName(dir()).constData(), 0755), 0);
    CaptureHistory history(dir());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    QTemporaryDir elsewhere;
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    const QString link = QFileInfo(dir()).absolutePath() + QStringLiteral("/LinkedHistory");
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere.path()).constData(), QFile::encodeName(link).constData()), 0);
    CaptureHistory linked(link);
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere.path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(Folder, aMissingFolderListsNothingAndClearAllCreatesItEmpty)
{
    CaptureHistory history(dir());
    ASSERT_TRUE(QDir(dir()).removeRecursively());
    EXPECT_TRUE(history.list().isEmpty());
    history.clearAll();
    EXPECT_TRUE(QFileInfo(dir()).isDir());
    EXPECT_TRUE(history.list().isEmpty());
    EXPECT_TRUE(history.save(smallImage()));
    EXPECT_EQ(history.list().size(), 1);
}

TEST_F(Folder, aFolderRemovedWhileTheProgramRunsIsMadeAgainByTheNextSave)
{
    CaptureHistory history(dir());
    ASSERT_TRUE(QDir(root.path() + QStringLiteral("/Zandrel")).removeRecursively());
    const auto saved = history.save(smallImage());
    ASSERT_TRUE(saved);
    EXPECT_EQ(history.list(), QStringList{saved->path});
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Folder, clearAllEmptiesTheFolderHiddenEntriesIncluded)
{
    CaptureHistory history(dir());
    fill(dir(), QStringLiteral("f"), 3);
    touch(dir() + QStringLiteral("/.capture_1_X.png.part"));
    history.clearAll();
    EXPECT_TRUE(QFileInfo(dir()).isDir());
    EXPECT_TRUE(QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(Folder, clearAllOfALinkedFolderUnlinksItAndLeavesTheTargetsFiles)
{
    const QString target = root.path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QDir().mkpath(target));
    touch(target + QStringLiteral("/precious.png"));
    ASSERT_TRUE(QDir().mkpath(root.path() + QStringLiteral("/Zandrel")));
    ASSERT_TRUE(QFile::link(target, dir()));

    CaptureHistory history(dir() + QLatin1Char('/'));
    EXPECT_EQ(history.list().size(), 1);
    history.clearAll();

    EXPECT_TRUE(exists(target + QStringLiteral("/precious.png")));
    EXPECT_FALSE(QFileInfo(dir()).isSymLink());
    EXPECT_TRUE(QFileInfo(dir()).isDir());
    EXPECT_TRUE(history.list().isEmpty());
}

// Undated entries cannot be made on a real file system, and a clock set back cannot date a new
// file oldest on demand: both rules are shown on the ordering itself.
TEST(CaptureHistoryOrder, undatedEntriesSortLastInListingOrderAndArePrunedFirst)
{
    using E = CaptureHistory::Entry;
    std::vector<E> entries{{"u1", std::nullopt}, {"a", 30}, {"b", 10}, {"u2", std::nullopt}, {"c", 30}, {"d", 20}};
    CaptureHistory::sortNewestFirst(entries);
    QList<QByteArray> order;
    for (const E& e : entries)
        order << e.path;
    EXPECT_EQ(order, (QList<QByteArray>{"a", "c", "d", "b", "u1", "u2"}));

    EXPECT_EQ(CaptureHistory::pruneVictims(entries, "a", 4), (std::vector<QByteArray>{"u1", "u2"}));
    EXPECT_EQ(CaptureHistory::pruneVictims(entries, "a", 6), std::vector<QByteArray>{});
}

TEST(CaptureHistoryOrder, theFileJustWrittenSurvivesEvenWhenItSortsOldest)
{
    using E = CaptureHistory::Entry;
    const std::vector<E> newestFirst{{"a", 50}, {"b", 40}, {"c", 30}, {"new", 10}};
    EXPECT_EQ(CaptureHistory::pruneVictims(newestFirst, "new", 3), (std::vector<QByteArray>{"c"}));
    EXPECT_EQ(CaptureHistory::pruneVictims(newestFirst, "new", 1), (std::vector<QByteArray>{"a", "b", "c"}));
}

TEST(CaptureHistoryRetention, entriesOlderThanTheRetentionGoButNeverTheNewFileAnUndatedOneOrUnderADay)
{
    using E = CaptureHistory::Entry;
    constexpr std::int64_t day = 86'400LL * 1'000'000'000LL;
    const std::int64_t now = 20'000 * day;
    const std::vector<E> entries{{"fresh", now - 1},      {"edge", now - 2 * day}, {"past", now - 2 * day - 1},
                                 {"old", now - 40 * day}, {"new", now - 90 * day}, {"undated", std::nullopt}};
    struct Case {
        std::int64_t days;
        std::vector<QByteArray> gone;
    };
    const Case cases[] = {
        {2, {"past", "old"}},
        {30, {"old"}},
        {41, {}},
        {0, {}}, // possible only from a hand-edited file: removes nothing
        {-5, {}},
        {std::numeric_limits<std::int64_t>::max(), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(CaptureHistory::expiredEntries(entries, "new", now, c.days), c.gone);
    }
}

TEST_F(Folder, aSaveAndTheWindowDropCapturesPastTheRetentionAndKeepTheNewestHundredRule)
{
    std::int64_t days = 2;
    std::int64_t now = QDateTime::currentSecsSinceEpoch();
    CaptureHistory history(dir(), {[&] { return days; }, [&] { return now; }});
    const QStringList older = fill(dir(), QStringLiteral("older"), 3);
    pauseForTheClock();

    // Within the retention nothing goes.
    const QString first = history.save(smallImage())->path;
    EXPECT_EQ(history.list().size(), 4);

    // Three days on, with a retention of 5 days, still nothing; with 2 days all but the new file.
    now += 3 * 86'400;
    days = 5;
    const QString second = history.save(smallImage())->path;
    EXPECT_EQ(history.list().size(), 5);
    days = 2;
    const QString third = history.save(smallImage())->path;
    EXPECT_EQ(history.list(), QStringList{third});

    // A retention under a day, from a hand-edited file, removes nothing by age.
    fill(dir(), QStringLiteral("kept"), 2);
    now += 10 * 86'400;
    days = 0;
    history.removeExpired();
    EXPECT_EQ(history.list().size(), 3);
    // What the history window does before it lists.
    days = 1;
    history.removeExpired();
    EXPECT_TRUE(history.list().isEmpty());
    for (const QString& path : older + QStringList{first, second})
        EXPECT_FALSE(exists(path)) << path.toStdString();
}

// A save in a child process whose file-size limit cuts the write short (the limit binds root
// too; SIGXFSZ ignored turns it into EFBIG): the line is printed, nothing is pruned, and no
// entry, not even a hidden temporary, is left.
TEST_F(Folder, aWriteCutShortPrintsTheLinePrunesNothingAndLeavesNoEntry)
{
    CaptureHistory history(dir());
    const QStringList present = fill(dir(), QStringLiteral("f"), 150);

    QProcess child;
    child.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16 * 1024, 16 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(ZANDREL_HISTORY_WRITER), {dir()});
    const test::ProcessRun run = test::awaitProgram(child, 30'000);

    ASSERT_TRUE(run.finished) << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 3) << "the save did not report its failure";
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Failed to save history: "))) << run.out.toStdString();
    EXPECT_EQ(run.out.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(history.list().size(), 150);
    EXPECT_EQ(QDir(dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 150);
    for (const QString& p : present)
        EXPECT_TRUE(exists(p));
}

} // namespace
} // namespace zandrel
