// Published values and change notices for the main-thread models.
//
// The editor's models behave like reactive published properties: every assignment notifies,
// also of a value equal to the old one; a subscriber never runs inside the assignment but on a
// later turn of the main loop; subscribing delivers the current value once; and the subscriber
// is held only weakly through a context QObject, so a destroyed view simply stops hearing.
// Setters must not add equality guards: several editor behaviours rely on the repeat notice.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zandrel {

// Keeps one subscription alive; destroying or resetting it stops delivery, including of
// notices already queued but not yet delivered.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<bool> alive) : m_alive(std::move(alive)) {}
    Subscription(Subscription&&) noexcept = default;
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_alive = std::move(other.m_alive);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { cancel(); }

    void cancel()
    {
        if (m_alive) {
            *m_alive = false;
            m_alive.reset();
        }
    }
    bool active() const { return m_alive && *m_alive; }

private:
    std::shared_ptr<bool> m_alive;
};

// A set of subscriptions owned by one subscriber; emptied before binding to a new model.
class SubscriptionSet {
public:
    void insert(Subscription s) { m_items.push_back(std::move(s)); }
    void clear() { m_items.clear(); }
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }

private:
    std::vector<Subscription> m_items;
};

namespace detail {

template <typename... Args>
class SubscriberList {
public:
    using Handler = std::function<void(const Args&...)>;

    Subscription add(QObject* context, Handler handler)
    {
        auto alive = std::make_shared<bool>(true);
        m_entries.push_back(Entry{QPointer<QObject>(context), std::move(handler), alive});
        return Subscription(alive);
    }

    // Queues one delivery per live subscriber. The values are copied at assignment time.
    void notify(const Args&... args)
    {
        prune();
        for (const Entry& e : m_entries) {
            if (!e.context)
                continue;
            QMetaObject::invokeMethod(
                e.context.data(),
                [handler = e.handler, weakAlive = std::weak_ptr<bool>(e.alive), args...]() {
                    auto alive = weakAlive.lock();
                    if (alive && *alive)
                        handler(args...);
                },
                Qt::QueuedConnection);
        }
    }

    // Queues a delivery to one subscriber only (the replay on subscribe).
    static void deliverOnce(QObject* context, const Handler& handler, const std::shared_ptr<bool>& alive,
                            const Args&... args)
    {
        QMetaObject::invokeMethod(
            context,
            [handler, weakAlive = std::weak_ptr<bool>(alive), args...]() {
                auto a = weakAlive.lock();
                if (a && *a)
                    handler(args...);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<bool> lastAlive() const { return m_entries.empty() ? nullptr : m_entries.back().alive; }

private:
    struct Entry {
        QPointer<QObject> context;
        Handler handler;
        std::shared_ptr<bool> alive;
    };

    void prune()
    {
        std::erase_if(m_entries, [](const Entry& e) { return !e.context || !*e.alive; });
    }

    std::vector<Entry> m_entries;
};

} // namespace detail

// A change notice without a value: the model-wide "something changed" stream.
class ChangeNotifier {
public:
    Subscription subscribe(QObject* context, std::function<void()> handler)
    {
        return m_list.add(context, [h = std::move(handler)]() { h(); });
    }
    void notify() { m_list.notify(); }

private:
    detail::SubscriberList<> m_list;
};

// One published property. `owner` (optional) is the model-wide notifier that also hears every
// assignment, as an observable object's change stream does.
template <typename T>
class Published {
public:
    explicit Published(T initial = T{}, ChangeNotifier* owner = nullptr) : m_value(std::move(initial)), m_owner(owner)
    {
    }
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& value() const { return m_value; }
    const T& operator()() const { return m_value; }

    // Stores and notifies, whether or not the value changed.
    void set(T v)
    {
        if (m_didSet) {
            T old = std::exchange(m_value, std::move(v));
            notify();
            m_didSet(old);
            return;
        }
        m_value = std::move(v);
        notify();
    }

    // In-place modification counts as one assignment: one notification after the edit.
    template <typename F>
    void modify(F&& edit)
    {
        if (m_didSet) {
            T old = m_value;
            edit(m_value);
            notify();
            m_didSet(old);
            return;
        }
        edit(m_value);
        notify();
    }

    // A model rule that follows every assignment of this property (resetting a dependent
    // property, persisting a setting). It runs synchronously, after the assignment has been
    // published, with the value it replaced, so the dependent notice is queued after this one.
    void setDidSet(std::function<void(const T& oldValue)> hook) { m_didSet = std::move(hook); }

    // Subscribes with a handler taking the delivered value; the current value is delivered
    // once on a later turn, then every later assignment.
    Subscription subscribe(QObject* context, std::function<void(const T&)> handler)
    {
        Subscription s = m_list.add(context, handler);
        detail::SubscriberList<T>::deliverOnce(context, handler, m_list.lastAlive(), m_value);
        return s;
    }

private:
    void notify()
    {
        if (m_owner)
            m_owner->notify();
        m_list.notify(m_value);
    }

    T m_value;
    ChangeNotifier* m_owner;
    detail::SubscriberList<T> m_list;
    std::function<void(const T&)> m_didSet;
};

} // namespace zandrel
