// Our floating windows over other programs' windows under a real window manager: over a terminal
// of another process that fills the screen and holds the keyboard, and over a window another
// process activates after they showed, each shows on the screen as it draws itself: the text
// result panel, the text notice, a quick-access card, a pinned image, the recording indicator and
// the tray's balloon of an unasked message. The panel takes the keyboard by a click and a pinned
// image when pinned and by a click; either hands it back to the terminal when it goes. Where a
// notification service owns its name on the session bus, unasked messages go there instead.
#include "app/AppDelegate.h"
#include "app/DelegateParts.h"
#include "app/QuickSave.h"
#include "chrome/ChromeMotion.h"
#include "editor/pin/PinManager.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/OCRTextView.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelController.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "recording/RecordingOverlayWindow.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QVariantMap>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

constexpr int kBoundMs = 30'000;
constexpr int kEscape = 0xff1b;
const QColor kTerminalGround(176, 48, 96);
const QColor kOtherGround(48, 160, 80);
const QColor kRaisedGround(40, 70, 200);

// Whether a compositing manager runs, asked of the server (the owner of _NET_WM_CM_S0).
bool compositingManagerRuns()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11->connection();
    static constexpr char kName[] = "_NET_WM_CM_S0";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr), &std::free);
    if (!atom)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_NONE;
}

// The window's native id as the server knows it now: Qt may make a widget's window anew under it
// (the tray's balloon), which QWidget::winId() does not follow.
std::uint32_t xidOf(QWidget& window) { return std::uint32_t(window.windowHandle()->winId()); }

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// Of the pixels where a window of ours, shown over a ground of one colour, would tell on the
// screen, how many the screen shows as the window draws them.
struct Showing {
    int telling = 0;
    int shown = 0;
};

Showing showing(QWidget& window, const QColor& ground, bool composited)
{
    const QImage own = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage screen = rawGrab(rootRect(xidOf(window)));
    const double dpr = own.devicePixelRatio();
    const QRegion shape = window.mask();
    const QRgb g = ground.rgb();
    Showing s;
    for (int y = 0; y < std::min(own.height(), screen.height()); ++y)
        for (int x = 0; x < std::min(own.width(), screen.width()); ++x) {
            if (!shape.isEmpty() && !shape.contains(QPoint(int(x / dpr), int(y / dpr))))
                continue;
            // A compositing manager lays the premultiplied pixel over what lies beneath; without
            // one the server shows its channels as they are.
            const QRgb drawn = own.pixel(x, y);
            const int clear = 255 - qAlpha(drawn);
            const QRgb want = composited
                ? qRgb(qRed(drawn) + qRed(g) * clear / 255, qGreen(drawn) + qGreen(g) * clear / 255,
                       qBlue(drawn) + qBlue(g) * clear / 255)
                : drawn;
            if (distance(want, g) <= 24)
                continue;
            ++s.telling;
            s.shown += distance(want, screen.pixel(x, y)) <= 8;
        }
    return s;
}

// Whether the screen comes to show the window over the ground as it draws itself (animations
// settle meanwhile): nearly every pixel where it tells, of which it has a good many.
::testing::AssertionResult showsAsItDraws(QWidget* window, const QColor& ground, const char* when)
{
    const QPointer<QWidget> alive = window;
    const bool composited = compositingManagerRuns();
    Showing last;
    const bool shown = waitUntil(
        [&] {
            if (!alive || !alive->isVisible())
                return true;
            last = showing(*alive, ground, composited);
            return last.telling >= 150 && last.shown >= last.telling * 97 / 100;
        },
        5000);
    const auto seen = [&] {
        return " the screen shows " + std::to_string(last.shown) + " of the " + std::to_string(last.telling) +
            " pixels where the window tells";
    };
    if (!alive || !alive->isVisible())
        return ::testing::AssertionFailure() << "the window went before the screen showed it " << when << ":" << seen();
    if (shown)
        return ::testing::AssertionSuccess();
    const QSize screenPx = QGuiApplication::primaryScreen()->geometry().size() * screenScale();
    rawGrab(QRect(QPoint(0, 0), screenPx))
        .save(artifactDir() + QStringLiteral("/floating-window-hidden-%1.png").arg(alive->windowTitle()));
    return ::testing::AssertionFailure() << when << seen();
}

// A window of the test's own in one colour that no window manager manages: mapped at the bottom
// of the stack bypassing the manager, then made an ordinary window. Raised at its own request, the
// window manager passes the request on as a plain raise, above windows that bypass the manager
// too: so some managers raise the windows they manage (jwm raises its own beneath those).
class PlainlyRaised {
public:
    PlainlyRaised(const QRect& rootPx, const QColor& colour) : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        const std::uint32_t values[] = {colour.rgb() & 0xffffffu, 1};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, std::int16_t(rootPx.x()),
                          std::int16_t(rootPx.y()), std::uint16_t(rootPx.width()), std::uint16_t(rootPx.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(m_c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        xcb_map_window(m_c, m_window);
        const std::uint32_t ordinary = 0;
        xcb_change_window_attributes(m_c, m_window, XCB_CW_OVERRIDE_REDIRECT, &ordinary);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }
    ~PlainlyRaised() { xcb_disconnect(m_c); }
    PlainlyRaised(const PlainlyRaised&) = delete;
    PlainlyRaised& operator=(const PlainlyRaised&) = delete;

    void raise()
    {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(m_c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_window = 0;
};

// The screen in root pixels.
QRect rawGrabbable()
{
    return QRect(QPoint(0, 0), QGuiApplication::primaryScreen()->geometry().size() * screenScale());
}

QImage picture(QSize size)
{
    return diagonalGradient(size, QImage::Format_ARGB32_Premultiplied, QColor(250, 250, 250), QColor(40, 110, 220));
}

// One terminal filling the screen and one other window, each of another process, for the whole
// program: a client that had windows and exits would end what xcompmgr draws of later windows.
class OtherPrograms : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !Terminal::available())
            return;
        terminal = std::make_unique<Terminal>(
            QStringList{QStringLiteral("$")},
            QStringList{QStringLiteral("-fullscreen"), QStringLiteral("-bg"), kTerminalGround.name()});
        other =
            std::make_unique<ForeignWindow>(QGuiApplication::primaryScreen()->availableGeometry(), kOtherGround.name());
    }
    void TearDown() override
    {
        other.reset();
        terminal.reset();
    }
    static inline std::unique_ptr<Terminal> terminal;
    static inline std::unique_ptr<ForeignWindow> other;
};
[[maybe_unused]] const auto* const kOtherPrograms = ::testing::AddGlobalTestEnvironment(new OtherPrograms);

class FloatingWindowsX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || !trayWindow())
            GTEST_SKIP() << "needs an X display with a window manager and a tray (run under scripts/x-session)";
        if (!OtherPrograms::terminal)
            GTEST_SKIP() << "needs xterm";
        ASSERT_NE(terminal(), 0u) << "the terminal did not show";
        ASSERT_NE(OtherPrograms::other->xid(), 0u) << "the other program's window did not show";
        auto opened = platform::x11::X11ScreenSource::open();
        ASSERT_TRUE(opened.ok());
        m_source = std::move(opened.value());
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("Zandrel.conf")));
        m_delegate = std::make_unique<AppDelegate>(
            AppDelegate::Platform{*m_source, m_access, nullptr, &m_hints},
            m_parts.services(*m_store,
                             std::make_unique<QuickSave>(*m_store, m_dir.filePath(QStringLiteral("Pictures")),
                                                         &QDateTime::currentDateTimeUtc, [] {})));
        m_delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(waitUntil([&] { return !m_delegate->statusItem()->geometry().isEmpty(); }, kBoundMs))
            << "the icon never docked";
        // The pointer rests where none of the windows shows, so nothing hovers.
        fakeMotion(kProbe);
        ASSERT_TRUE(toFront(terminal(), kTerminalGround)) << "the terminal did not come to the front";
        // Given the keyboard too, as a click would: a window manager that takes the terminal for
        // active already gives it nothing when asked to activate it. (Clicks in quick succession
        // would select its text.)
        setInputFocus(terminal());
        ASSERT_TRUE(waitUntil([] { return inputFocus() == terminal(); }, kBoundMs))
            << "the terminal did not get the keyboard";
    }

    void TearDown() override
    {
        m_indicator.reset();
        m_delegate.reset();
        spin(50);
    }

    // Has the window manager activate another program's window and waits until the screen shows
    // it in front (its ground at a place none of our windows takes).
    static bool toFront(std::uint32_t window, const QColor& ground)
    {
        activate(window);
        const bool shown = waitUntil(
            [&] {
                const QImage probe = rawGrab(QRect(kProbe, QSize(1, 1)));
                return !probe.isNull() && (probe.pixel(0, 0) & 0xffffff) == (ground.rgb() & 0xffffff);
            },
            kBoundMs);
        if (!shown) {
            const QSize screenPx = QGuiApplication::primaryScreen()->geometry().size() * screenScale();
            rawGrab(QRect(QPoint(0, 0), screenPx))
                .save(artifactDir() + QStringLiteral("/floating-windows-not-in-front.png"));
        }
        return shown;
    }

    // A point of a widget in root pixels.
    static QPoint rootPx(const QWidget& widget, QPoint local)
    {
        const QPointF global = widget.mapToGlobal(QPointF(local));
        return ((global - QPointF(primaryOrigin())) * screenScale()).toPoint() + primaryOrigin();
    }

    static void click(QPoint at)
    {
        fakeMotion(at);
        fakeButton(1, true);
        fakeButton(1, false);
    }

    static void tap(int keysym)
    {
        fakeKey(keysym, true);
        fakeKey(keysym, false);
    }

    static std::uint32_t terminal() { return OtherPrograms::terminal->xid(); }
    static std::uint32_t other() { return OtherPrograms::other->xid(); }

    static inline const QPoint kProbe{30, 30};

    QTemporaryDir m_dir;
    std::shared_ptr<platform::x11::X11ScreenSource> m_source;
    platform::x11::X11CaptureAccess m_access;
    platform::x11::X11WindowManagerHints m_hints;
    std::unique_ptr<SettingsStore> m_store;
    DelegateParts m_parts;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<RecordingOverlayWindow> m_indicator;
};

// One floating window: shows it and hands it back once it is on the screen.
struct Case {
    const char* name;
    std::function<QWidget*(FloatingWindowsX11Test&)> show;
};
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class OverOtherWindows : public FloatingWindowsX11Test, public ::testing::WithParamInterface<Case> {
public:
    OCRResultPanelController& textResults() { return m_parts.textResults; }
    CapturePanelController& cards() { return m_parts.cards; }
    PinManager& pins() { return m_parts.pins; }
    AppDelegate& delegate() { return *m_delegate; }
    RecordingOverlayWindow& indicator()
    {
        m_indicator = std::make_unique<RecordingOverlayWindow>(&m_hints);
        return *m_indicator;
    }
};

template <typename W>
W* exposed(W* window)
{
    const QPointer<W> alive = window;
    waitUntil([&] { return alive && alive->windowHandle() && alive->windowHandle()->isExposed(); }, kBoundMs);
    return alive;
}

const Case kCases[] = {
    {"TextResultPanel",
     [](FloatingWindowsX11Test& t) -> QWidget* {
         auto& test = static_cast<OverOtherWindows&>(t);
         test.textResults().present({{QStringLiteral("Invoice 2024-117 is due"), 0.95f},
                                     {QStringLiteral("Questions: ada@example.com"), 0.95f}},
                                    std::nullopt);
         OCRResultPanel* panel = test.textResults().panel();
         if (!panel || !waitUntil([&] { return !panel->resultContent()->detectionsPending(); }, kBoundMs))
             return nullptr;
         return exposed(panel);
     }},
    {"TextNotice",
     [](FloatingWindowsX11Test& t) -> QWidget* {
         auto& test = static_cast<OverOtherWindows&>(t);
         // Up for as long as the test looks at it, however slowly the machine gets through.
         test.textResults().setNoticeLifetime(std::chrono::milliseconds(kBoundMs));
         test.textResults().showNotice(QStringLiteral("No text found"), std::nullopt);
         return exposed(test.textResults().activeNotice());
     }},
    {"QuickAccessCard",
     [](FloatingWindowsX11Test& t) -> QWidget* {
         auto& test = static_cast<OverOtherWindows&>(t);
         test.cards().present(picture(QSize(800, 500)), [](const QImage&) { return true; });
         return test.cards().panels().isEmpty() ? nullptr : exposed(test.cards().panels().back());
     }},
    {"PinnedImage",
     [](FloatingWindowsX11Test& t) -> QWidget* {
         auto& test = static_cast<OverOtherWindows&>(t);
         test.pins().pin(picture(QSize(480, 320)));
         return test.pins().pinnedWindows().isEmpty() ? nullptr : exposed(test.pins().pinnedWindows().back());
     }},
    {"RecordingIndicator",
     [](FloatingWindowsX11Test& t) -> QWidget* {
         RecordingOverlayWindow& indicator = static_cast<OverOtherWindows&>(t).indicator();
         indicator.show();
         return exposed(indicator.window.data());
     }},
    {"TrayBalloon",
     [](FloatingWindowsX11Test& t) -> QWidget* {
         auto& test = static_cast<OverOtherWindows&>(t);
         test.delegate().tellUser(QStringLiteral("Capture Not Saved"),
                                  QStringLiteral("The capture could not be saved to /nowhere: no such folder."));
         // Qt draws the balloon of an XEmbed tray itself.
         QWidget* balloon = nullptr;
         waitUntil(
             [&] {
                 for (QWidget* w : QApplication::topLevelWidgets())
                     if (w->inherits("QBalloonTip") && w->isVisible())
                         balloon = w;
                 return balloon != nullptr;
             },
             kBoundMs);
         return balloon ? exposed(balloon) : nullptr;
     }},
};

TEST_P(OverOtherWindows, ShowsOverAFullScreenTerminalAndOverWindowsRaisedLater)
{
    const QPointer<QWidget> window = GetParam().show(*this);
    ASSERT_TRUE(window) << "the window did not show";
    // The user goes on in the terminal (back to it, where the window took the keyboard).
    ASSERT_TRUE(toFront(terminal(), kTerminalGround)) << "the terminal did not come to the front";
    EXPECT_TRUE(showsAsItDraws(window, kTerminalGround, "over the full-screen terminal"));

    ASSERT_TRUE(toFront(other(), kOtherGround)) << "the other program's window did not come to the front";
    EXPECT_TRUE(showsAsItDraws(window, kOtherGround, "over the window activated after it"));

    ASSERT_TRUE(window) << "the window went";
    const QRect around = rootRect(xidOf(*window)).adjusted(-40, -40, 40, 40);
    PlainlyRaised raised(around, kRaisedGround);
    raised.raise();
    // A corner of it beside ours, on the screen.
    const QPoint beside = around.intersected(rawGrabbable()).topLeft() + QPoint(4, 4);
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage corner = rawGrab(QRect(beside, QSize(1, 1)));
            return !corner.isNull() && (corner.pixel(0, 0) & 0xffffff) == (kRaisedGround.rgb() & 0xffffff);
        },
        kBoundMs))
        << "the plainly raised window did not come to the front";
    EXPECT_TRUE(showsAsItDraws(window, kRaisedGround, "over a window raised with a plain raise after it"));
}

INSTANTIATE_TEST_SUITE_P(FloatingWindows, OverOtherWindows, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

TEST_F(FloatingWindowsX11Test, TheTextPanelTakesTheKeyboardByAClickAndHandsItBackWhenDismissed)
{
    OCRResultPanelController& results = m_parts.textResults;
    results.present({{QStringLiteral("Invoice 2024-117 is due"), 0.95f}}, std::nullopt);
    const QPointer<OCRResultPanel> panel = exposed(results.panel());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(showsAsItDraws(panel, kTerminalGround, "over the full-screen terminal"));
    EXPECT_EQ(inputFocus(), terminal()) << "shown, it took the keyboard from the terminal";

    OCRTextView* text = panel->resultContent()->textView();
    click(rootPx(*text, text->rect().center()));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == text && text->hasFocus(); }, kBoundMs))
        << "a click in the text did not give it the keyboard";
    tap('x');
    EXPECT_TRUE(waitUntil([&] { return text->toPlainText().contains(QLatin1Char('x')); }, kBoundMs))
        << "typed into the text: " << text->toPlainText().toStdString();

    tap(kEscape);
    EXPECT_TRUE(waitUntil([&] { return !panel; }, kBoundMs)) << "Escape did not dismiss the panel";
    EXPECT_TRUE(waitUntil([] { return inputFocus() == terminal(); }, kBoundMs))
        << "the keyboard went to " << inputFocus() << ", not back to the terminal";
}

TEST_F(FloatingWindowsX11Test, APinnedImageTakesTheKeyboardWhenPinnedAndByAClickAndHandsItBack)
{
    PinManager& pins = m_parts.pins;
    const auto pinned = [&]() -> QWidget* {
        pins.pin(picture(QSize(480, 320)));
        return pins.pinnedWindows().isEmpty() ? nullptr : exposed(pins.pinnedWindows().back());
    };
    const auto holdsTheKeyboard = [](QWidget* window) {
        return waitUntil([&] { return inputFocus() == xidOf(*window); }, kBoundMs);
    };

    QPointer<QWidget> window = pinned();
    ASSERT_TRUE(window);
    EXPECT_TRUE(holdsTheKeyboard(window)) << "pinned, it did not take the keyboard";
    tap(kEscape);
    EXPECT_TRUE(waitUntil([&] { return pins.pinnedWindows().isEmpty(); }, kBoundMs)) << "Escape did not close it";
    EXPECT_TRUE(waitUntil([] { return inputFocus() == terminal(); }, kBoundMs))
        << "the keyboard went to " << inputFocus() << ", not back to the terminal";

    // The user goes back to the terminal, then clicks the image that still shows over it.
    window = pinned();
    ASSERT_TRUE(window);
    ASSERT_TRUE(holdsTheKeyboard(window));
    click(kProbe);
    ASSERT_TRUE(waitUntil([] { return inputFocus() == terminal(); }, kBoundMs)) << "a click on the terminal";
    ASSERT_TRUE(showsAsItDraws(window, kTerminalGround, "over the terminal the user went back to"));
    click(rootPx(*window, window->rect().center()));
    EXPECT_TRUE(holdsTheKeyboard(window)) << "a click did not give it the keyboard";
    tap(kEscape);
    EXPECT_TRUE(waitUntil([&] { return pins.pinnedWindows().isEmpty(); }, kBoundMs)) << "Escape did not close it";
    EXPECT_TRUE(waitUntil([] { return inputFocus() == terminal(); }, kBoundMs))
        << "the keyboard went to " << inputFocus() << ", not back to the terminal";
}

// A desktop notification service of the test's own, on a connection of its own to the session bus.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationService(QStringList capabilities) : m_capabilities(std::move(capabilities)) {}
    struct Note {
        QString app, summary, body;
    };
    std::vector<Note> notes;

public slots:
    QStringList GetCapabilities() { return m_capabilities; }
    uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap&, int)
    {
        notes.push_back({app, summary, body});
        return uint(notes.size());
    }

private:
    QStringList m_capabilities;
};

TEST_F(FloatingWindowsX11Test, UnaskedMessagesGoToTheNotificationServiceWhereOneRuns)
{
    const QString message = QStringLiteral("The capture could not be saved to /home/a&b: <denied>.");
    const struct {
        const char* name;
        QStringList capabilities;
        QString body;
    } services[] = {
        {"with markup",
         {QStringLiteral("body"), QStringLiteral("body-markup")},
         QStringLiteral("The capture could not be saved to /home/a&amp;b: &lt;denied&gt;.")},
        {"plain text", {QStringLiteral("body")}, message},
    };
    for (const auto& service : services) {
        SCOPED_TRACE(service.name);
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifier"));
        if (!bus.isConnected())
            GTEST_SKIP() << "needs a session bus (scripts/x-session runs one)";
        NotificationService notifier(service.capabilities);
        ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifier,
                                       QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.Notifications")));

        m_delegate->tellUser(QStringLiteral("Capture Not Saved"), message);
        ASSERT_TRUE(waitUntil([&] { return !notifier.notes.empty(); }, kBoundMs)) << "nothing was notified";
        spin(200);
        ASSERT_EQ(notifier.notes.size(), 1u);
        EXPECT_EQ(notifier.notes[0].app, QStringLiteral("Zandrel"));
        EXPECT_EQ(notifier.notes[0].summary, QStringLiteral("Capture Not Saved"));
        EXPECT_EQ(notifier.notes[0].body.toStdString(), service.body.toStdString());
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->inherits("QBalloonTip") && w->isVisible()) << "a balloon besides";
        EXPECT_EQ(m_parts.textResults.activeNotice(), nullptr) << "a notice besides";

        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier"));
    }
}

} // namespace
} // namespace zandrel

#include "FloatingWindowsX11Test.moc"
