// The one-tray-per-display guard in a private folder of the test: the first claim holds the
// lock, a second on the same display finds it taken and its message reaches the first; other
// displays and a released lock are free; a link planted at the lock's name is never followed.
#include "app/SingleInstance.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace zandrel {
namespace {

TEST(SingleInstance, TheDisplayKeyDropsTheScreenAndKeepsTheHost)
{
    struct Case {
        const char* display;
        const char* key;
    };
    const Case cases[] = {
        {":0", "_0"},         {":0.1", "_0"},         {"unix:0", "_0"},
        {":12", "_12"},       {"host:3.0", "host_3"}, {"10.0.0.2:1", "10.0.0.2_1"},
        {"../x:1", ".._x_1"}, {"a/b:0", "a_b_0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SingleInstance::displayKey(QString::fromLatin1(c.display)), QString::fromLatin1(c.key)) << c.display;
}

TEST(SingleInstance, ASecondClaimOnTheSameDisplayTellsTheFirst)
{
    QTemporaryDir dir;
    auto first = SingleInstance::claim(QStringLiteral(":7"), dir.path());
    ASSERT_EQ(first->role(), SingleInstance::Role::first);
    QStringList heard;
    ASSERT_TRUE(first->listen([&](const QString& message) { heard << message; }));

    auto second = SingleInstance::claim(QStringLiteral(":7.0"), dir.path());
    EXPECT_EQ(second->role(), SingleInstance::Role::other);
    EXPECT_EQ(SingleInstance::claim(QStringLiteral(":8"), dir.path())->role(), SingleInstance::Role::first)
        << "another display has a tray program of its own";
    ASSERT_TRUE(second->tellFirst(QStringLiteral("open-menu"), 2000));
    EXPECT_TRUE(test::waitUntil([&] { return heard.size() == 1; }, 5000));
    EXPECT_EQ(heard, QStringList{QStringLiteral("open-menu")});

    // Gone (as by a crash, which releases the lock as well): the next start is the first again,
    // over the socket the old one left.
    first.reset();
    second.reset();
    auto next = SingleInstance::claim(QStringLiteral(":7"), dir.path());
    EXPECT_EQ(next->role(), SingleInstance::Role::first);
    EXPECT_TRUE(next->listen([](const QString&) {}));
}

TEST(SingleInstance, ALinkAtTheLocksNameIsNotFollowed)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                        QFile::encodeName(dir.filePath(QStringLiteral("instance-_9.lock"))).constData()),
              0);
    auto instance = SingleInstance::claim(QStringLiteral(":9"), dir.path());
    EXPECT_EQ(instance->role(), SingleInstance::Role::unguarded);
    EXPECT_FALSE(QFile::exists(target)) << "nothing was created through the link";
}

} // namespace
} // namespace zandrel
