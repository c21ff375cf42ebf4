// The screens the card stack lays cards out on, as it needs them: each screen's display id, its
// frame and its visible frame (the part not covered by panels and docks), in Qt's global
// coordinates, plus the pointer's position and the main screen.
//
// The real screens come from Qt; a display's id is the one the platform's screen source gives
// the same monitor, 0 when it cannot be told. Tests lay out screens of their own.
#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace zandrel {

namespace platform {
class ScreenSource;
}

struct CardScreen {
    std::uint32_t displayID = 0;
    QRect frame;
    QRect visibleFrame;
};

class CardScreens {
public:
    virtual ~CardScreens() = default;

    virtual std::vector<CardScreen> screens() const = 0;
    virtual QPoint pointer() const = 0;
    // The primary screen; nothing without screens.
    virtual std::optional<CardScreen> mainScreen() const = 0;
};

class QtCardScreens : public CardScreens {
public:
    using DisplayIDs = std::function<std::uint32_t(const QScreen&)>;

    // Without a way to tell display ids every screen is display 0.
    explicit QtCardScreens(DisplayIDs displayIDs = {});

    // Display ids of the screen source's displays, matched to Qt's screens by monitor name and
    // read again when a screen is not known yet. The source must outlive the function.
    static DisplayIDs displayIDsFrom(platform::ScreenSource& source);

    std::vector<CardScreen> screens() const override;
    QPoint pointer() const override;
    std::optional<CardScreen> mainScreen() const override;

private:
    CardScreen describe(const QScreen& screen) const;

    DisplayIDs m_displayIDs;
};

} // namespace zandrel
