// The tray program started as a user starts it, in the environments users start it from, and seen
// only from outside: a FIFO in place of its settings file holds up neither a capture nor its
// card, and the program answers its menu afterwards; a history write killed midway leaves
// nothing behind past the next start; a start from another environment (another runtime folder,
// none, another spelling of the display) finds the running program instead of docking a second
// icon and has it open its menu by the icon, also when several start at the same moment; and a
// second start through scripts/run says one thing.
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

    // The environment of a start from elsewhere: the same user's folders, but another runtime
    // folder (inside the program's /tmp), or none.
    QProcessEnvironment withRuntime(const QString& runtime) const
    {
        QProcessEnvironment env = m_tmp.environment();
        if (runtime.isEmpty()) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else {
            const QString host = m_tmp.hostPath(runtime);
            QDir().mkpath(host);
            QFile::setPermissions(host, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/tmp/") + runtime);
        }
        return env;
    }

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
    typeCtrlShift('3');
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

// A user's later start from another environment (after `su`, from cron or a launcher): another
// runtime folder, none at all, the display spelled otherwise. Each finds the program running,
// says so in one line, has it open its menu, and leaves its one icon.
TEST_F(TrayStartX11Test, AStartFromAnotherEnvironmentFindsTheRunningProgram)
{
    TrayProgram first(m_tmp);
    ASSERT_TRUE(first.start(m_tmp.environment()));
    ASSERT_TRUE(first.waitForIcon()) << "the icon never docked";

    QProcessEnvironment otherSpelling = withRuntime(QStringLiteral("elsewhere"));
    const QString display = otherSpelling.value(QStringLiteral("DISPLAY"));
    if (display.startsWith(QLatin1Char(':')))
        otherSpelling.insert(QStringLiteral("DISPLAY"), QStringLiteral("unix") + display + QStringLiteral(".0"));
    const struct {
        const char* name;
        QProcessEnvironment env;
    } starts[] = {
        {"another runtime folder", withRuntime(QStringLiteral("another"))},
        {"no runtime folder", withRuntime(QString())},
        {"another spelling of the display", otherSpelling},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.name);
        const std::vector<QRect> before = first.shownWindows();
        const ProcessRun later = m_tmp.run(QStringLiteral(ZANDREL_EXECUTABLE), {}, start.env, 30'000);
        ASSERT_TRUE(later.finished) << "the later start kept running";
        EXPECT_EQ(later.exitCode, 0);
        EXPECT_EQ(later.out, QStringLiteral("Zandrel is already running\n"));
        EXPECT_EQ(later.err, QString());
        // The first opens its menu: a new window of a menu's size. Escape closes it once it holds
        // the keyboard, which it takes a moment after it shows.
        const auto menuShown = [&] {
            for (const QRect& r : first.shownWindows())
                if (r.height() >= 200 && std::find(before.begin(), before.end(), r) == before.end())
                    return true;
            return false;
        };
        EXPECT_TRUE(waitUntil(menuShown, 30'000)) << "the running program did not open its menu";
        EXPECT_TRUE(waitUntil(
            [&] {
                if (!menuShown())
                    return true;
                typeEscape();
                spin(50);
                return false;
            },
            30'000));
    }
    EXPECT_EQ(first.icons().size(), 1u);
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

// A later start has the running program open its menu where a click on the icon opens it, by
// the icon, not wherever the pointer happens to rest.
TEST_F(TrayStartX11Test, ALaterStartOpensTheMenuByTheIconWhereAClickWould)
{
    TrayProgram first(m_tmp);
    ASSERT_TRUE(first.start(m_tmp.environment()));
    ASSERT_TRUE(first.waitForIcon()) << "the icon never docked";
    // New windows of a menu's size; not the area overlay the launch prepares, which may come
    // meanwhile, mapped but held off the screen: a menu never covers the whole screen.
    const QRect screen = rootRect(rootWindow());
    const auto menus = [&](const std::vector<QRect>& before) {
        std::vector<QRect> shown;
        for (const QRect& r : first.shownWindows())
            if (r.height() >= 200 && r != screen && std::find(before.begin(), before.end(), r) == before.end())
                shown.push_back(r);
        return shown;
    };
    // Escape closes a menu once it holds the keyboard, which it takes a moment after it shows.
    const auto closeMenus = [&](const std::vector<QRect>& before) {
        return waitUntil(
            [&] {
                if (menus(before).empty())
                    return true;
                typeEscape();
                spin(50);
                return false;
            },
            30'000);
    };
    const std::vector<QRect> before = first.shownWindows();
    const QRect clicked = first.openMenu();
    ASSERT_TRUE(clicked.isValid()) << "no menu opened";
    ASSERT_TRUE(closeMenus(before));

    const QPoint pointer = screen.center();
    fakeMotion(pointer);
    const ProcessRun later = m_tmp.run(QStringLiteral(ZANDREL_EXECUTABLE), {}, m_tmp.environment(), 30'000);
    ASSERT_TRUE(later.finished);
    ASSERT_TRUE(waitUntil([&] { return !menus(before).empty(); }, 30'000)) << "the running program opened no menu";
    const QRect opened = menus(before).front();
    EXPECT_FALSE(opened.contains(pointer)) << "opened at the pointer";
    // Where the click put it, give or take the icon's size (its centre, in the program's points).
    const int slack = rootRect(first.icons().front()).width();
    EXPECT_LE((opened.topLeft() - clicked.topLeft()).manhattanLength(), slack)
        << "clicked: " << clicked.x() << "," << clicked.y() << "; later start: " << opened.x() << "," << opened.y();
    EXPECT_EQ(opened.size(), clicked.size());
    EXPECT_TRUE(closeMenus(before));
}

// Starts at the same moment, each from an environment of its own: one docks, and every other
// says the program runs and ends.
TEST_F(TrayStartX11Test, StartsAtTheSameMomentGiveOneIcon)
{
    constexpr int kStarts = 4;
    std::vector<std::unique_ptr<TrayProgram>> apps;
    for (int i = 0; i < kStarts; ++i)
        apps.push_back(std::make_unique<TrayProgram>(m_tmp));
    for (int i = 0; i < kStarts; ++i)
        ASSERT_TRUE(apps[std::size_t(i)]->start(withRuntime(QStringLiteral("runtime-%1").arg(i))));
    ASSERT_TRUE(waitUntil(
        [&] {
            return std::all_of(apps.begin(), apps.end(), [](const auto& app) {
                return app->process().state() == QProcess::NotRunning || !app->icons().empty();
            });
        },
        60'000))
        << "a start neither ended nor docked its icon";
    int running = 0;
    for (auto& app : apps) {
        QProcess& p = app->process();
        if (p.state() == QProcess::Running) {
            ++running;
            EXPECT_EQ(app->icons().size(), 1u);
        } else {
            EXPECT_EQ(p.exitCode(), 0);
            EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()), QStringLiteral("Zandrel is already running\n"));
        }
    }
    EXPECT_EQ(running, 1);
}

// A second start through the run script, as a developer starts the program, says only that the
// program runs already: the script leaves the saying to the program.
TEST_F(TrayStartX11Test, ASecondStartThroughTheRunScriptSaysOneThing)
{
    // The script over this build, with a cmake that builds nothing: the program is built.
    const QString bin = m_tmp.hostPath(QStringLiteral("bin"));
    const QString build = m_tmp.hostPath(QStringLiteral("build"));
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(build + QStringLiteral("/src/app")));
    {
        QFile cmake(bin + QStringLiteral("/cmake"));
        ASSERT_TRUE(cmake.open(QIODevice::WriteOnly));
        cmake.write("#!/bin/sh\nexit 0\n");
        cmake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile cache(build + QStringLiteral("/CMakeCache.txt"));
        ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QFile::link(QStringLiteral(ZANDREL_EXECUTABLE), build + QStringLiteral("/src/app/zandrel")));
    QProcessEnvironment env = m_tmp.environment();
    env.insert(QStringLiteral("PATH"), QStringLiteral("/tmp/bin:") + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("ZANDREL_BUILD_DIR"), QStringLiteral("/tmp/build"));
    const QStringList script{QStringLiteral(ZANDREL_SOURCE_TREE "/scripts/run")};

    TrayProgram first(m_tmp);
    ASSERT_TRUE(first.start(env, script, QStringLiteral("/bin/bash")));
    ASSERT_TRUE(first.waitForIcon()) << "the icon never docked: "
                                     << first.process().readAllStandardError().toStdString();
    const ProcessRun second = m_tmp.run(QStringLiteral("/bin/bash"), script, env, 30'000);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out + second.err, QStringLiteral("Zandrel is already running\n"));
    waitUntil([&] { return !first.shownWindows().empty(); }, 10'000);
    typeEscape();
}

} // namespace
} // namespace zandrel
