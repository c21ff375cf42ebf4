// The session ending the program: each of SIGTERM, SIGINT and SIGHUP reaches the main loop,
// named in the log; and the tray program, started as a user starts it and recording an area it
// was asked for through its menu, finishes the movie when SIGTERM arrives, as "Quit Zandrel" does.
#include "app/QuitOnSignals.h"

#include "base/SystemLog.h"
#include "proofs/PrivateTmp.h"
#include "recording/MovieReader.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <functional>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

TEST(QuitOnSignals, eachSignalReachesTheMainLoopNamedInTheLog)
{
    std::vector<QString> log;
    SystemLog::setSink([&](const QString& line) { log.push_back(line); });
    const auto restoreLog = qScopeGuard([] { SystemLog::setSink({}); });
    std::vector<int> received;
    {
        QuitOnSignals quit([&](int signal) { received.push_back(signal); });
        ASSERT_TRUE(quit.installed());
        std::size_t count = 0;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            ASSERT_EQ(::raise(signal), 0);
            // The handler only wrote to the pipe; the call comes on a later turn of the loop.
            EXPECT_EQ(received.size(), count) << "called inside the signal handler";
            ++count;
            ASSERT_TRUE(waitUntil([&] { return received.size() == count; }));
        }
    }
    EXPECT_EQ(received, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
    EXPECT_EQ(log,
              (std::vector<QString>{QStringLiteral("[Zandrel] Quitting on SIGTERM"),
                                    QStringLiteral("[Zandrel] Quitting on SIGINT"),
                                    QStringLiteral("[Zandrel] Quitting on SIGHUP")}));
    // Gone, it leaves the signals their default action.
    struct sigaction now {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The windows under `top` (itself included) whose _NET_WM_PID is `pid`.
std::vector<xcb_window_t> windowsOf(xcb_connection_t* c, xcb_window_t top, qint64 pid)
{
    static constexpr char kPid[] = "_NET_WM_PID";
    auto* interned = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kPid - 1, kPid), nullptr);
    const xcb_atom_t pidAtom = interned ? interned->atom : XCB_NONE;
    std::free(interned);
    std::vector<xcb_window_t> found;
    const std::function<void(xcb_window_t)> walk = [&](xcb_window_t w) {
        auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (prop && xcb_get_property_value_length(prop) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(prop)) == pid)
            found.push_back(w);
        std::free(prop);
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            return;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            walk(children[i]);
        std::free(tree);
    };
    walk(top);
    return found;
}

// A finished fragmented movie ends with its fragment index, whose last box ('mfro') says how
// long the index is; a movie cut off by a kill ends inside a fragment.
bool endsFinished(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16 || !f.seek(f.size() - 16))
        return false;
    return f.read(16).mid(4, 4) == QByteArray("mfro");
}

constexpr int kControl = 0xffe3, kShift = 0xffe1, kUp = 0xff52, kReturn = 0xff0d;

void type(std::initializer_list<int> keysyms)
{
    for (const int k : keysyms)
        fakeKey(k, true);
    for (auto k = std::rbegin(keysyms); k != std::rend(keysyms); ++k)
        fakeKey(*k, false);
}

TEST(TraySignalX11Test, SigtermDuringARecordingFinishesTheMovieAsQuitDoes)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "run under scripts/x-session";
    if (auto reason = PrivateTmp::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const auto closeConnection = qScopeGuard([c] { xcb_disconnect(c); });
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    static constexpr char kTray[] = "_NET_SYSTEM_TRAY_S0";
    auto* trayAtom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kTray - 1, kTray), nullptr);
    ASSERT_NE(trayAtom, nullptr);
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, trayAtom->atom), nullptr);
    std::free(trayAtom);
    ASSERT_NE(owner, nullptr);
    const xcb_window_t tray = owner->owner;
    std::free(owner);
    ASSERT_NE(tray, XCB_NONE) << "the session has a tray";

    PrivateTmp tmp;
    QProcess app;
    ASSERT_TRUE(tmp.start(app, QStringLiteral(ZANDREL_EXECUTABLE), {}, tmp.environment()));
    const auto stop = qScopeGuard([&] {
        if (app.state() == QProcess::NotRunning)
            return;
        app.kill();
        app.waitForFinished();
    });
    std::vector<xcb_window_t> icons;
    ASSERT_TRUE(waitUntil([&] { return !(icons = windowsOf(c, tray, app.processId())).empty(); }, 10000))
        << "the icon never docked";
    spin(300); // the launch's warm-up

    // The menu from the icon, All-In-One from its key, its last item (Record Screen), an area;
    // each step once the window before it holds the keyboard.
    const auto shownPopups = [&] {
        std::vector<xcb_window_t> shown;
        for (const xcb_window_t w : windowsOf(c, root, app.processId())) {
            auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            if (a && a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE)
                shown.push_back(w);
            std::free(a);
        }
        return shown;
    };
    const auto keyboardHeld = [&] {
        auto* r = xcb_grab_keyboard_reply(
            c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
        const bool held = r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
        if (r && r->status == XCB_GRAB_STATUS_SUCCESS)
            xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        std::free(r);
        xcb_flush(c);
        return held;
    };
    // The tray lays its icons out after docking one, so a click aimed before that may land beside
    // the icon: it is aimed once the icon shows, and aimed and made again, as a user would, while
    // no menu comes.
    const auto isViewable = [&](xcb_window_t w) {
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool shown = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
        return shown;
    };
    ASSERT_TRUE(waitUntil([&] { return isViewable(icons.front()); }, 60000)) << "the icon never showed";
    // Popups shown before the click (the launch's prepared windows) are not the menu.
    const std::vector<xcb_window_t> before = shownPopups();
    std::vector<xcb_window_t> menu;
    QElapsedTimer clicked;
    ASSERT_TRUE(waitUntil(
        [&] {
            menu = shownPopups();
            if (std::any_of(menu.begin(), menu.end(),
                            [&](xcb_window_t w) { return std::find(before.begin(), before.end(), w) == before.end(); }))
                return keyboardHeld();
            if (!clicked.isValid() || clicked.elapsed() > 3000) {
                fakeMotion(rootRect(icons.front()).center());
                fakeButton(1, true);
                fakeButton(1, false);
                clicked.start();
            }
            return false;
        },
        60000))
        << "no menu opened";
    // The key is sent again while no new menu shows: the menu may take the keyboard from a moment
    // when the probe above held it, and then the first press goes nowhere.
    QElapsedTimer sent;
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::vector<xcb_window_t> now = shownPopups();
            const bool opened = std::any_of(now.begin(), now.end(), [&](xcb_window_t w) {
                return std::find(menu.begin(), menu.end(), w) == menu.end();
            });
            if (opened)
                return keyboardHeld();
            if (!sent.isValid() || sent.elapsed() > 1000) {
                type({kControl, kShift, 's'});
                sent.start();
            }
            return false;
        },
        30000))
        << "no All-In-One menu";
    type({kUp});
    type({kReturn});
    // The area overlay covers the screen and holds the keyboard and the pointer.
    const QRect screen = rootRect(root);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const xcb_window_t w : shownPopups())
                if (rootRect(w) == screen)
                    return keyboardHeld();
            return false;
        },
        30000))
        << "no area overlay";
    fakeDrag(QPoint(200, 200), QPoint(600, 500));
    // The indicator: a window of the program's, 36 points high, once the stream runs.
    const auto indicator = [&] {
        for (const xcb_window_t w : windowsOf(c, root, app.processId())) {
            if (isViewable(w) && rootRect(w).height() == int(36 * screenScale()))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(indicator, 15000)) << "no recording started";
    spin(1500);

    ASSERT_EQ(::kill(pid_t(app.processId()), SIGTERM), 0);
    ASSERT_TRUE(app.waitForFinished(30000)) << "SIGTERM did not end the program";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    const QDir movies(tmp.hostPath(QStringLiteral("home/Videos/Zandrel")));
    const QStringList files = movies.entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(files.size(), 1) << "no movie in " << movies.path().toStdString();
    const QString path = movies.filePath(files[0]);
    EXPECT_TRUE(endsFinished(path)) << "the movie was left unfinished";
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok()) << movie.description().toStdString();
    ASSERT_NE(movie->first(MovieReader::Track::Kind::video), nullptr);
    EXPECT_GE(movie->durationSeconds, 1.0);
}

} // namespace
} // namespace zandrel
