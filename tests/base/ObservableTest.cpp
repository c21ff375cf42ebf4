/*
 * Checks Published values and their subscriptions. A subscriber hears the current value and every
 * later assignment, never inside subscribe or set, only once test::spin runs. It hears nothing
 * more once its context is destroyed, its Subscription is cancelled or its SubscriptionSet is
 * cleared. A ChangeNotifier shared by several properties hears each assignment to any of them.
 */
#include "base/Observable.h"
#include "support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace zandrel;

TEST(Observable, ReplaysCurrentValueOnSubscribeOnALaterTurn)
{
    Published<int> value(7);
    QObject context;
    std::vector<int> seen;
    Subscription s = value.subscribe(&context, [&](const int& v) { seen.push_back(v); });
    EXPECT_TRUE(seen.empty()) << "delivery must not happen inside subscribe";
    test::spin();
    EXPECT_EQ(seen, std::vector<int>{7});
}

TEST(Observable, NotifiesEveryAssignmentEvenOfAnEqualValueAfterTheAssignment)
{
    Published<int> value(1);
    QObject context;
    std::vector<int> seen;
    Subscription s = value.subscribe(&context, [&](const int& v) { seen.push_back(v); });
    test::spin();
    seen.clear();

    value.set(1);
    value.set(1);
    value.set(2);
    EXPECT_TRUE(seen.empty()) << "a subscriber runs on a later turn, not inside set()";
    test::spin();
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 2}));
}

TEST(Observable, HandlerReadsTheCurrentValueAndDeliveredValueIsTheAssignedOne)
{
    Published<int> value(0);
    QObject context;
    std::vector<std::pair<int, int>> seen; // (delivered, current)
    // value() inside the handler reads the latest value, so all three notices see 9, while each
    // one carries the value of its own assignment.
    Subscription s = value.subscribe(&context, [&](const int& v) { seen.emplace_back(v, value()); });
    value.set(5);
    value.set(9);
    test::spin();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(0, 9));
    EXPECT_EQ(seen[1], std::make_pair(5, 9));
    EXPECT_EQ(seen[2], std::make_pair(9, 9));
}

TEST(Observable, DestroyedContextOrCancelledSubscriptionStopsDeliveryOfQueuedNotices)
{
    Published<int> value(0);
    int heardByGone = 0, heardByCancelled = 0, heardByLive = 0;
    auto gone = std::make_unique<QObject>();
    QObject live;
    Subscription a = value.subscribe(gone.get(), [&](const int&) { ++heardByGone; });
    Subscription b = value.subscribe(&live, [&](const int&) { ++heardByCancelled; });
    Subscription c = value.subscribe(&live, [&](const int&) { ++heardByLive; });
    value.set(1); // queued for all three
    gone.reset();
    b.cancel();
    test::spin();
    // Notices already queued before the context was destroyed or the subscription cancelled are
    // dropped.
    EXPECT_EQ(heardByGone, 0);
    EXPECT_EQ(heardByCancelled, 0);
    // The live subscriber hears the replay of 0 and then the 1.
    EXPECT_EQ(heardByLive, 2);
}

TEST(Observable, OwnerNotifierHearsEveryPropertyAssignmentAndSetClearsSubscriptions)
{
    ChangeNotifier changes;
    Published<int> a(0, &changes);
    Published<QString> b(QString(), &changes);
    QObject context;
    int changeCount = 0;
    SubscriptionSet set;
    set.insert(changes.subscribe(&context, [&] { ++changeCount; }));
    a.set(0);
    b.modify([](QString& s) { s += QLatin1Char('x'); });
    test::spin();
    // One notice per assignment, the equal a.set(0) included, and no replay of the current state
    // on subscribe.
    EXPECT_EQ(changeCount, 2);
    EXPECT_EQ(b(), QStringLiteral("x"));

    // Clearing the set ends its subscriptions, so the later a.set(3) is not counted.
    set.clear();
    a.set(3);
    test::spin();
    EXPECT_EQ(changeCount, 2);
}
