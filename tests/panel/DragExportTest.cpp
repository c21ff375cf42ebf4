// The drag-out files: the private folder they go to (and when there is none), their names in one
// second, the clean-up of old ones, and the gate of the drag hint.
#include "panel/card/DragExport.h"
#include "PanelTestSupport.h"
#include "base/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zandrel;

namespace {

void touch(const QString& path, const QDateTime& modified)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const timespec times[2] = {{modified.toSecsSinceEpoch(), 0}, {modified.toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(DragExport, PrivateFolderIsRefusedWhenItIsALinkOrOpenToOthers)
{
    QTemporaryDir base;
    const QString expected = base.path() + QStringLiteral("/zandrel-%1").arg(::geteuid());
    EXPECT_EQ(privateFolderUnder(base.path()), expected);
    EXPECT_EQ(QFileInfo(expected).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());

    QTemporaryDir linked;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), linked.path() + QStringLiteral("/zandrel-%1").arg(::geteuid())));
    EXPECT_EQ(privateFolderUnder(linked.path()), std::nullopt);

    QTemporaryDir open;
    const QString loose = open.path() + QStringLiteral("/zandrel-%1").arg(::geteuid());
    ASSERT_EQ(::mkdir(QFile::encodeName(loose).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(loose).constData(), 0755), 0);
    EXPECT_EQ(privateFolderUnder(open.path()), std::nullopt);
    EXPECT_EQ(privateFolderUnder(QStringLiteral("relative/path")), std::nullopt);
}

TEST(DragExport, NamesOfOneSecondCountOnAndEachIsReservedAtOnce)
{
    QTemporaryDir folder;
    const QDateTime now = QDateTime::currentDateTime();
    const QString date = DragExport::dateText(now);
    EXPECT_EQ(date, now.toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")));
    touch(folder.path() + QStringLiteral("/Zandrel ") + date + QStringLiteral(".png"), now);
    touch(folder.path() + QStringLiteral("/Zandrel ") + date + QStringLiteral(" 2.png"), now);

    const std::optional<QString> third = DragExport::prepareDragExportURL(folder.path(), now);
    ASSERT_TRUE(third);
    EXPECT_EQ(QFileInfo(*third).fileName(), QStringLiteral("Zandrel ") + date + QStringLiteral(" 3.png"));
    // The name is taken the moment it is chosen, privately, so the next card gets " 4".
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(*third).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(QFileInfo(*DragExport::prepareDragExportURL(folder.path(), now)).fileName(),
              QStringLiteral("Zandrel ") + date + QStringLiteral(" 4.png"));

    ASSERT_TRUE(DragExport::writeFile(*third, "png bytes"));
    QFile written(*third);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("png bytes"));
}

TEST(DragExport, CleanUpRemovesEverythingOlderThanAnHourButSparesListedCards)
{
    QTemporaryDir folder;
    QTemporaryDir outside;
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime old = now.addSecs(-61 * 60);
    const QString young = folder.path() + QStringLiteral("/young.png");
    const QString oldFile = folder.path() + QStringLiteral("/old.png");
    const QString listed = folder.path() + QStringLiteral("/listed.png");
    const QString hidden = folder.path() + QStringLiteral("/.leftover.XXXXXX");
    touch(young, now.addSecs(-59 * 60));
    touch(oldFile, old);
    touch(listed, now.addSecs(-3 * 3600));
    touch(hidden, now.addSecs(-2 * 3600));
    DragExport::retainFile(listed);

    // Old folders go with all they hold, young ones stay; links are removed as themselves and
    // what they point at, outside the folder, is never touched.
    const QString kept = outside.path() + QStringLiteral("/kept.png");
    touch(kept, old);
    const QString oldTree = folder.path() + QStringLiteral("/old folder");
    const QString youngTree = folder.path() + QStringLiteral("/young folder");
    ASSERT_TRUE(QDir().mkpath(oldTree + QStringLiteral("/deeper")));
    ASSERT_TRUE(QDir().mkpath(youngTree));
    touch(oldTree + QStringLiteral("/deeper/inner.png"), old);
    ASSERT_TRUE(QFile::link(outside.path(), oldTree + QStringLiteral("/deeper/out")));
    ASSERT_TRUE(QFile::link(outside.path(), oldTree + QStringLiteral("/out")));
    const QString topLink = folder.path() + QStringLiteral("/out");
    ASSERT_TRUE(QFile::link(outside.path(), topLink));
    for (const QString& path : {oldTree + QStringLiteral("/deeper"), oldTree, topLink}) {
        const timespec times[2] = {{old.toSecsSinceEpoch(), 0}, {old.toSecsSinceEpoch(), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

    DragExport::cleanStaleDragExports(folder.path(), now);
    DragExport::releaseFile(listed);
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_FALSE(QFileInfo::exists(oldFile));
    EXPECT_TRUE(QFileInfo::exists(listed));
    EXPECT_FALSE(QFileInfo::exists(hidden));
    EXPECT_FALSE(QFileInfo::exists(oldTree));
    EXPECT_TRUE(QFileInfo::exists(youngTree));
    EXPECT_FALSE(QFileInfo(topLink).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(outside.path()));

    // Once its card is gone, the old file goes with the next clean-up.
    DragExport::cleanStaleDragExports(folder.path(), now);
    EXPECT_FALSE(QFileInfo::exists(listed));
}

TEST(DragExport, AFileGoesWithItsCardUnlessADragHandedItOut)
{
    QTemporaryDir folder;
    const auto reserved = [&](const char* name) {
        const QString path = folder.path() + QLatin1Char('/') + QLatin1String(name);
        touch(path, QDateTime::currentDateTime());
        return path;
    };
    const auto write = [](const QString& path) { return [path] { return DragExport::writeFile(path, "png bytes"); }; };

    // Written, then the card goes: the file goes.
    const QString plain = reserved("plain.png");
    DragExport::FileClaim a(plain);
    EXPECT_TRUE(a.write(write(plain)));
    a.release();
    EXPECT_FALSE(QFileInfo::exists(plain));

    // The card goes before its write begins: nothing is written, the reserved file goes.
    const QString early = reserved("early.png");
    DragExport::FileClaim b(early);
    b.release();
    EXPECT_FALSE(b.write(write(early)));
    EXPECT_FALSE(QFileInfo::exists(early));

    // The card goes while its file is being written: the write removes what it wrote.
    const QString during = reserved("during.png");
    DragExport::FileClaim c(during);
    EXPECT_TRUE(c.write([&] {
        c.release();
        EXPECT_TRUE(QFileInfo::exists(during)) << "removed under the write";
        return DragExport::writeFile(during, "png bytes");
    }));
    EXPECT_FALSE(QFileInfo::exists(during));

    // Handed to a drag: another program may read it later, so it stays for the clean-up.
    const QString dragged = reserved("dragged.png");
    DragExport::FileClaim d(dragged);
    EXPECT_TRUE(d.write(write(dragged)));
    d.handedOut();
    d.release();
    EXPECT_TRUE(QFileInfo::exists(dragged));
}

TEST(DragExport, HintShowsUntilThreeDragsOrTwentyFiveExposures)
{
    struct Case {
        int completed;
        int exposures;
        bool shows;
    };
    const Case cases[] = {{0, 0, true}, {2, 24, true}, {3, 0, false}, {2, 25, false}, {0, 100, false}};
    for (const Case& c : cases)
        EXPECT_EQ(DragExport::shouldShowDragHint(c.completed, c.exposures), c.shows)
            << c.completed << " / " << c.exposures;
}

} // namespace
