// The tray program started as a user starts it, and seen only from outside: a FIFO in place of
// its settings file holds up neither a capture nor its card, and the program answers its menu
// afterwards; a history write killed midway leaves nothing behind past the next start.
#include "TrayProgram.h"

#include "proofs/PrivateTmp.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Texts in failure messages as text rather than as UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

constexpr int kControl = 0xffe3, kShift = 0xffe1;

class TrayStartX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "run under scripts/x-session";
        if (auto reason = PrivateTmp::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        if (!trayWindow())
            GTEST_SKIP() << "the session has no tray";
    }

    // The program's folders as the test sees them.
    QString settingsFile() const { return m_tmp.hostPath(QStringLiteral("home/.config/Zandrel/Zandrel.conf")); }
    QString historyFolder() const { return m_tmp.hostPath(QStringLiteral("home/.local/share/Zandrel/History")); }

    PrivateTmp m_tmp;
};

// The card's window: 276 by 194 points, at scale 1 or 2.
bool isCard(const QRect& r) { return r.size() == QSize(276, 194) || r.size() == QSize(552, 388); }

TEST_F(TrayStartX11Test, AFifoAsTheSettingsFileHoldsUpNeitherACaptureNorItsCard)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsFile()).constData(), 0600), 0);
    TrayProgram app(m_tmp);
    ASSERT_TRUE(app.start(m_tmp.environment()));
    ASSERT_TRUE(app.waitForIcon()) << "the icon never docked";

    // "Capture Fullscreen" by its key in the open menu; the default action shows the card.
    ASSERT_TRUE(app.openMenu().isValid()) << "no menu opened";
    fakeKey(kControl, true);
    fakeKey(kShift, true);
    fakeKey('3', true);
    fakeKey('3', false);
    fakeKey(kShift, false);
    fakeKey(kControl, false);
    const auto cardShown = [&] {
        const std::vector<QRect> shown = app.shownWindows();
        return std::any_of(shown.begin(), shown.end(), isCard);
    };
    ASSERT_TRUE(waitUntil(cardShown, 60'000))
        << "no card after the capture; captures kept: " << QDir(historyFolder()).entryList(QDir::Files).size();
    // Still alive: a click on the icon opens the menu again.
    EXPECT_TRUE(app.openMenu().isValid()) << "the program no longer answers its menu";
    typeEscape();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(settingsFile()).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

// What a history save killed midway leaves (the hidden temporary it writes the PNG into) is
// removed when the program starts next; nothing else in the folder is touched: another program's
// files, names this program never gives, a link, and a temporary whose write still runs (locked).
TEST_F(TrayStartX11Test, AHistoryWriteKilledMidwayLeavesNothingPastTheNextStart)
{
    const QDir history(historyFolder());
    ASSERT_TRUE(history.mkpath(QStringLiteral(".")));
    const auto plant = [&](const QString& name, qint64 size) {
        QFile f(history.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << name.toStdString();
        f.write(QByteArray(size, 'x'));
    };
    const QString stale = QStringLiteral(".Zandrel 0123456789abcdef.tmp");
    plant(stale, 6 * 1024 * 1024);
    const QStringList kept{QStringLiteral(".Zandrel 0123.tmp"), QStringLiteral(".other 0123456789abcdef.tmp"),
                           QStringLiteral("Zandrel 0123456789abcdef.tmp"),
                           QStringLiteral("capture_1700000000_0F8C1A52-3D5B-4B43-9C2F-3A4C1B2D9E01.png")};
    for (const QString& name : kept)
        plant(name, 100);
    const QString locked = QStringLiteral(".Zandrel 1111111111111111.tmp");
    plant(locked, 100);
    const int lockFd = ::open(QFile::encodeName(history.filePath(locked)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lockFd, 0);
    const auto unlock = qScopeGuard([lockFd] { ::close(lockFd); });
    ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
    const QString link = QStringLiteral(".Zandrel 2222222222222222.tmp");
    ASSERT_TRUE(QFile::link(history.filePath(kept.last()), history.filePath(link)));

    TrayProgram app(m_tmp);
    ASSERT_TRUE(app.start(m_tmp.environment()));
    ASSERT_TRUE(app.waitForIcon()) << "the icon never docked";
    EXPECT_FALSE(QFileInfo::exists(history.filePath(stale))) << "the killed save's temporary is still there";
    for (const QString& name : kept + QStringList{locked})
        EXPECT_TRUE(QFileInfo::exists(history.filePath(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo(history.filePath(link)).isSymLink());
}

} // namespace
} // namespace zandrel
