// setShown: the deferred hide, a show that undoes a hide still under way, the rise with its
// spring, reduced motion, and the slab's shadow sharing the look.
#include "chrome/ChromeMotion.h"
#include "chrome/DampedSpring.h"
#include "chrome/EditorSlabView.h"
#include "chrome/SlabShadowView.h"
#include "support/TestSupport.h"

#include <QAbstractAnimation>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace zandrel;

namespace {

struct Stage {
    QWidget window;
    QWidget* view;
    Stage()
    {
        window.resize(200, 120);
        view = new QWidget(&window);
        view->setGeometry(20, 20, 100, 40);
        window.show();
        test::spin(10);
    }
};

// Moves every animation on a clock of its own, by hand. A loaded machine may otherwise let a whole
// fade pass between two frames (nothing partial to see) or fire the hide's timer before the
// sink's last frame. Stepping delivers queued calls but never runs timers, so a pending hide
// stays pending until a test turns the event loop itself.
class SteppedAnimations : public QAnimationDriver {
public:
    static constexpr int frameMs = 16;

    SteppedAnimations() { install(); }
    ~SteppedAnimations() override { uninstall(); }
    SteppedAnimations(const SteppedAnimations&) = delete;
    SteppedAnimations& operator=(const SteppedAnimations&) = delete;

    qint64 elapsed() const override { return m_now - m_startedAt; }

    // Moves the animations on by `ms`, a frame at a time.
    void step(int ms)
    {
        for (int left = ms; left > 0; left -= frameMs) {
            // An animation joins the timer a queued call after its start.
            QCoreApplication::sendPostedEvents();
            m_now += std::min(left, frameMs);
            advance();
        }
        QCoreApplication::sendPostedEvents();
    }

    // Steps frame by frame until the predicate holds, for at most `limitMs` of animation time.
    bool stepUntil(const std::function<bool()>& predicate, int limitMs)
    {
        for (int ran = 0; !predicate(); ran += frameMs) {
            if (ran >= limitMs)
                return false;
            step(frameMs);
        }
        return true;
    }

protected:
    void start() override
    {
        m_startedAt = m_now;
        QAnimationDriver::start();
    }

private:
    qint64 m_now = 0;
    qint64 m_startedAt = 0;
};

class ChromeMotionTest : public ::testing::Test {
protected:
    void TearDown() override { ChromeMotion::setReduceMotionOverride(std::nullopt); }
};

} // namespace

TEST(DampedSpring, releasesFromOneAndSettlesOnItsOwnTime)
{
    struct Case {
        const char* name;
        DampedSpring spring;
        bool overshoots;
    };
    const Case cases[] = {
        {"chrome rise", {1, 420, 26}, true},
        {"critically damped", {1, 100, 20}, false},
        {"overdamped", {1, 100, 60}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.spring.displacement(0), 1.0);
        const double settle = c.spring.settlingDuration();
        EXPECT_GT(settle, 0.1);
        EXPECT_LT(settle, 5.0);
        for (double t = settle; t < settle + 1.0; t += 0.01)
            ASSERT_LT(std::abs(c.spring.displacement(t)), 0.001);
        EXPECT_GE(std::abs(c.spring.displacement(settle - 0.02)), 0.0009);
        double lowest = 1.0;
        for (double t = 0; t < settle; t += 0.001)
            lowest = std::min(lowest, c.spring.displacement(t));
        EXPECT_EQ(lowest < -1e-4, c.overshoots);
    }
    // The chrome's spring: zeta = 26 / (2 sqrt 420) = 0.634, envelope exp(-13 t).
    const DampedSpring rise{1, 420, 26};
    EXPECT_NEAR(rise.settlingDuration(), 0.53, 0.08);
}

TEST_F(ChromeMotionTest, hideFadesAtOnceAndHidesAfterTheDelay)
{
    SteppedAnimations animations;
    Stage s;
    setShown(s.view, false);
    EXPECT_EQ(alphaValue(s.view), 0.0);
    EXPECT_FALSE(isChromeShown(s.view));
    const ChromeMotion* m = ChromeMotion::find(s.view);
    animations.step(ChromeMotion::hideFadeMs + SteppedAnimations::frameMs);
    EXPECT_EQ(m->presentationAlpha(), 0.0);
    EXPECT_EQ(m->presentationOffset(), 0.0) << "back at rest after the sink";
    EXPECT_FALSE(s.view->isHidden()) << "hidden only after 0.15 s";
    EXPECT_TRUE(test::waitUntil([&] { return s.view->isHidden(); }, 1000));
    EXPECT_EQ(alphaValue(s.view), 0.0);

    setShown(s.view, true);
    EXPECT_FALSE(s.view->isHidden());
    EXPECT_EQ(alphaValue(s.view), 1.0);
    EXPECT_TRUE(isChromeShown(s.view));
    EXPECT_TRUE(animations.stepUntil([&] { return m->presentationAlpha() == 1.0; }, ChromeMotion::showFadeMs + 100));
}

// On a slow or busy machine the fade's and the sink's last ticks can come after the deferred
// hide: the hidden view is at rest all the same, and the next show rises the whole distance.
TEST_F(ChromeMotionTest, aHideWhoseAnimationsLagStillEndsAtRest)
{
    Stage s;
    setShown(s.view, false);
    const ChromeMotion* m = ChromeMotion::find(s.view);
    const auto animations = m->findChildren<QAbstractAnimation*>();
    ASSERT_FALSE(animations.isEmpty());
    for (QAbstractAnimation* a : animations)
        a->pause(); // their remaining ticks have not come yet
    ASSERT_TRUE(test::waitUntil([&] { return s.view->isHidden(); }, 1000));
    EXPECT_EQ(m->presentationAlpha(), 0.0);
    EXPECT_EQ(m->presentationOffset(), 0.0);

    setShown(s.view, true);
    EXPECT_EQ(m->presentationOffset(), ChromeMotion::riseDistance);
}

TEST_F(ChromeMotionTest, showWithinTheHideDelayWins)
{
    // An owner that compares what it wants with isChromeShown sees the hide at once, shows the
    // view again while the fade is under way, and the pending hide must not take it away.
    Stage s;
    {
        SteppedAnimations animations;
        setShown(s.view, false);
        animations.step(60);
        const double fading = ChromeMotion::find(s.view)->presentationAlpha();
        EXPECT_GT(fading, 0.0);
        EXPECT_LT(fading, 1.0);
        ASSERT_FALSE(s.view->isHidden());
        ASSERT_FALSE(isChromeShown(s.view));
        setShown(s.view, true);
    }
    test::spin(ChromeMotion::hideDelayMs + 150);
    EXPECT_FALSE(s.view->isHidden());
    EXPECT_EQ(alphaValue(s.view), 1.0);

    // Hide, show, hide in quick succession: hidden only after the last hide's own delay.
    QElapsedTimer clock;
    clock.start();
    setShown(s.view, false);
    test::spin(40);
    setShown(s.view, true);
    setShown(s.view, false);
    const qint64 lastHide = clock.elapsed();
    ASSERT_TRUE(test::waitUntil([&] { return s.view->isHidden(); }, 1000));
    EXPECT_GE(clock.elapsed() - lastHide, ChromeMotion::hideDelayMs - 5);
}

// A hide timer that outlived its view would read the freed view when it fires. A plain build may
// pass that by luck; the sanitizer run of scripts/test stops on it (a heap use after free), which
// is what this test is for.
TEST_F(ChromeMotionTest, aViewDestroyedDuringTheDelayIsLeftAlone)
{
    Stage s;
    setShown(s.view, false);
    delete s.view;
    test::spin(ChromeMotion::hideDelayMs + 100);
    EXPECT_TRUE(s.window.children().isEmpty());
}

TEST_F(ChromeMotionTest, riseStartsBelowSinksOnHideAndContinuesWhenInterrupted)
{
    SteppedAnimations animations;
    Stage s;
    const QRect frame = s.view->geometry();
    setShown(s.view, true);
    const ChromeMotion* m = ChromeMotion::find(s.view);
    // y grows down: a show starts 6 below its place.
    EXPECT_EQ(m->presentationOffset(), ChromeMotion::riseDistance);
    ASSERT_TRUE(animations.stepUntil([&] { return !m->riseRunning(); }, 2000));
    EXPECT_EQ(m->presentationOffset(), 0.0);
    EXPECT_EQ(s.view->geometry(), frame) << "only the look moves, never the frame";

    setShown(s.view, false);
    EXPECT_EQ(m->presentationOffset(), 0.0);
    animations.step(ChromeMotion::hideRiseMs * 2 / 3);
    ASSERT_TRUE(m->riseRunning());
    const double sinking = m->presentationOffset();
    EXPECT_GT(sinking, 1.0);
    EXPECT_LT(sinking, ChromeMotion::riseDistance);
    EXPECT_EQ(s.view->geometry(), frame);

    // A show now starts from where the view is on screen, not from 6 below.
    setShown(s.view, true);
    EXPECT_DOUBLE_EQ(m->presentationOffset(), sinking);
    ASSERT_TRUE(animations.stepUntil([&] { return !m->riseRunning(); }, 2000));
    EXPECT_EQ(m->presentationOffset(), 0.0);
    EXPECT_FALSE(s.view->isHidden());
}

TEST_F(ChromeMotionTest, reducedMotionOnlyFades)
{
    ChromeMotion::setReduceMotionOverride(true);
    SteppedAnimations animations;
    Stage s;
    setShown(s.view, false);
    const ChromeMotion* m = ChromeMotion::find(s.view);
    double maxOffset = 0.0;
    const auto track = [&] { maxOffset = std::max(maxOffset, std::abs(m->presentationOffset())); };
    animations.step(ChromeMotion::hideFadeMs / 2);
    track();
    EXPECT_GT(m->presentationAlpha(), 0.0) << "the fade still runs";
    EXPECT_LT(m->presentationAlpha(), 1.0) << "the fade still runs";
    ASSERT_TRUE(animations.stepUntil(
        [&] {
            track();
            return m->presentationAlpha() == 0.0;
        },
        1000));
    ASSERT_TRUE(test::waitUntil([&] { return s.view->isHidden(); }, 1000));
    setShown(s.view, true);
    ASSERT_TRUE(animations.stepUntil(
        [&] {
            track();
            return m->presentationAlpha() == 1.0;
        },
        1000));
    EXPECT_EQ(maxOffset, 0.0);
}

TEST_F(ChromeMotionTest, slabShadowSharesTheSlabsLook)
{
    QWidget host;
    host.resize(300, 200);
    auto* slab = new EditorSlabView(17, false, &host);
    slab->setContentSize({100, 26}, {4, 6, 4, 6});
    slab->move(40, 40);
    host.show();
    test::spin(10);
    SlabShadowView* shadow = slab->slabShadow();

    setShown(slab, false);
    ASSERT_TRUE(test::waitUntil([&] { return slab->isHidden(); }, 1000));
    EXPECT_TRUE(shadow->isHidden());
    EXPECT_EQ(shadow->lookOpacity(), 0.0);

    setShown(slab, true);
    EXPECT_FALSE(shadow->isHidden());
    EXPECT_EQ(shadow->lookOffset(), ChromeMotion::riseDistance);
    ASSERT_TRUE(test::waitUntil([&] { return ChromeMotion::find(slab)->presentationAlpha() == 1.0; }, 1000));
    EXPECT_EQ(shadow->lookOpacity(), 1.0);

    setAlphaValue(slab, 0.0);
    EXPECT_EQ(shadow->lookOpacity(), 0.0);
}
