// A display's keyboard for tests: grabbers that collide with each other and with "another
// program" as X clients do, presses that reach whichever grabber owns the combination, and
// switches for the faults a hot-key manager must not hide (a registration that swallows a
// taken combination, an ungrab that keeps the grab, a display that cannot be reached).
//
// Presses are delivered at once, inside pressKeys() or press(). Main thread.
#pragma once

#include "platform/HotKeyService.h"

#include <memory>
#include <vector>

namespace zandrel::platform::fake {

class FakeHotKeyService final : public HotKeyService {
public:
    struct Faults {
        // connect() fails with kHotKeyNoConnection.
        bool refuseConnection = false;
        // A grab of a combination someone else owns reports success and grabs nothing.
        bool swallowTaken = false;
        // An ungrab forgets the ref but the combination stays grabbed by its connection.
        bool ungrabKeepsGrab = false;
        // What pressKeys() and releaseKeys() answer instead of pressing.
        HotKeyStatus pressStatus = kHotKeyOk;
    };

    FakeHotKeyService();
    ~FakeHotKeyService() override;

    Faults faults;

    // Another program grabs the combination (its owner is no grabber of this service).
    void takeByAnotherProgram(QKeyCombination combination);
    void releaseByAnotherProgram(QKeyCombination combination);
    // Whether any client holds the combination now.
    bool isGrabbed(QKeyCombination combination) const;
    // Grabbers connected and not yet destroyed.
    int openConnections() const;

    // A press and release of the combination, as the user types it; true when a grabber with a
    // handler received it.
    bool press(QKeyCombination combination);

    std::unique_ptr<HotKeyGrabber> connect(HotKeyStatus& status) override;
    bool canSynthesizeKeys() override { return true; }
    // A held combination is not pressed again until it was released.
    HotKeyStatus pressKeys(QKeyCombination combination) override;
    HotKeyStatus releaseKeys(QKeyCombination combination) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace zandrel::platform::fake
