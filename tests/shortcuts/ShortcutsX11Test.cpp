// The hot keys on a real X server, pressed through XTest on the test's own connection as a user
// types them: a press reaches the hook whatever the lock keys, a held or repeated press counts
// once, without the hook the area overlay opens and Escape reaches it while the keys are still
// down, a combination another client grabbed first is reported alone and the grab is all or
// nothing, unregistering frees the combinations for another client at once, a remapped key is
// grabbed again, and a destroyed manager leaves nothing behind.
#include "shortcuts/ShortcutManager.h"

#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "platform/x11/X11HotKeyService.h"
#include "platform/x11/X11ScreenSource.h"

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
#include <cstdlib>
#include <memory>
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

    // What the server's auto-repeat sends for a held key: a release and a press at once.
    void autoRepeat(std::uint8_t keycode)
    {
        xcb_test_fake_input(m_c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        sync();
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

TEST_F(ShortcutsX11Test, aHeldOrRepeatedPressCountsOnceUntilTheKeyWasLetGo)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    observe(manager);
    const std::uint8_t four = other->keycodeOf('4');

    other->ctrlShift('4', true);
    for (int i = 0; i < 3; ++i) { // auto-repeat, and a press without a release
        spin(30);
        other->autoRepeat(four);
        spin(30);
        other->key(four, true);
    }
    spin(150);
    EXPECT_EQ(hooked, (std::vector<std::uint32_t>{2}));
    other->ctrlShift('4', false);
    spin(100); // seen up

    type('4');
    ASSERT_TRUE(waitUntil([&] { return hooked.size() == 2; }, 2000)) << "a new press after the release counts";
}

TEST_F(ShortcutsX11Test, withoutTheHookThePressOpensTheAreaOverlayAndEscapeReachesItWhileTheKeysAreHeld)
{
    ShortcutManager manager(*captureManager, keyboard);
    manager.registerHotKeys();
    ASSERT_TRUE(manager.failures().empty());

    other->ctrlShift('4', true);
    for (int i = 0; i < 3; ++i) {
        spin(40);
        other->autoRepeat(other->keycodeOf('4'));
    }
    ASSERT_TRUE(waitUntil([] { return shownTopLevel<SelectionView>() != nullptr; }, 30'000));
    // The overlay takes the keyboard once the hot key's client lets go, on its own time: Escape
    // again until it lands. Were the keyboard kept by the hot key's grab, none ever would.
    EXPECT_TRUE(waitUntil(
        [&] {
            other->key(other->keycodeOf(kEscape), true);
            other->key(other->keycodeOf(kEscape), false);
            spin(20);
            return shownTopLevel<SelectionView>() == nullptr;
        },
        10'000))
        << "Escape never reached the overlay: the keyboard was kept by the hot key's grab";
    other->ctrlShift('4', false);
    spin(300);
    EXPECT_EQ(shownTopLevel<SelectionView>(), nullptr) << "the repeated presses started no second capture";
    EXPECT_FALSE(captureManager->capturedImage());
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
