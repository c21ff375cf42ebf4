// The tray application on a real X server with jwm's tray, driven with XTest like a user: the
// icon docks and both clicks open the menu; "Capture Fullscreen" puts a capture without a pixel
// of the menu on the clipboard, read by another process; a PNG another process put on the
// clipboard opens in an editor with Ctrl+Shift+V in the open menu and pins; an icon started
// before any tray docks once one appears; and a mode process neither docks an icon nor grabs a key.
#include "app/AppDelegate.h"
#include "app/QuickSave.h"
#include "app/StatusBarController.h"

#include "capture/ScreenCaptureManager.h"
#include "editor/EditorWindowController.h"
#include "editor/pin/PinManager.h"
#include "panel/CaptureHistory.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11ScreenSource.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "proofs/PrivateTmp.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <functional>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

constexpr int kControl = 0xffe3, kShift = 0xffe1;

class TrayX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display with a tray (run under scripts/x-session)";
        auto opened = platform::x11::X11ScreenSource::open();
        ASSERT_TRUE(opened.ok());
        m_source = std::move(opened.value());
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("Zandrel.conf")));
        m_store->postCaptureAction.set(PostCaptureAction::copyToClipboard);
        m_history = std::make_unique<CaptureHistory>(m_dir.filePath(QStringLiteral("History")));
        m_delegate = std::make_unique<AppDelegate>(
            AppDelegate::Platform{*m_source, m_access, nullptr, &m_hints},
            AppDelegate::Services{*m_store,
                                  std::make_unique<QuickSave>(*m_store, m_dir.filePath(QStringLiteral("Pictures")),
                                                              &QDateTime::currentDateTimeUtc, [] {}),
                                  PinManager::shared(), m_history.get()});
        m_delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(waitUntil([&] { return iconRect().isValid(); }, 5000)) << "the icon never docked";
        spin(100);
    }

    void TearDown() override
    {
        if (QMenu* menu = controller() ? controller()->openMenu() : nullptr)
            menu->close();
        m_delegate.reset();
        spin(50);
    }

    StatusBarController* controller() const { return m_delegate ? m_delegate->statusBarController() : nullptr; }

    // The docked icon in root pixels; invalid until docked.
    QRect iconRect() const
    {
        const QRect r = m_delegate->statusItem()->geometry();
        if (r.isEmpty())
            return {};
        const double s = screenScale();
        return QRect(QPoint(int(r.x() * s), int(r.y() * s)), QSize(int(r.width() * s), int(r.height() * s)));
    }

    void click(QPoint rootPx, int button = 1)
    {
        fakeMotion(rootPx);
        spin(30);
        fakeButton(button, true);
        spin(30);
        fakeButton(button, false);
    }

    QMenu* shownMenu() const
    {
        QMenu* menu = controller()->openMenu();
        return menu && menu->isVisible() ? menu : nullptr;
    }

    QMenu* openMenu(int button = 1)
    {
        // A second press on the icon within the double-click interval is a double click, which
        // opens nothing; a user opening the menu again has long passed it.
        const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50;
        if (m_lastIconClick.isValid() && m_lastIconClick.elapsed() < interval)
            spin(int(interval - m_lastIconClick.elapsed()));
        click(iconRect().center(), button);
        m_lastIconClick.start();
        waitUntil([&] { return shownMenu() != nullptr; }, 3000);
        spin(150); // mapped and grabbing
        return shownMenu();
    }

    // The item's centre in root pixels.
    static QPoint itemCentre(QMenu& menu, const QString& title)
    {
        for (QAction* a : menu.actions()) {
            if (a->text() == title) {
                const QPoint global = menu.mapToGlobal(menu.actionGeometry(a).center());
                const double s = screenScale();
                return QPoint(int(global.x() * s), int(global.y() * s));
            }
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        return {};
    }

    QTemporaryDir m_dir;
    QElapsedTimer m_lastIconClick;
    std::unique_ptr<platform::x11::X11ScreenSource> m_source;
    platform::x11::X11CaptureAccess m_access;
    platform::x11::X11WindowManagerHints m_hints;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<CaptureHistory> m_history;
    std::unique_ptr<AppDelegate> m_delegate;
};

// Runs a program to its end while this process's event loop keeps turning, so that it can
// answer the program's requests for the clipboard this process owns.
QByteArray runTurning(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(5000))
        return {};
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10000);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    return process.readAllStandardOutput();
}

} // namespace

TEST_F(TrayX11Test, TheIconDocksAndALeftOrARightClickOpensTheMenu)
{
    for (int button : {1, 3}) {
        SCOPED_TRACE(button);
        QMenu* menu = openMenu(button);
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->title(), QStringLiteral("Zandrel"));
        if (button == 1) {
            // What the user sees, kept for people to look at.
            const QRect r = menu->geometry();
            const double s = screenScale();
            rawGrab(QRect(int(r.x() * s), int(r.y() * s), int(r.width() * s), int(r.height() * s)))
                .save(artifactDir() + QStringLiteral("/tray-menu.png"));
        }
        fakeKey(0xff1b, true); // Escape
        fakeKey(0xff1b, false);
        ASSERT_TRUE(waitUntil([&] { return shownMenu() == nullptr; }, 2000));
    }
    click(iconRect().center(), 2);
    spin(300);
    EXPECT_EQ(shownMenu(), nullptr) << "a middle click opens nothing";
}

TEST_F(TrayX11Test, CaptureFullscreenPutsACaptureWithoutTheMenuOnTheClipboard)
{
    // A solid backdrop over everything but the tray's panel, where the menu will open.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QColor fill(30, 140, 200);
    GridWindow backdrop(fill, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(backdrop.showAndWait(QRect(screen.topLeft(), QSize(screen.width(), screen.height() - 40))));
    spin(100);

    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    const double s = screenScale();
    const QRect menuPx(int(menu->x() * s), int(menu->y() * s), int(menu->width() * s), int(menu->height() * s));
    const QRect backdropPx = rootRect(backdrop.xid());
    const QRect checked = menuPx.intersected(backdropPx);
    ASSERT_GT(checked.width() * checked.height(), 20000) << "the menu must lie over the backdrop";

    click(itemCentre(*menu, QStringLiteral("Capture Fullscreen")));
    ASSERT_TRUE(waitUntil([&] { return m_delegate->captureManager()->capturedImage() != nullptr; }, 5000));
    const PointerImage pointer = rawPointer();

    const QImage pasted = QImage::fromData(
        runTurning(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "image/png", "-o"}), "png");
    ASSERT_FALSE(pasted.isNull()) << "another process reads the capture as PNG";
    EXPECT_EQ(pasted.size(), m_delegate->captureManager()->capturedImage()->size());
    int pointerPixels = 0;
    EXPECT_EQ(
        mismatches(
            pasted.copy(checked), checked.topLeft(), [&](int, int) { return fill.rgb(); }, &pointer, &pointerPixels),
        0)
        << "where the menu was, the capture shows what lay beneath it";
    EXPECT_EQ(m_history->list().size(), 1) << "the capture went into the history first";

    // The same from the item's key equivalent, a shifted digit, while the menu is open.
    const ImageRef first = m_delegate->captureManager()->capturedImage();
    ASSERT_NE(openMenu(), nullptr);
    fakeKey(kControl, true);
    fakeKey(kShift, true);
    fakeKey('3', true);
    fakeKey('3', false);
    fakeKey(kShift, false);
    fakeKey(kControl, false);
    EXPECT_TRUE(waitUntil([&] { return m_delegate->captureManager()->capturedImage() != first; }, 5000));
}

TEST_F(TrayX11Test, APngFromAnotherProcessOpensInAnEditorWithTheMenusKeyAndPins)
{
    QImage png(120, 80, QImage::Format_RGB32);
    png.fill(QColor(20, 180, 60));
    png.setPixel(10, 10, qRgb(250, 0, 0));
    const QString file = m_dir.filePath(QStringLiteral("clip.png"));
    ASSERT_TRUE(png.save(file));
    QProcess owner; // serves the clipboard in the foreground until another client takes it
    owner.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file});
    ASSERT_TRUE(owner.waitForStarted(5000));
    ASSERT_TRUE(waitUntil(
        [] {
            const QMimeData* data = QGuiApplication::clipboard()->mimeData();
            return data && data->hasFormat(QStringLiteral("image/png"));
        },
        3000));

    ASSERT_NE(openMenu(), nullptr);
    fakeKey(kControl, true);
    fakeKey(kShift, true);
    fakeKey('v', true);
    fakeKey('v', false);
    fakeKey(kShift, false);
    fakeKey(kControl, false);
    ASSERT_TRUE(waitUntil([&] { return controller()->editorWindows().size() == 1; }, 5000));
    EXPECT_EQ(shownMenu(), nullptr) << "the key closed the menu";
    std::shared_ptr<EditorWindowController> editor = controller()->editorWindows().front();
    EXPECT_EQ(editor->image().size(), QSize(120, 80));
    EXPECT_EQ(editor->image().pixel(10, 10), qRgb(250, 0, 0));

    const auto pinnedBefore = PinManager::shared().pinnedWindows().size();
    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    click(itemCentre(*menu, QStringLiteral("Pin to Screen")));
    ASSERT_TRUE(waitUntil([&] { return PinManager::shared().pinnedWindows().size() == pinnedBefore + 1; }, 5000));
    PinManager::shared().closePinned(PinManager::shared().pinnedWindows().last());

    // A closed editor leaves the list, with its image and undo snapshots.
    std::weak_ptr<EditorWindowController> weak = editor;
    editor.reset();
    weak.lock()->close();
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }, 2000));
    EXPECT_TRUE(controller()->editorWindows().empty());

    owner.kill();
    owner.waitForFinished();
}

// A mode process (a proof here) is a different program from the tray application: while it runs,
// nothing of it docks in the tray and the capture keys stay free for others (the self-test's
// shortcut checks grab them itself). Checked from a connection of the test's own.
TEST(ModeProcessX11Test, AModeNeitherDocksAnIconNorGrabsAKey)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "run under scripts/x-session";
    if (auto reason = PrivateTmp::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const auto closeConnection = qScopeGuard([c] { xcb_disconnect(c); });
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto atom = [c](const char* name) {
        auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    };
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    auto* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("_NET_SYSTEM_TRAY_S0")), nullptr);
    ASSERT_NE(owner, nullptr);
    const xcb_window_t tray = owner->owner;
    std::free(owner);
    ASSERT_NE(tray, XCB_NONE) << "the session has a tray";

    // Every window in the tray whose _NET_WM_PID is `pid`.
    const std::function<int(xcb_window_t, qint64)> inTray = [&](xcb_window_t w, qint64 pid) {
        int found = 0;
        auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (prop && xcb_get_property_value_length(prop) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(prop)) == pid)
            ++found;
        std::free(prop);
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            found += inTray(children[i], pid);
        std::free(tree);
        return found;
    };
    // Ctrl+Shift+4 taken and given back at once: a grab the mode holds makes it fail.
    xcb_keycode_t four = 0;
    {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, std::uint8_t(count)), nullptr);
        ASSERT_NE(map, nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count && !four; ++k)
            if (syms[k * map->keysyms_per_keycode] == '4')
                four = xcb_keycode_t(setup->min_keycode + k);
        std::free(map);
    }
    ASSERT_NE(four, 0);
    const auto keyFree = [&] {
        const std::uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, modifiers, four, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const bool free = error == nullptr;
        std::free(error);
        xcb_ungrab_key(c, four, root, modifiers);
        xcb_flush(c);
        return free;
    };
    ASSERT_TRUE(keyFree()) << "something else holds the key before the mode starts";

    PrivateTmp tmp;
    QProcess mode;
    ASSERT_TRUE(
        tmp.start(mode, QStringLiteral(ZANDREL_EXECUTABLE), {QStringLiteral("--crop-proof")}, tmp.environment()));
    int polls = 0, docked = 0, grabbed = 0;
    // Short polls: the proof itself takes well under half a second on a fast machine.
    while (!mode.waitForFinished(20)) {
        ++polls;
        docked += inTray(tray, mode.processId()) > 0;
        grabbed += !keyFree();
        ASSERT_LT(polls, 3000) << "the mode did not end";
    }
    EXPECT_GT(polls, 5) << "the mode ended before it could be watched";
    EXPECT_EQ(mode.exitCode(), 0) << mode.readAllStandardError().toStdString();
    EXPECT_EQ(docked, 0) << "the mode docked an icon";
    EXPECT_EQ(grabbed, 0) << "the mode grabbed Ctrl+Shift+4";
}

// A tray that starts after the program: on a private server without a tray, the icon waits and
// docks once jwm brings one up. Run as a separate process, as a user would start it.
TEST(TrayLaterX11Test, AnIconStartedBeforeAnyTrayDocksWhenOneAppears)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "run under scripts/x-session";
    QTemporaryDir dir;
    QProcess server; // sh execs Xvfb, so the pid is the server's
    server.start(QStringLiteral("sh"),
                 {"-c", "exec Xvfb -displayfd 3 -screen 0 1024x700x24 -nolisten tcp 3>\"$1\"", "sh",
                  dir.filePath(QStringLiteral("display"))});
    ASSERT_TRUE(server.waitForStarted(5000));
    QString display;
    waitUntil(
        [&] {
            QFile f(dir.filePath(QStringLiteral("display")));
            if (f.open(QIODevice::ReadOnly))
                display = QString::fromLatin1(f.readLine()).trimmed();
            return !display.isEmpty();
        },
        10000);
    ASSERT_FALSE(display.isEmpty());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + display);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    // The icon's window is docked once its parent is not the root: a deeper line in the tree.
    const auto docked = [&] {
        QProcess tree;
        tree.setProcessEnvironment(env);
        tree.start(QStringLiteral("xwininfo"), {"-root", "-tree"});
        tree.waitForFinished(5000);
        const QString out = QString::fromLocal8Bit(tree.readAllStandardOutput());
        static const QRegularExpression nested(QStringLiteral("^ {8,}0x[0-9a-f]+ \"Zandrel\": \\(\"zandrel\""),
                                               QRegularExpression::MultilineOption);
        return nested.match(out).hasMatch();
    };

    QProcess app;
    app.setProcessEnvironment(env);
    app.start(QStringLiteral(ZANDREL_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    spin(1500);
    EXPECT_EQ(app.state(), QProcess::Running) << "no tray is no reason to stop";
    EXPECT_FALSE(docked());

    QFile rc(dir.filePath(QStringLiteral("jwmrc")));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("<?xml version=\"1.0\"?>\n<JWM><Tray x=\"0\" y=\"-1\" height=\"28\"><Dock/></Tray></JWM>\n");
    rc.close();
    QProcess tray;
    tray.setProcessEnvironment(env);
    tray.start(QStringLiteral("jwm"), {"-f", rc.fileName()});
    ASSERT_TRUE(tray.waitForStarted(5000));
    EXPECT_TRUE(waitUntil(docked, 8000)) << "the icon docks in the tray that came later";

    for (QProcess* p : {&app, &tray, &server}) {
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished();
        }
    }
}

} // namespace zandrel
