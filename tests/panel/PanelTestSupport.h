// What the card tests share: a private runtime folder and settings file for each test program,
// screens laid out by hand, a clock run by hand, a handler that records what a card reports, and
// a capture to show.
#pragma once

#include "panel/card/CardClock.h"
#include "panel/card/CardScreens.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace zandrel {
class CapturePanelContentView;
}

namespace zandrel::test {

// Points XDG_RUNTIME_DIR and the user settings at a new temporary folder for its lifetime.
class PrivatePlace {
public:
    PrivatePlace();
    ~PrivatePlace();
    QString runtime() const { return m_dir.path() + QStringLiteral("/runtime"); }
    QString exportFolder() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldRuntime;
};

class FakeScreens : public CardScreens {
public:
    std::vector<CardScreen> list;
    QPoint pointerAt;
    std::vector<CardScreen> screens() const override { return list; }
    QPoint pointer() const override { return pointerAt; }
    std::optional<CardScreen> mainScreen() const override
    {
        return list.empty() ? std::nullopt : std::optional<CardScreen>(list.front());
    }
};

// A screen whose visible frame is the given height and leaves 25 points free at the bottom (a
// dock or a panel there), so that from the bottom-left the visible frame starts at y 25.
CardScreen screenOf(std::uint32_t displayID, QPoint origin, int width, int visibleHeight);

class ManualClock : public CardClock {
public:
    std::unique_ptr<CardTimer> schedule(double seconds, std::function<void()> fire) override;
    // Runs every timer due within the seconds, in order of their due time.
    void advance(double seconds);
    double now() const { return m_now; }
    int pending() const;

private:
    struct Pending {
        double due;
        std::function<void()> fire;
        std::shared_ptr<bool> alive;
    };
    double m_now = 0.0;
    std::vector<Pending> m_timers;
};

// Records what the watched cards report, a line each ("copy", "save", "open", "hover true",
// "swipe -1" ...), and confirms every save.
class RecordingHandler : public QObject {
public:
    QStringList calls;

    void watch(CapturePanelContentView* view);
};

// A capture that looks like a desktop window: a title bar, a sidebar, text lines and a chart.
QImage sampleCapture(QSize pixels, double devicePixelRatio = 1.0);

} // namespace zandrel::test
