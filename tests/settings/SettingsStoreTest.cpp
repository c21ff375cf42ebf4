// The settings store over a real INI file: what each stored text loads as, what an assignment
// leaves in the file, and that loading leaves the file alone.
#include "settings/SettingsStore.h"

#include "base/SystemLog.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>

using namespace zandrel;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    // Only builds the path; neither the folder nor the file need exist.
    QString path() const { return m_dir.filePath(QStringLiteral("Zandrel/Zandrel.conf")); }

    // Writes the body under a [General] heading, creating the folder first; WriteOnly truncates,
    // so each loop case starts from its own lines alone. A failed ASSERT here returns only from
    // this helper, not from the test.
    void writeFile(const QByteArray& body)
    {
        QDir().mkpath(m_dir.filePath(QStringLiteral("Zandrel")));
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\n" + body);
    }

    // Returns empty bytes when the file is missing or unreadable, so contains() checks then fail
    // instead of erroring.
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
};

} // namespace

// A store over a missing file must hold every default and must not create the file. The spin gives
// any deferred write a turn before existence is checked.
TEST_F(SettingsStoreTest, WithNothingStoredHoldsTheDefaultsAndWritesNothing)
{
    SettingsStore store(path());
    EXPECT_EQ(store.saveFormat(), ImageFormat::png);
    EXPECT_EQ(store.jpegQuality(), 0.85);
    EXPECT_EQ(store.postCaptureAction(), PostCaptureAction::openEditor);
    EXPECT_EQ(store.panelAutoClose(), PanelAutoClose::fifteenSeconds);
    EXPECT_TRUE(store.showCursor());
    EXPECT_TRUE(store.captureSystemAudio());
    EXPECT_EQ(store.historyRetentionDays(), 30);
    test::spin();
    EXPECT_FALSE(QFile::exists(path()));
}

// An enumeration loads only when the stored text equals its display string exactly, in case and
// without surrounding blanks; any other text gives that setting's default. Lowercase "jpeg", for
// instance, loads png, and "60 seconds" loads fifteenSeconds. Settings missing from a row also
// load their defaults: the last row sets only panelAutoClose, so saveFormat stays png.
TEST_F(SettingsStoreTest, EnumerationsLoadOnlyFromTheirExactRawString)
{
    struct Case {
        QByteArray line;
        ImageFormat format;
        PostCaptureAction action;
        PanelAutoClose autoClose;
    };
    // Quotes keep the blanks that INI would otherwise trim.
    const Case cases[] = {
        {"saveFormat=JPEG\npostCaptureAction=Save to File\npanelAutoClose=Never", ImageFormat::jpeg,
         PostCaptureAction::saveToFile, PanelAutoClose::never},
        {"saveFormat=PNG\npostCaptureAction=Copy to Clipboard\npanelAutoClose=1 minute", ImageFormat::png,
         PostCaptureAction::copyToClipboard, PanelAutoClose::oneMinute},
        {"saveFormat=jpeg\npostCaptureAction=save to file\npanelAutoClose=never", ImageFormat::png,
         PostCaptureAction::openEditor, PanelAutoClose::fifteenSeconds},
        {"saveFormat=\" JPEG\"\npostCaptureAction=\"Save to File \"\npanelAutoClose=60 seconds", ImageFormat::png,
         PostCaptureAction::openEditor, PanelAutoClose::fifteenSeconds},
        {"saveFormat=\"JPEG \"\npostCaptureAction=fiveSeconds\npanelAutoClose=5", ImageFormat::png,
         PostCaptureAction::openEditor, PanelAutoClose::fifteenSeconds},
        // An unquoted comma makes INI read a list: no string at all.
        {"saveFormat=JPEG, PNG\npanelAutoClose=5 seconds, 10 seconds", ImageFormat::png, PostCaptureAction::openEditor,
         PanelAutoClose::fifteenSeconds},
        {"panelAutoClose=5 seconds", ImageFormat::png, PostCaptureAction::openEditor, PanelAutoClose::fiveSeconds},
    };
    // Each case rewrites the file and builds a new store, so no value carries over from the case
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        writeFile(c.line);
        SettingsStore store(path());
        EXPECT_EQ(store.saveFormat(), c.format);
        EXPECT_EQ(store.postCaptureAction(), c.action);
        EXPECT_EQ(store.panelAutoClose(), c.autoClose);
    }
}

TEST_F(SettingsStoreTest, NumbersAndBooleansParseStrictlyAndAreNeverClamped)
{
    struct Case {
        QByteArray line;
        double quality;
        bool showCursor;
        std::int64_t retention;
    };
    const Case cases[] = {
        {"jpegQuality=0.35\nshowCursor=false\nhistoryRetentionDays=7", 0.35, false, 7},
        {"jpegQuality=5.0\nshowCursor=true\nhistoryRetentionDays=1000", 5.0, true, 1000},
        {"jpegQuality=1\nhistoryRetentionDays=0", 1.0, true, 0},
        {"jpegQuality=-0.5\nhistoryRetentionDays=-3", -0.5, true, -3},
        {"jpegQuality=nan\nshowCursor=yes\nhistoryRetentionDays=30.5", 0.85, true, 30},
        {"jpegQuality=inf\nshowCursor=no\nhistoryRetentionDays=1e3", 0.85, true, 30},
        {"jpegQuality=\"0,5\"\nshowCursor=0\nhistoryRetentionDays=99999999999999999999", 0.85, true, 30},
        {"jpegQuality=\" 0.5\"\nshowCursor=FALSE\nhistoryRetentionDays=\" 7\"", 0.85, true, 30},
        {"jpegQuality=0.5x\nshowCursor=\nhistoryRetentionDays=seven", 0.85, true, 30},
        {"jpegQuality=0x1p-1\nhistoryRetentionDays=+7", 0.85, true, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        writeFile(c.line);
        SettingsStore store(path());
        // The comparison is exact: the parsed text must give the same double as the literal.
        EXPECT_EQ(store.jpegQuality(), c.quality);
        EXPECT_EQ(store.showCursor(), c.showCursor);
        EXPECT_EQ(store.historyRetentionDays(), c.retention);
        // captureSystemAudio is never written in these rows, so it must stay at its default
        // whatever else fails to parse.
        EXPECT_TRUE(store.captureSystemAudio());
    }
}

// Loading never rewrites the file. Assigning one setting writes that key and carries the unusable
// raw values over untouched; only assigning saveFormat replaces its "jpeg".
TEST_F(SettingsStoreTest, LoadingLeavesUnusableValuesInTheFileUntilThatSettingIsAssigned)
{
    const QByteArray original = "jpegQuality=nan\nsaveFormat=jpeg\nshowCursor=yes\n";
    writeFile(original);
    SettingsStore store(path());
    test::spin();
    // Byte for byte, the file must be exactly what was written.
    EXPECT_EQ(fileBytes(), "[General]\n" + original);

    // No spin follows, so the write must already have landed when set returns.
    store.panelAutoClose.set(PanelAutoClose::never);
    const QByteArray after = fileBytes();
    EXPECT_TRUE(after.contains("jpegQuality=nan")) << after.toStdString();
    EXPECT_TRUE(after.contains("saveFormat=jpeg")) << after.toStdString();
    EXPECT_TRUE(after.contains("showCursor=yes")) << after.toStdString();
    EXPECT_TRUE(after.contains("panelAutoClose=Never")) << after.toStdString();

    store.saveFormat.set(ImageFormat::png);
    EXPECT_TRUE(fileBytes().contains("saveFormat=PNG"));
}

// set writes before it returns, and every assignment notifies both the store-wide and the
// per-setting subscribers, even one that repeats the current value.
TEST_F(SettingsStoreTest, EveryAssignmentWritesAtOnceAndNotifiesEvenOfTheSameValue)
{
    SettingsStore store(path());
    QObject context;
    int changes = 0;
    std::vector<ImageFormat> formats;
    Subscription all = store.changes.subscribe(&context, [&] { ++changes; });
    Subscription one = store.saveFormat.subscribe(&context, [&](const ImageFormat& f) { formats.push_back(f); });
    // formats is cleared after one turn so that only the assignments below are counted. changes is
    // not reset, so its final count of 3 also shows that subscribing alone adds nothing to it.
    test::spin();
    formats.clear();

    store.saveFormat.set(ImageFormat::png); // the default, assigned again
    EXPECT_TRUE(fileBytes().contains("saveFormat=PNG")) << "written before the next turn";
    store.saveFormat.set(ImageFormat::jpeg);
    EXPECT_TRUE(fileBytes().contains("saveFormat=JPEG"));
    store.saveFormat.set(ImageFormat::jpeg);
    // One turn is spun before counting, in case notifications are delivered after set returns.
    test::spin();
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(formats, (std::vector<ImageFormat>{ImageFormat::png, ImageFormat::jpeg, ImageFormat::jpeg}));
}

// The first store is destroyed before the bytes are read and the file is reopened, so the
// read-back depends only on what reached the file.
TEST_F(SettingsStoreTest, AssignedValuesReadBackInANewStore)
{
    {
        SettingsStore store(path());
        store.saveFormat.set(ImageFormat::jpeg);
        store.jpegQuality.set(0.1 + 0.2); // not a short decimal: must still come back exactly
        store.postCaptureAction.set(PostCaptureAction::copyToClipboard);
        store.panelAutoClose.set(PanelAutoClose::thirtySeconds);
        store.showCursor.set(false);
        store.captureSystemAudio.set(false);
        store.historyRetentionDays.set(365);
    }
    const QByteArray bytes = fileBytes();
    // The trailing newline pins the whole value, so a longer text would not match.
    EXPECT_TRUE(bytes.contains("postCaptureAction=Copy to Clipboard\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("panelAutoClose=30 seconds\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("showCursor=false\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("historyRetentionDays=365\n")) << bytes.toStdString();

    SettingsStore again(path());
    EXPECT_EQ(again.saveFormat(), ImageFormat::jpeg);
    // Exact equality needs the double to be written with enough digits to round-trip.
    EXPECT_EQ(again.jpegQuality(), 0.1 + 0.2);
    EXPECT_EQ(again.postCaptureAction(), PostCaptureAction::copyToClipboard);
    EXPECT_EQ(again.panelAutoClose(), PanelAutoClose::thirtySeconds);
    EXPECT_FALSE(again.showCursor());
    EXPECT_FALSE(again.captureSystemAudio());
    EXPECT_EQ(again.historyRetentionDays(), 365);
}

TEST_F(SettingsStoreTest, AnUnwritableFileIsLoggedAndTheValueStillHeld)
{
    // A plain file where the folder should be: no one, root included, can create the file.
    QFile blocker(m_dir.filePath(QStringLiteral("Zandrel")));
    // Opening for writing creates an empty plain file at the folder's path; closing it leaves
    // nothing open.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QStringList lines;
    SystemLog::setSink([&](const QString& l) { lines << l; });
    SettingsStore store(path());
    store.saveFormat.set(ImageFormat::jpeg);
    // The sink is reset before any assertion can return early, so it never outlives the local list
    // it appends to.
    SystemLog::setSink({});
    EXPECT_EQ(store.saveFormat(), ImageFormat::jpeg);
    // One failed assignment gives exactly one log line.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("[Zandrel] Settings could not be saved"))) << lines[0].toStdString();
}

// A change that cannot be saved is told once, not at every click of a control, and told again
// when saving fails anew after it had worked.
TEST_F(SettingsStoreTest, AChangeThatCannotBeSavedIsToldOnceUntilASaveWorksAgain)
{
    const QString folder = m_dir.filePath(QStringLiteral("Zandrel"));
    const auto block = [&] {
        QFile blocker(folder); // a plain file where the folder should be
        // Only the lambda returns on failure; the blocker file is closed when the lambda ends.
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    };
    block();
    // The sink swallows the log lines, so this test sees only the saveFailed signal.
    SystemLog::setSink([](const QString&) {});
    SettingsStore store(path());
    QStringList told;
    QObject::connect(&store, &SettingsStore::saveFailed,
                     [&](const QString& file, const QString& why) { told << file + QStringLiteral(": ") + why; });
    store.saveFormat.set(ImageFormat::jpeg);
    store.showCursor.set(false);
    // Two failing assignments in a row give a single signal, carrying the path and "not writable".
    EXPECT_EQ(told, QStringList{path() + QStringLiteral(": not writable")});

    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    store.showCursor.set(true);
    EXPECT_EQ(told.size(), 1) << "that save worked";
    // The jpeg assigned while saving failed is in the file now, so a save that works writes every
    // held value, not only the one just assigned.
    EXPECT_EQ(SettingsStore(path()).saveFormat(), ImageFormat::jpeg);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    block();
    // After a save has worked, a new failure is signalled again.
    store.showCursor.set(false);
    SystemLog::setSink({});
    EXPECT_EQ(told.size(), 2);
}

// A file edited elsewhere with a byte-order mark and CRLF lines loads, and a write that lands
// logs nothing: QSettings' error from reading it must not be taken for one of writing.
TEST_F(SettingsStoreTest, AWriteAfterLoadingAFileWithAByteOrderMarkLogsNothing)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("Zandrel")));
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file starts with the UTF-8 byte-order mark and uses CRLF line ends.
        f.write("\xEF\xBB\xBF[General]\r\nsaveFormat=JPEG\r\npanelAutoClose=Never\r\n");
    }
    QStringList lines;
    SystemLog::setSink([&](const QString& l) { lines << l; });
    SettingsStore store(path());
    EXPECT_EQ(store.saveFormat(), ImageFormat::jpeg);
    store.showCursor.set(false);
    store.jpegQuality.set(0.5);
    SystemLog::setSink({});
    EXPECT_TRUE(lines.isEmpty()) << lines.join(QLatin1Char('\n')).toStdString();
    SettingsStore again(path());
    EXPECT_FALSE(again.showCursor());
    EXPECT_EQ(again.jpegQuality(), 0.5);
    // The setting read from the original file survives the rewrite.
    EXPECT_EQ(again.panelAutoClose(), PanelAutoClose::never);
}

// A FIFO (or any other non-regular file) in the file's place is never opened: the store starts
// at once with the defaults, and a write says it could not save instead of waiting for a writer.
TEST_F(SettingsStoreTest, AFifoInPlaceOfTheFileIsNeverOpened)
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("Zandrel")));
    // Creates a FIFO at the file's path, readable and writable by the owner only.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    QStringList lines;
    SystemLog::setSink([&](const QString& l) { lines << l; });
    SettingsStore store(path());
    EXPECT_EQ(store.saveFormat(), ImageFormat::png);
    store.saveFormat.set(ImageFormat::jpeg);
    SystemLog::setSink({});
    EXPECT_EQ(store.saveFormat(), ImageFormat::jpeg);
    // One line is logged before the save failure, so the store also speaks up about the path
    // without ever opening it.
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("[Zandrel] Settings could not be saved"))) << lines[1].toStdString();
    struct stat st {};
    // lstat examines the path itself, confirming the FIFO was neither replaced nor removed.
    ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it was";
}
