/*
 * Simulates a display's hot-key grabs in memory. Grabbers connected through the service share one
 * State that maps each combination to its owning connection and each connection to its press
 * handler. Presses look up the owner and call its handler directly. Faults are read through a
 * pointer that the service points at a static default when it is destroyed, so grabbers can
 * outlive it.
 */
#include "platform/fake/FakeHotKeyService.h"

#include <algorithm>
#include <map>
#include <set>

namespace zandrel::platform::fake {

namespace {

// Connection ids start at 1, so this owner never matches a grabber and has no handler, and a press
// of its combination reaches nobody.
constexpr int kAnotherProgram = -1;

} // namespace

struct FakeHotKeyService::State {
    const Faults* faults = nullptr;
    int nextConnection = 1;
    int openConnections = 0;
    // Combination (Qt's combined int) -> the connection that grabbed it.
    std::map<int, int> owners;
    // Each entry points at a grabber's own handler member. The grabber erases its entry in
    // removeHandler() and in its destructor, before that member goes away.
    std::map<int, HotKeyGrabber::PressHandler*> handlers;
    std::set<int> held;
};

namespace {

class FakeHotKeyGrabber final : public HotKeyGrabber {
public:
    explicit FakeHotKeyGrabber(std::shared_ptr<FakeHotKeyService::State> state)
        : m_state(std::move(state)), m_id(m_state->nextConnection++)
    {
        ++m_state->openConnections;
    }

    ~FakeHotKeyGrabber() override
    {
        // The display releases what a closed connection held.
        std::erase_if(m_state->owners, [&](const auto& entry) { return entry.second == m_id; });
        m_state->handlers.erase(m_id);
        --m_state->openConnections;
    }

    HotKeyStatus installHandler(PressHandler handler) override
    {
        m_handler = std::move(handler);
        m_state->handlers[m_id] = &m_handler;
        return kHotKeyOk;
    }

    void removeHandler() override
    {
        m_handler = nullptr;
        m_state->handlers.erase(m_id);
    }

    HotKeyStatus grab(QKeyCombination combination, Ref& ref) override
    {
        const int key = combination.toCombined();
        // A combination that is already owned is refused, even when this connection owns it. With
        // swallowTaken the grab reports success and hands out a ref, but the owner stays as it
        // was.
        if (auto owner = m_state->owners.find(key); owner != m_state->owners.end()) {
            if (!m_state->faults->swallowTaken)
                return kHotKeyTaken;
        } else {
            m_state->owners[key] = m_id;
        }
        ref = m_nextRef++;
        m_refs[ref] = key;
        return kHotKeyOk;
    }

    void ungrab(Ref ref) override
    {
        auto it = m_refs.find(ref);
        if (it == m_refs.end())
            return;
        // Only this connection's own grab is dropped, so a ref from a swallowed grab leaves the
        // real owner in place. With ungrabKeepsGrab the ownership lingers until the grabber is
        // destroyed.
        if (!m_state->faults->ungrabKeepsGrab) {
            auto owner = m_state->owners.find(it->second);
            if (owner != m_state->owners.end() && owner->second == m_id)
                m_state->owners.erase(owner);
        }
        m_refs.erase(it);
    }

    void sync() override {}

private:
    std::shared_ptr<FakeHotKeyService::State> m_state;
    int m_id;
    Ref m_nextRef = 1;
    std::map<Ref, int> m_refs;
    PressHandler m_handler;
};

} // namespace

FakeHotKeyService::FakeHotKeyService() : m_state(std::make_shared<State>()) { m_state->faults = &faults; }

FakeHotKeyService::~FakeHotKeyService()
{
    // Grabbers may outlive the service; they go on without faults.
    static const Faults none;
    m_state->faults = &none;
}

void FakeHotKeyService::takeByAnotherProgram(QKeyCombination combination)
{
    m_state->owners[combination.toCombined()] = kAnotherProgram;
}

void FakeHotKeyService::releaseByAnotherProgram(QKeyCombination combination)
{
    auto owner = m_state->owners.find(combination.toCombined());
    if (owner != m_state->owners.end() && owner->second == kAnotherProgram)
        m_state->owners.erase(owner);
}

bool FakeHotKeyService::isGrabbed(QKeyCombination combination) const
{
    return m_state->owners.count(combination.toCombined()) > 0;
}

int FakeHotKeyService::openConnections() const { return m_state->openConnections; }

std::unique_ptr<HotKeyGrabber> FakeHotKeyService::connect(HotKeyStatus& status)
{
    if (faults.refuseConnection) {
        status = kHotKeyNoConnection;
        return nullptr;
    }
    status = kHotKeyOk;
    return std::make_unique<FakeHotKeyGrabber>(m_state);
}

bool FakeHotKeyService::press(QKeyCombination combination)
{
    const int key = combination.toCombined();
    // A combination held through pressKeys() blocks further presses until releaseKeys() is called.
    if (m_state->held.count(key))
        return false;
    auto owner = m_state->owners.find(key);
    if (owner == m_state->owners.end())
        return false;
    auto handler = m_state->handlers.find(owner->second);
    if (handler == m_state->handlers.end() || !*handler->second)
        return false;
    // A copy: the handler may destroy its grabber.
    const HotKeyGrabber::PressHandler deliver = *handler->second;
    deliver(combination);
    return true;
}

HotKeyStatus FakeHotKeyService::pressKeys(QKeyCombination combination)
{
    // A fault status is returned without touching the held set.
    if (faults.pressStatus != kHotKeyOk)
        return faults.pressStatus;
    // The combination counts as held even when no grabber received the press, and the answer is
    // kHotKeyOk either way.
    const bool wasHeld = m_state->held.count(combination.toCombined()) > 0;
    if (!wasHeld)
        press(combination);
    m_state->held.insert(combination.toCombined());
    return kHotKeyOk;
}

HotKeyStatus FakeHotKeyService::releaseKeys(QKeyCombination combination)
{
    if (faults.pressStatus != kHotKeyOk)
        return faults.pressStatus;
    m_state->held.erase(combination.toCombined());
    return kHotKeyOk;
}

} // namespace zandrel::platform::fake
