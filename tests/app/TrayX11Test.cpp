// The tray application on a real X server with jwm's tray, driven with XTest like a user: the
// icon docks and both clicks open the menu; "Capture Fullscreen" puts a capture without a pixel
// of the menu on the clipboard, read by another process; a PNG another process put on the
// clipboard opens in an editor with Ctrl+Shift+V in the open menu and pins; an icon started
// before any tray docks once one appears; a mode process neither docks an icon nor grabs a key;
// the tray process answers Ctrl+Shift+4 with the area overlay; a launch that finds a combination
// taken lists it in an alert that holds nothing up, and quitting frees the keys for others.
// A clipboard owner that never answers is reported and holds nothing up; another program's image
// past the image limit is told too large.
// With the cursor setting off, a capture of the display has no pointer.
// A second start of the program says so, opens the first one's menu and leaves one icon.
// Once docked, the launch opens the text recogniser's library.
#include "app/AppDelegate.h"
#include "app/QuickSave.h"
#include "app/StatusBarController.h"

#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "editor/EditorWindowController.h"
#include "panel/history/CaptureHistory.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11HotKeyService.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "proofs/PrivateTmp.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include "TrayProgram.h"

#include "app/DelegateParts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstring>
#include <functional>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

constexpr int kEscape = 0xff1b;

// Another X client of the test's own, which takes and gives back the capture keys with Ctrl+Shift
// as another program would.
class KeyOwner {
public:
    KeyOwner() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, std::uint8_t(count)), nullptr);
        if (!map)
            return;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int k = 0; k < count; ++k)
            for (char digit : {'3', '4', '5'})
                if (syms[k * map->keysyms_per_keycode] == xcb_keysym_t(digit) && !m_codes[digit - '3'])
                    m_codes[digit - '3'] = xcb_keycode_t(setup->min_keycode + k);
        std::free(map);
    }
    ~KeyOwner() { xcb_disconnect(m_c); }
    KeyOwner(const KeyOwner&) = delete;
    KeyOwner& operator=(const KeyOwner&) = delete;

    bool ready() const { return !xcb_connection_has_error(m_c) && m_codes[0] && m_codes[1] && m_codes[2]; }
    xcb_connection_t* connection() const { return m_c; }

    // Ctrl+Shift+digit grabbed on the root, checked: true when the server allowed it.
    bool grab(char digit)
    {
        xcb_generic_error_t* error = xcb_request_check(
            m_c,
            xcb_grab_key_checked(m_c, 1, m_root, kModifiers, code(digit), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    void ungrab(char digit)
    {
        xcb_ungrab_key(m_c, code(digit), m_root, kModifiers);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    // Taken and given back at once: false while any other client holds it.
    bool isFree(char digit)
    {
        const bool free = grab(digit);
        if (free)
            ungrab(digit);
        return free;
    }

private:
    static constexpr std::uint16_t kModifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
    xcb_keycode_t code(char digit) const { return m_codes[digit - '3']; }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    xcb_keycode_t m_codes[3] = {};
};

// The windows under `top` (itself included) whose _NET_WM_PID is `pid` and that `accept` takes.
int windowsOf(xcb_connection_t* c, xcb_window_t top, qint64 pid, const std::function<bool(xcb_window_t)>& accept = {})
{
    static constexpr char kPid[] = "_NET_WM_PID";
    auto* interned = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kPid - 1, kPid), nullptr);
    const xcb_atom_t pidAtom = interned ? interned->atom : XCB_NONE;
    std::free(interned);
    const std::function<int(xcb_window_t)> walk = [&](xcb_window_t w) {
        int found = 0;
        auto* prop = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (prop && xcb_get_property_value_length(prop) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(prop)) == pid && (!accept || accept(w)))
            ++found;
        std::free(prop);
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
            found += walk(children[i]);
        std::free(tree);
        return found;
    };
    return walk(top);
}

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
            AppDelegate::Platform{*m_source, m_access, nullptr, &m_hints, nullptr,
                                  std::make_shared<platform::x11::X11ClipboardReader>()},
            m_parts.services(*m_store,
                             std::make_unique<QuickSave>(*m_store, m_dir.filePath(QStringLiteral("Pictures")),
                                                         &QDateTime::currentDateTimeUtc, [] {}),
                             m_history.get(), [this](const QString& title, const QString&) { m_told << title; }));
        m_delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(waitUntil([&] { return iconRect().isValid(); }, 30000)) << "the icon never docked";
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
        // Each opening is a single click, as a user's usually is: a second press on the icon
        // within the double-click interval is a double click, which has a test of its own.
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
    QStringList m_told;
    QElapsedTimer m_lastIconClick;
    std::shared_ptr<platform::x11::X11ScreenSource> m_source;
    platform::x11::X11CaptureAccess m_access;
    platform::x11::X11WindowManagerHints m_hints;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<CaptureHistory> m_history;
    DelegateParts m_parts;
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

// Starts `owner` as another program (xclip) serving the PNG file as the clipboard, in the
// foreground until another client takes it; true once it offers the image.
bool serveClipboard(QProcess& owner, const QString& file)
{
    owner.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", file});
    if (!owner.waitForStarted(5000))
        return false;
    return waitUntil(
        [] {
            return runTurning(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", "TARGETS", "-o"})
                .contains("image/png");
        },
        30000);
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

// Once the icon has docked, the launch opens the text recogniser's library in the background (its
// engines stay unloaded), so the first text capture does not wait for the loader. Nothing else in
// this program opens it.
TEST_F(TrayX11Test, OnceDockedTheLaunchOpensTheTextRecognisersLibrary)
{
    const auto mapped = [] {
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libtesseract.so");
    };
    EXPECT_TRUE(waitUntil(mapped, 30000)) << "the library was never opened";
}

// A click soon after the menu was dismissed is, to Qt, the second press of a double click; to a
// user it is one more click, and it opens the menu again.
TEST_F(TrayX11Test, AClickSoonAfterTheMenuWasDismissedOpensItAgain)
{
    QStyleHints* hints = QGuiApplication::styleHints();
    const int interval = hints->mouseDoubleClickInterval();
    // However slow the machine, each second press below is the second of a double click.
    hints->setMouseDoubleClickInterval(600'000);
    const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
    const auto escape = [] {
        fakeKey(kEscape, true);
        fakeKey(kEscape, false);
    };

    click(iconRect().center());
    ASSERT_TRUE(waitUntil([&] { return shownMenu() != nullptr; }, 30000));
    escape();
    ASSERT_TRUE(waitUntil([&] { return shownMenu() == nullptr; }, 30000));
    click(iconRect().center());
    EXPECT_TRUE(waitUntil([&] { return shownMenu() != nullptr; }, 10000))
        << "a click soon after the menu closed opened nothing";
    escape();
    ASSERT_TRUE(waitUntil([&] { return shownMenu() == nullptr; }, 30000));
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
    ASSERT_TRUE(waitUntil([&] { return m_delegate->captureManager()->capturedImage() != nullptr; }, 30000));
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
    typeCtrlShift('3');
    EXPECT_TRUE(waitUntil([&] { return m_delegate->captureManager()->capturedImage() != first; }, 30000));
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
    typeCtrlShift('v');
    ASSERT_TRUE(waitUntil([&] { return m_parts.editors.editors().size() == 1; }, 30000));
    EXPECT_EQ(shownMenu(), nullptr) << "the key closed the menu";
    std::shared_ptr<EditorWindowController> editor = m_parts.editors.editors().front();
    EXPECT_EQ(editor->image().size(), QSize(120, 80));
    EXPECT_EQ(editor->image().pixel(10, 10), qRgb(250, 0, 0));

    QMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    click(itemCentre(*menu, QStringLiteral("Pin to Screen")));
    ASSERT_TRUE(waitUntil([&] { return m_parts.pins.pinnedWindows().size() == 1; }, 30000));
    m_parts.pins.closePinned(m_parts.pins.pinnedWindows().last());

    // A closed editor leaves the list, with its image and undo snapshots.
    std::weak_ptr<EditorWindowController> weak = editor;
    editor.reset();
    weak.lock()->close();
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }, 2000));
    EXPECT_TRUE(m_parts.editors.editors().isEmpty());

    owner.kill();
    owner.waitForFinished();
}

// A clipboard owner that takes the request and never answers (a stopped program): the menu's
// "Open from Clipboard" and "Pin to Screen" hold nothing up, give up after their bound and say
// so, once each.
TEST_F(TrayX11Test, AClipboardOwnerThatNeverAnswersIsReportedAndHoldsNothingUp)
{
    QImage png(40, 30, QImage::Format_RGB32);
    png.fill(QColor(200, 40, 40));
    const QString file = m_dir.filePath(QStringLiteral("paused.png"));
    ASSERT_TRUE(png.save(file));
    QProcess owner;
    ASSERT_TRUE(serveClipboard(owner, file));
    const auto stopOwner = qScopeGuard([&] {
        ::kill(pid_t(owner.processId()), SIGCONT);
        owner.kill();
        owner.waitForFinished();
    });
    ASSERT_EQ(::kill(pid_t(owner.processId()), SIGSTOP), 0);

    controller()->perform(MenuAction::openFromClipboard);
    controller()->perform(MenuAction::pinToScreen);
    bool turned = false;
    QTimer::singleShot(0, [&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }, 1000)) << "the main loop turns while the clipboard is read";
    ASSERT_TRUE(waitUntil([&] { return m_told.size() == 2; }, 15000)) << m_told.join(u',').toStdString();
    EXPECT_EQ(m_told, QStringList(2, QStringLiteral("Clipboard Not Available")));
    EXPECT_TRUE(m_parts.editors.editors().isEmpty());
    EXPECT_TRUE(m_parts.pins.pinnedWindows().isEmpty());
}

// Another program's image past the limit an image may take: "Open from Clipboard" says it is too
// large (with its size and the limit), opens nothing and holds nothing up.
TEST_F(TrayX11Test, AnotherProgramsImageOverTheLimitIsToldTooLarge)
{
    const QString file = m_dir.filePath(QStringLiteral("huge.png"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(blankPng(6000, 6000));
    }
    QProcess owner; // ended with the test
    ASSERT_TRUE(serveClipboard(owner, file));
    controller()->perform(MenuAction::openFromClipboard);
    ASSERT_TRUE(waitUntil([&] { return !m_told.isEmpty(); }, 30000));
    EXPECT_EQ(m_told, QStringList{QStringLiteral("Clipboard Image Too Large")});
    EXPECT_TRUE(m_parts.editors.editors().isEmpty());
}

// "Show Cursor in Captures" off: a capture of the whole display has no pixel of the pointer,
// which lies in the middle of a solid backdrop; on, it has.
TEST_F(TrayX11Test, WithTheCursorSettingOffAFullDisplayCaptureHasNoPointer)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QColor fill(30, 140, 200);
    GridWindow backdrop(fill, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(backdrop.showAndWait(QRect(screen.topLeft(), QSize(screen.width(), screen.height() - 40))));
    const QRect backdropPx = rootRect(backdrop.xid());
    const QPoint middle = backdropPx.center();
    fakeMotion(middle);
    spin(100);
    const QRect around(middle - QPoint(40, 40), QSize(80, 80));
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        m_store->showCursor.set(shown);
        const ImageRef before = m_delegate->captureManager()->capturedImage();
        controller()->perform(MenuAction::captureFullscreen);
        ASSERT_TRUE(waitUntil([&] { return m_delegate->captureManager()->capturedImage() != before; }, 30000));
        const QImage capture = m_delegate->captureManager()->capturedImage()->copy(around);
        int differing = 0;
        for (int y = 0; y < capture.height(); ++y)
            for (int x = 0; x < capture.width(); ++x)
                differing += capture.pixel(x, y) != fill.rgb();
        if (shown)
            EXPECT_GT(differing, 20) << "the pointer is drawn";
        else
            EXPECT_EQ(differing, 0) << "no pixel of the pointer";
        if (!shown)
            capture.save(artifactDir() + QStringLiteral("/capture-without-pointer.png"));
    }
}

// A second start of the tray program on the same display, as a user starts it: it prints one
// line and ends with status 0, the first opens its menu, and one icon stays in the tray. A mode
// run meanwhile is not affected.
TEST(TraySingleInstanceX11Test, ASecondStartSaysSoAndLeavesOneIcon)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "run under scripts/x-session";
    if (auto reason = PrivateTmp::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    KeyOwner keys;
    ASSERT_TRUE(keys.ready());
    ASSERT_TRUE(keys.isFree('4')) << "something else holds the key before the tray starts";
    xcb_connection_t* c = keys.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    PrivateTmp tmp;
    QProcess first;
    ASSERT_TRUE(tmp.start(first, QStringLiteral(ZANDREL_EXECUTABLE), {}, tmp.environment()));
    const auto stop = qScopeGuard([&] {
        first.terminate();
        if (!first.waitForFinished(5000)) {
            first.kill();
            first.waitForFinished();
        }
    });
    const xcb_window_t tray = trayWindow();
    ASSERT_NE(tray, XCB_NONE) << "the session has a tray";
    // Probing the key by grabbing it while the tray starts could take it from under the tray's own
    // grab; the icon docks only once the tray holds its keys, so one probe after the dock is fair.
    ASSERT_TRUE(waitUntil([&] { return windowsOf(c, tray, first.processId()) > 0; }, 60000))
        << "the tray's icon never docked; running: " << (first.state() == QProcess::Running)
        << "; it said: " << first.readAllStandardOutput().toStdString() << first.readAllStandardError().toStdString();
    ASSERT_FALSE(keys.isFree('4')) << "the icon docked before the tray held Ctrl+Shift+4";
    const auto viewable = [c](xcb_window_t w) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    };
    const int shownBefore = windowsOf(c, root, first.processId(), viewable);

    const ProcessRun second = tmp.run(QStringLiteral(ZANDREL_EXECUTABLE), {}, tmp.environment(), 30'000);
    ASSERT_TRUE(second.finished);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, QStringLiteral("Zandrel is already running\n"));
    EXPECT_EQ(second.err, QString());
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(waitUntil([&] { return windowsOf(c, root, first.processId(), viewable) > shownBefore; }, 30000))
        << "the first opened its menu";
    // Escape closes it once it holds the keyboard, which it takes a moment after it is mapped.
    EXPECT_TRUE(waitUntil(
        [&] {
            if (windowsOf(c, root, first.processId(), viewable) == shownBefore)
                return true;
            fakeKey(kEscape, true);
            fakeKey(kEscape, false);
            spin(50);
            return false;
        },
        30000))
        << windowsOf(c, root, first.processId(), viewable) << " shown, " << shownBefore << " before";
    // One icon in the tray, the first's: the second never made one.
    EXPECT_EQ(windowsOf(c, tray, first.processId()), 1);
    EXPECT_FALSE(keys.isFree('4')) << "the first still holds its keys";

    const ProcessRun version = tmp.run(QStringLiteral(ZANDREL_EXECUTABLE), {"--version"}, tmp.environment());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("Zandrel "))) << version.out.toStdString();
}

// A mode process (a proof here) is a different program from the tray application: while it runs,
// nothing of it docks in the tray and the capture keys stay free for others (the self-test's
// shortcut checks grab them itself). Checked from a connection of the test's own, at moments the
// mode's own events fix rather than by how long it runs: anything that docks in the tray during the
// run is a structure event on the tray, queued for the test however briefly it lives, and the keys
// are tried while the mode is stopped with its editor window on the screen, well after its start.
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
    const xcb_window_t tray = trayWindow();
    ASSERT_NE(tray, XCB_NONE) << "the session has a tray";
    // Docking reparents the icon's window into the tray (or creates one inside it).
    const std::uint32_t structure = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, tray, XCB_CW_EVENT_MASK, &structure);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    const auto trayChanges = [c] {
        int changes = 0;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const int type = event->response_type & 0x7f;
            changes += type == XCB_CREATE_NOTIFY || type == XCB_REPARENT_NOTIFY || type == XCB_MAP_NOTIFY;
            std::free(event);
        }
        return changes;
    };
    ASSERT_EQ(trayChanges(), 0) << "something else docked before the mode started";

    // Ctrl+Shift+4 taken and given back at once: a grab the mode holds makes it fail.
    KeyOwner keys;
    ASSERT_TRUE(keys.ready());
    ASSERT_TRUE(keys.isFree('4')) << "something else holds the key before the mode starts";

    // The editor UI proof keeps its editor window up while it photographs it.
    PrivateTmp tmp;
    QProcess mode;
    ASSERT_TRUE(
        tmp.start(mode, QStringLiteral(ZANDREL_EXECUTABLE), {QStringLiteral("--editor-ui-proof")}, tmp.environment()));
    const auto viewable = [c](xcb_window_t w) {
        auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return shown;
    };
    bool watched = false, grabbed = false;
    int dockedWhileStopped = 0;
    QElapsedTimer clock;
    clock.start();
    while (!mode.waitForFinished(5)) {
        ASSERT_LT(clock.elapsed(), 60'000) << "the mode did not end";
        if (watched || windowsOf(c, root, mode.processId(), viewable) == 0)
            continue;
        // Frozen, it cannot let go of a grab or take its icon out between the looks below.
        ASSERT_EQ(::kill(pid_t(mode.processId()), SIGSTOP), 0);
        dockedWhileStopped = windowsOf(c, tray, mode.processId());
        grabbed = !keys.isFree('4');
        watched = true;
        ::kill(pid_t(mode.processId()), SIGCONT);
    }
    EXPECT_TRUE(watched) << "the mode ended without showing its window";
    EXPECT_EQ(mode.exitCode(), 0) << mode.readAllStandardError().toStdString();
    EXPECT_EQ(dockedWhileStopped, 0) << "the mode docked an icon";
    EXPECT_EQ(trayChanges(), 0) << "a window docked in the tray while the mode ran";
    EXPECT_FALSE(grabbed) << "the mode grabbed Ctrl+Shift+4";
}

// The tray program itself, started as a user starts it: once it holds Ctrl+Shift+4, typing the
// combination anywhere opens its area overlay over the whole screen, and Escape closes it. Seen as
// the user sees it, on the pixels of a white window of the test's: the launch's warm-up maps an
// overlay too, at a moment nothing outside can tell, but holds it off the screen.
TEST(TrayHotKeysX11Test, TheTrayProcessAnswersCtrlShift4WithTheAreaOverlay)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "run under scripts/x-session";
    if (auto reason = PrivateTmp::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    KeyOwner keys;
    ASSERT_TRUE(keys.ready());
    ASSERT_TRUE(keys.isFree('4')) << "something else holds the key before the tray starts";
    xcb_connection_t* c = keys.connection();
    const xcb_screen_t* rootScreen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    GridWindow white(Qt::white, Qt::FramelessWindowHint);
    ASSERT_TRUE(white.showAndWait(QRect(200, 200, 200, 150)));
    const QRect spot(rootRect(white.xid()).center(), QSize(1, 1));
    const auto shade = [&] {
        const QImage read = rawGrab(spot);
        return read.isNull() ? -1 : qGray(read.pixel(0, 0));
    };

    PrivateTmp tmp;
    QProcess app;
    ASSERT_TRUE(tmp.start(app, QStringLiteral(ZANDREL_EXECUTABLE), {}, tmp.environment()));
    const auto stop = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(5000)) {
            app.kill();
            app.waitForFinished();
        }
    });
    // Waiting on the dock rather than probing the key: a probe could take it from under the tray's
    // grab, and the icon docks only once the keys are held.
    const xcb_window_t tray = trayWindow();
    ASSERT_NE(tray, XCB_NONE) << "the session has a tray";
    ASSERT_TRUE(waitUntil([&] { return windowsOf(c, tray, app.processId()) > 0; }, 30'000))
        << "the tray's icon never docked";
    ASSERT_FALSE(keys.isFree('4')) << "the tray never grabbed Ctrl+Shift+4";

    // A mapped window of the program's as large as the screen.
    const auto overlays = [&] {
        return windowsOf(c, rootScreen->root, app.processId(), [&](xcb_window_t w) {
            auto* attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr);
            auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
            const bool covers = attributes && geometry && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                geometry->width == rootScreen->width_in_pixels && geometry->height == rootScreen->height_in_pixels;
            std::free(attributes);
            std::free(geometry);
            return covers;
        });
    };
    EXPECT_EQ(shade(), 255) << "something covered the window before the key";
    typeCtrlShift('4');
    ASSERT_TRUE(waitUntil([&] { return overlays() == 1 && shade() < 240; }, 30'000))
        << "no dimming area overlay after Ctrl+Shift+4";
    // The overlay takes the keyboard as it maps, on its own time: Escape until it lands.
    EXPECT_TRUE(waitUntil(
        [&] {
            fakeKey(kEscape, true);
            fakeKey(kEscape, false);
            spin(20);
            return overlays() == 0 && shade() == 255;
        },
        30'000))
        << "Escape did not close the overlay";
    EXPECT_EQ(app.state(), QProcess::Running);
}

// The launch's hot keys on the real display, with Ctrl+Shift+5 held by another client: the alert
// lists exactly that row, holds nothing up (Ctrl+Shift+4 still opens the area overlay under it),
// and once the application is about to end, while it still runs, another client can take all three.
TEST(TrayHotKeysX11Test, ATakenCombinationIsListedTheOthersWorkMeanwhileAndQuittingFreesAllThree)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "run under scripts/x-session";
    KeyOwner other;
    ASSERT_TRUE(other.ready());
    ASSERT_TRUE(other.grab('5'));
    auto source = platform::x11::X11ScreenSource::open();
    ASSERT_TRUE(source.ok());
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Zandrel.conf")));
    platform::x11::X11CaptureAccess access;
    platform::x11::X11WindowManagerHints hints;
    platform::x11::X11HotKeyService hotKeys;
    DelegateParts parts;
    auto delegate =
        std::make_unique<AppDelegate>(AppDelegate::Platform{*source.value(), access, nullptr, &hints, &hotKeys},
                                      parts.services(store, std::make_unique<QuickSave>(store)));
    const auto closeAll = qScopeGuard([&] {
        if (QMessageBox* alert = visibleTopLevel<QMessageBox>())
            alert->reject();
        delegate.reset();
        spin(50);
    });
    delegate->applicationDidFinishLaunching();

    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (alert = visibleTopLevel<QMessageBox>()) != nullptr; }, 30000));
    const QString text = alert->informativeText();
    const qsizetype from = text.indexOf(QStringLiteral("\n\n")) + 2;
    EXPECT_EQ(text.mid(from, text.indexOf(QStringLiteral("\n\n"), from) - from),
              QStringLiteral("Ctrl+Shift+5 (window capture) - error -9878"))
        << text.toStdString();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the alert must not be modal";

    // An area overlay on the screen, holding the pointer: the launch's warm-up shows one too, at a
    // moment of its own, but held off the screen and taking no input.
    const auto overlay = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<SelectionView*>(w) && w->isVisible() && w->windowHandle() &&
                w->windowHandle()->isExposed() && QWidget::mouseGrabber() == w)
                return true;
        return false;
    };
    ASSERT_FALSE(overlay());
    typeCtrlShift('4');
    ASSERT_TRUE(waitUntil(overlay, 30'000)) << "Ctrl+Shift+4 opened no overlay while the alert was up";
    // The keyboard grab may come a moment after the pointer's, once the hot key's client lets go:
    // Escape again only when one was given time to land, so that none is left over for the alert.
    EXPECT_TRUE(waitUntil(
        [&] {
            fakeKey(kEscape, true);
            fakeKey(kEscape, false);
            return waitUntil([&] { return !overlay(); }, 2000);
        },
        30'000));
    EXPECT_TRUE(alert->isVisible()) << "Escape went to the overlay, not the alert";

    other.ungrab('5');
    EXPECT_FALSE(other.isFree('3')) << "held while the application runs";
    delegate->applicationWillTerminate();
    for (char digit : {'3', '4', '5'})
        EXPECT_TRUE(other.grab(digit)) << "Ctrl+Shift+" << digit << " still held after the application let go";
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
