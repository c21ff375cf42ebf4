// The hot keys on a real X server, pressed through XTest on the test's own connection as a user
// types them: a press reaches the hook whatever the lock keys, a key the server auto-repeats
// counts once and takes the focus from the user's window once, every press after a release
// counts, every press typed while the main thread
// is busy starts a capture of its own, without the hook the area overlay opens and Escape
// reaches it while the keys are still down, a combination another client grabbed first is
// reported alone and the grab is all or nothing, unregistering frees the combinations for
// another client at once, a remapped key is grabbed again, and a destroyed manager leaves
// nothing behind.
#include "shortcuts/ShortcutManager.h"

#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "platform/x11/X11HotKeyGrabber.h"
#include "platform/x11/X11HotKeyService.h"
#include "platform/x11/screen/X11ScreenSource.h"

#include "support/TestSupport.h"
#include "support/X11ScreenTest.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace zandrel {
namespace {

using namespace test;
using test::x11::shownTopLevel;

constexpr std::uint32_t kControlL = 0xffe3, kShiftL = 0xffe1, kCapsLock = 0xffe5, kNumLock = 0xff7f, kEscape = 0xff1b;

// A second X client of the test's own: grabs and remaps keys, and types.
class OtherClient {
public:
    OtherClient() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~OtherClient() { xcb_disconnect(m_c); }

    // The first key code that carries the keysym, at any level.
    std::uint8_t keycodeOf(std::uint32_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* map = xcb_get_keyboard_mapping_reply(
            m_c, xcb_get_keyboard_mapping(m_c, setup->min_keycode, std::uint8_t(count)), nullptr);
        std::uint8_t found = 0;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            for (int i = 0; i < count * map->keysyms_per_keycode && !found; ++i)
                if (syms[i] == keysym)
                    found = std::uint8_t(setup->min_keycode + i / map->keysyms_per_keycode);
            std::free(map);
        }
        return found;
    }

    // A checked grab of the key with exactly these modifiers: true when the server allowed it.
    bool grab(std::uint32_t keysym, std::uint16_t modifiers)
    {
        auto cookie = xcb_grab_key_checked(m_c, 0, m_root, modifiers, keycodeOf(keysym), XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(m_c, cookie);
        std::free(error);
        return error == nullptr;
    }

    void key(std::uint8_t keycode, bool press)
    {
        xcb_test_fake_input(m_c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
    }

    // Ctrl, Shift and the key that carries `keysym`, pressed or released in typing order.
    void ctrlShift(std::uint32_t keysym, bool press)
    {
        std::vector<std::uint8_t> codes{keycodeOf(kControlL), keycodeOf(kShiftL), keycodeOf(keysym)};
        if (!press)
            std::reverse(codes.begin(), codes.end());
        for (std::uint8_t code : codes)
            key(code, press);
    }

    // An active grab of the whole keyboard, as an overlay takes it: true once the server gave it.
    bool grabKeyboard()
    {
        auto* reply = xcb_grab_keyboard_reply(
            m_c, xcb_grab_keyboard(m_c, 0, m_root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
            nullptr);
        const bool grabbed = reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        std::free(reply);
        return grabbed;
    }
    void ungrabKeyboard()
    {
        xcb_ungrab_keyboard(m_c, XCB_CURRENT_TIME);
        sync();
    }

    // Replaces the symbols of one key code (one per level, padded with NoSymbol).
    void remap(std::uint8_t keycode, std::vector<std::uint32_t> syms)
    {
        auto* map = xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, keycode, 1), nullptr);
        ASSERT_NE(map, nullptr);
        const std::uint8_t per = map->keysyms_per_keycode;
        std::free(map);
        syms.resize(per, 0);
        xcb_change_keyboard_mapping(m_c, 1, keycode, per, syms.data());
        sync();
    }

    std::vector<std::uint32_t> symbols(std::uint8_t keycode)
    {
        auto* map = xcb_get_keyboard_mapping_reply(m_c, xcb_get_keyboard_mapping(m_c, keycode, 1), nullptr);
        std::vector<std::uint32_t> out;
        if (map) {
            const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
            out.assign(syms, syms + map->keysyms_per_keycode);
            std::free(map);
        }
        return out;
    }

    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
};

// The user's window: holds the input focus, on a connection of its own, and counts the times it
// loses and regains it.
class FocusedWindow {
public:
    FocusedWindow() : m_c(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        m_window = xcb_generate_id(m_c);
        // Override-redirect: no window manager moves the focus on its own.
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_FOCUS_CHANGE};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_c, m_window);
        xcb_set_input_focus(m_c, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
        read();
    }
    ~FocusedWindow() { xcb_disconnect(m_c); }

    bool hasFocus()
    {
        auto* reply = xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr);
        const bool focused = reply && reply->focus == m_window;
        std::free(reply);
        return focused;
    }

    // Counts the focus events that arrived.
    void read()
    {
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_c)) {
            const int type = event->response_type & 0x7f;
            losses += type == XCB_FOCUS_OUT;
            gains += type == XCB_FOCUS_IN;
            std::free(event);
        }
    }

    int losses = 0, gains = 0;

private:
    xcb_connection_t* m_c;
    xcb_window_t m_window = 0;
};

class ShortcutsX11Test : public test::x11::X11ScreenTest {
protected:
    void SetUp() override
    {
        X11ScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        captureManager = std::make_unique<ScreenCaptureManager>(*source);
        other = std::make_unique<OtherClient>();
    }

    // Counts the hook's rows by id.
    void observe(ShortcutManager& manager)
    {
        QObject::connect(&manager, &ShortcutManager::hotKeyPressed,
                         [this](const ShortcutManager::HotKey& k) { hooked.push_back(k.id); });
        manager.setIntercepting(true);
    }

    void type(std::uint32_t keysym)
    {
        other->ctrlShift(keysym, true);
        other->ctrlShift(keysym, false);
    }

    std::unique_ptr<ScreenCaptureManager> captureManager;
    platform::x11::X11HotKeyService keyboard;
    std::unique_ptr<OtherClient> other;
    std::vector<std::uint32_t> hooked;
};

TEST_F(ShortcutsX11Test, aPressReachesTheHookWhateverTheLockKeys)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    ASSERT_TRUE(manager.failures().empty()) << ShortcutManager::failureLines(manager.failures()).toStdString();
    observe(manager);

    const struct {
        const char* locks;
        std::vector<std::uint32_t> toggles;
    } cases[] = {{"none", {}}, {"Caps Lock", {kCapsLock}}, {"Num Lock", {kNumLock}}, {"both", {kCapsLock, kNumLock}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locks);
        hooked.clear();
        for (std::uint32_t lock : c.toggles)
            other->key(other->keycodeOf(lock), true), other->key(other->keycodeOf(lock), false);
        type('4');
        EXPECT_TRUE(waitUntil([&] { return !hooked.empty(); }, 2000));
        for (std::uint32_t lock : c.toggles) // back off
            other->key(other->keycodeOf(lock), true), other->key(other->keycodeOf(lock), false);
        spin(60);
        EXPECT_EQ(hooked, (std::vector<std::uint32_t>{2}));
    }
}

TEST_F(ShortcutsX11Test, aKeyTheServerRepeatsCountsOnceAndEachPressAfterARelease)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    observe(manager);
    auto* grabber = dynamic_cast<platform::x11::X11HotKeyGrabber*>(manager.eventHandler());
    ASSERT_NE(grabber, nullptr);

    // Held past the server's auto-repeat delay, until repeats reached the grabber.
    other->ctrlShift('4', true);
    EXPECT_TRUE(waitUntil([&] { return grabber->repeatsDropped() >= 3; }, 30'000)) << "the key never repeated";
    EXPECT_EQ(hooked, (std::vector<std::uint32_t>{2}));

    // The digit let go and pressed again while Ctrl and Shift stay down is a press of its own.
    other->key(other->keycodeOf('4'), false);
    other->key(other->keycodeOf('4'), true);
    EXPECT_TRUE(waitUntil([&] { return hooked.size() == 2; }, 2000));
    other->ctrlShift('4', false);
    type('4');
    EXPECT_TRUE(waitUntil([&] { return hooked.size() == 3; }, 2000));

    // Let go while another client holds the keyboard, which it took as an overlay of this program
    // takes it, asking the hot keys first: the release reaches the grabber all the same.
    other->ctrlShift('4', true);
    ASSERT_TRUE(waitUntil([&] { return hooked.size() == 4; }, 2000));
    EXPECT_FALSE(other->grabKeyboard()) << "the held key's grab gave the keyboard away unasked";
    ASSERT_TRUE(waitUntil(
        [&] {
            platform::HotKeyGrabber::yieldKeyboardOfEveryGrabber();
            return other->grabKeyboard();
        },
        2000));
    other->ctrlShift('4', false);
    other->ungrabKeyboard();
    type('4');
    EXPECT_TRUE(waitUntil([&] { return hooked.size() == 5; }, 2000));
    spin(100);
    EXPECT_EQ(hooked, (std::vector<std::uint32_t>{2, 2, 2, 2, 2}));
}

// Held until the server has repeated it several times, a hot key takes the focus from the
// user's window once, for the whole hold, and gives it and the keyboard back when it goes up.
TEST_F(ShortcutsX11Test, aHeldKeyTakesTheFocusOnceHoweverOftenItRepeats)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    observe(manager);
    auto* grabber = dynamic_cast<platform::x11::X11HotKeyGrabber*>(manager.eventHandler());
    ASSERT_NE(grabber, nullptr);
    FocusedWindow user;
    ASSERT_TRUE(waitUntil([&] { return user.hasFocus(); }, 2000));
    user.read();
    user.losses = user.gains = 0;

    other->ctrlShift('3', true);
    EXPECT_TRUE(waitUntil([&] { return grabber->repeatsDropped() >= 5; }, 30'000)) << "the key never repeated";
    other->ctrlShift('3', false);
    EXPECT_TRUE(waitUntil(
        [&] {
            user.read();
            return user.hasFocus() && user.gains == user.losses;
        },
        2000))
        << "the focus did not come back";
    EXPECT_EQ(user.losses, 1) << "over " << grabber->repeatsDropped() << " repeats";
    EXPECT_EQ(hooked, (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(other->grabKeyboard()) << "the keyboard stayed held after the key went up";
    other->ungrabKeyboard();
}

// The presses come from another thread on a connection of its own, as from another program,
// while the main thread is kept from its event loop: wholly, or for stretches between short
// turns of the loop. The grabber then reads many presses and releases at once, late; every
// press must still start its own capture.
TEST_F(ShortcutsX11Test, everyPressTypedWhileTheMainThreadIsBusyStartsACaptureOfItsOwn)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    ASSERT_TRUE(manager.failures().empty()) << ShortcutManager::failureLines(manager.failures()).toStdString();
    QObject context;
    int captures = 0;
    auto subscription =
        captureManager->capturedImage.subscribe(&context, [&](const ImageRef& image) { captures += image != nullptr; });

    constexpr int kPresses = 10;
    using namespace std::chrono_literals;
    const struct {
        const char* pattern;
        std::chrono::milliseconds hold, gap, busy;
    } cases[] = {
        {"quick, main thread held the whole time", 5ms, 50ms, 0ms},
        {"typed, main thread busy in stretches", 50ms, 150ms, 200ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        spin(0);
        captures = 0;
        std::atomic<bool> typed = false;
        std::thread typist([&] {
            OtherClient hands;
            for (int i = 0; i < kPresses; ++i) {
                hands.ctrlShift('3', true);
                std::this_thread::sleep_for(c.hold);
                hands.ctrlShift('3', false);
                std::this_thread::sleep_for(c.gap);
            }
            typed = true;
        });
        if (c.busy == 0ms) {
            typist.join();
        } else {
            while (!typed) {
                std::this_thread::sleep_for(c.busy);
                QCoreApplication::processEvents();
            }
            typist.join();
        }
        EXPECT_TRUE(waitUntil([&] { return captures >= kPresses; }, 60'000));
        spin(200);
        EXPECT_EQ(captures, kPresses);
    }
}

TEST_F(ShortcutsX11Test, withoutTheHookThePressOpensTheAreaOverlayAndEscapeReachesItWhileTheKeysAreHeld)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    ASSERT_TRUE(manager.failures().empty());
    const auto overlayShown = [] { return shownTopLevel<SelectionView>() != nullptr; };
    // The overlay takes the keyboard once the hot key's client lets go, on its own time: Escape
    // again until it lands. Were the keyboard kept by the hot key's grab, none ever would.
    const auto escapeUntilClosed = [&] {
        return waitUntil(
            [&] {
                other->key(other->keycodeOf(kEscape), true);
                other->key(other->keycodeOf(kEscape), false);
                spin(20);
                return !overlayShown();
            },
            10'000);
    };

    other->ctrlShift('4', true); // held: the server repeats it after its delay
    ASSERT_TRUE(waitUntil(overlayShown, 30'000));
    EXPECT_TRUE(escapeUntilClosed()) << "Escape never reached the overlay: the keyboard was kept by the hot key's grab";
    other->ctrlShift('4', false);
    spin(300);
    EXPECT_FALSE(overlayShown()) << "the repeated presses started no second capture";
    EXPECT_FALSE(captureManager->capturedImage());

    // Typed again once that capture is over: a capture of its own.
    type('4');
    ASSERT_TRUE(waitUntil(overlayShown, 30'000));
    ASSERT_TRUE(escapeUntilClosed());
    type('4');
    EXPECT_TRUE(waitUntil(overlayShown, 30'000)) << "the press after a release was taken for a repeat";
    EXPECT_TRUE(escapeUntilClosed());
}

TEST_F(ShortcutsX11Test, aCombinationAnotherClientGrabbedFirstIsReportedAloneAndTheOthersWork)
{
    ASSERT_TRUE(other->grab('5', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    ASSERT_EQ(manager.failures().size(), 1u);
    EXPECT_EQ(manager.failures()[0].hotKey.id, 3u);
    EXPECT_EQ(manager.failures()[0].status, -9878);
    EXPECT_EQ(ShortcutManager::failureLines(manager.failures()),
              QStringLiteral("Ctrl+Shift+5 (window capture) - error -9878"));
    EXPECT_EQ(manager.hotKeyRefs().size(), 2u);

    observe(manager);
    type('3');
    EXPECT_TRUE(waitUntil([&] { return hooked == std::vector<std::uint32_t>{1}; }, 2000));
}

TEST_F(ShortcutsX11Test, aGrabIsAllOrNothingOverTheLockVariants)
{
    // Another client holds only the Num Lock variant of Ctrl+Shift+5 (Xvfb's map puts Num Lock
    // on Mod2; were it elsewhere, the registration would succeed and the test fail).
    constexpr std::uint16_t numLock = XCB_MOD_MASK_2;
    ASSERT_TRUE(other->grab('5', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | numLock));
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    ASSERT_EQ(manager.failures().size(), 1u);
    EXPECT_EQ(manager.failures()[0].status, -9878);
    // The variants grabbed before the refusal were let go again.
    OtherClient third;
    EXPECT_TRUE(third.grab('5', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    EXPECT_TRUE(third.grab('5', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK));
}

TEST_F(ShortcutsX11Test, afterUnregisteringAnotherClientGrabsAllThreeAtOnce)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    ASSERT_FALSE(other->grab('4', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT)) << "held while registered";
    manager.unregisterHotKeys();
    for (std::uint32_t key : {'3', '4', '5'})
        for (std::uint16_t lock : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK)})
            EXPECT_TRUE(other->grab(key, std::uint16_t(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | lock))) << char(key);
}

TEST_F(ShortcutsX11Test, aRemappedKeyIsGrabbedAgainAtTheLevelThatCarriesTheSymbol)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    observe(manager);

    // "4" moves to the shifted level of another key, as on layouts whose digits need Shift.
    const std::uint8_t oldFour = other->keycodeOf('4');
    const std::uint8_t spare = other->keycodeOf('q');
    ASSERT_TRUE(oldFour && spare);
    // The map belongs to the whole server: put back on every way out.
    struct Restore {
        OtherClient& client;
        std::uint8_t four, spare;
        std::vector<std::uint32_t> fourSyms, spareSyms;
        void operator()()
        {
            client.remap(four, fourSyms);
            client.remap(spare, spareSyms);
        }
        ~Restore() { (*this)(); }
    } restore{*other, oldFour, spare, other->symbols(oldFour), other->symbols(spare)};
    other->remap(oldFour, {'$'});
    other->remap(spare, {'q', '4'});
    // The manager grabs anew when the mapping change reaches its connection, which nothing here
    // can watch: type until a press lands. A press before the new grab reaches no hook at all.
    const auto typeUntilHooked = [&](std::size_t count) {
        return waitUntil(
            [&] {
                if (hooked.size() < count) {
                    type('4'); // the test client finds "4" where the map has it now
                    spin(20);
                }
                return hooked.size() >= count;
            },
            30'000);
    };
    EXPECT_TRUE(typeUntilHooked(1));

    restore();
    EXPECT_TRUE(typeUntilHooked(2)) << "and back";
    spin(20);
    for (std::uint32_t id : hooked)
        EXPECT_EQ(id, 2u) << "every press that landed was the area key's";
}

TEST_F(ShortcutsX11Test, pressesAfterARegisteredManagerWasDestroyedReachNothing)
{
    {
        ShortcutManager manager(*captureManager, keyboard);
        manager.registerHotKeys();
        observe(manager);
    }
    type('4');
    type('3');
    spin(200);
    EXPECT_TRUE(hooked.empty());
    EXPECT_EQ(shownTopLevel<SelectionView>(), nullptr);
    EXPECT_TRUE(other->grab('4', XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT)) << "its grabs ended with it";
}

} // namespace
} // namespace zandrel
