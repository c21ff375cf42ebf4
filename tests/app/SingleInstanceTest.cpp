// The one-tray-per-user-and-display guard on the session's real X server: the first claim owns
// the display, a later one finds it owned whatever DISPLAY's spelling, and its message reaches
// the first; claims made at the same moment give exactly one owner; the display is free again
// once the owner is gone; and the owner refuses to hand its selection's content to anyone.
#include "app/SingleInstance.h"

#include "support/TestSupport.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zandrel {
namespace {

class SingleInstanceX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
    }
    // The display as the session names it, and the same server spelled otherwise.
    static QString display() { return qEnvironmentVariable("DISPLAY"); }
    static QString otherSpelling()
    {
        const QString d = display();
        return d.startsWith(QLatin1Char(':')) ? QStringLiteral("unix") + d + QStringLiteral(".0") : d;
    }
};

TEST_F(SingleInstanceX11, ASecondClaimFindsTheFirstAndItsMessageArrives)
{
    auto first = SingleInstance::claim();
    ASSERT_EQ(first->role(), SingleInstance::Role::first);
    QStringList heard;
    ASSERT_TRUE(first->listen([&](const QString& message) { heard << message; }));

    for (const QString& spelling : {display(), otherSpelling()}) {
        SCOPED_TRACE(spelling.toStdString());
        auto second = SingleInstance::claim(spelling);
        EXPECT_EQ(second->role(), SingleInstance::Role::other);
        EXPECT_FALSE(second->listen([](const QString&) {}));
        ASSERT_TRUE(second->tellFirst(QString::fromLatin1(SingleInstance::kOpenMenu)));
    }
    EXPECT_TRUE(test::waitUntil([&] { return heard.size() == 2; }, 5000));
    EXPECT_EQ(heard, QStringList(2, QString::fromLatin1(SingleInstance::kOpenMenu)));

    // Gone (as by a crash, whose closed connection the server sees as well): the next start is
    // the first again.
    first.reset();
    EXPECT_EQ(SingleInstance::claim()->role(), SingleInstance::Role::first);
}

// Starts at the same moment, each on a connection of its own as separate programs are: the
// server gives the display to exactly one, every time.
TEST_F(SingleInstanceX11, ClaimsAtTheSameMomentGiveOneFirst)
{
    constexpr int kClaims = 12, kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<SingleInstance>> claims(kClaims);
        std::barrier start(kClaims);
        std::vector<std::thread> threads;
        for (int i = 0; i < kClaims; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                claims[std::size_t(i)] = SingleInstance::claim();
            });
        for (std::thread& t : threads)
            t.join();
        int firsts = 0, others = 0;
        for (const auto& c : claims) {
            firsts += c->role() == SingleInstance::Role::first;
            others += c->role() == SingleInstance::Role::other;
        }
        ASSERT_EQ(firsts, 1);
        ASSERT_EQ(others, kClaims - 1);
    }
}

// A client that asks for the selection's content, as a clipboard tool listing selections might,
// is refused at once rather than left waiting.
TEST_F(SingleInstanceX11, AConversionOfTheSelectionIsRefused)
{
    auto first = SingleInstance::claim();
    ASSERT_EQ(first->role(), SingleInstance::Role::first);
    ASSERT_TRUE(first->listen([](const QString&) {}));

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const QByteArray name = SingleInstance::selectionName();
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(name.size()), name.constData()), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_window_t asker = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, asker, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, asker, atom->atom, XCB_ATOM_STRING, XCB_ATOM_STRING, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::free(atom);
    xcb_selection_notify_event_t answer{};
    bool answered = false;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY) {
                    answer = *reinterpret_cast<xcb_selection_notify_event_t*>(e);
                    answered = true;
                }
                std::free(e);
            }
            return answered;
        },
        5000));
    EXPECT_EQ(answer.property, xcb_atom_t(XCB_ATOM_NONE));
    xcb_disconnect(c);
}

} // namespace
} // namespace zandrel
