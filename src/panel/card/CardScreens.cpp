/*
 * Adapts Qt's screen list, primary screen and cursor position into the CardScreen records the card
 * stack reads, attaching a display id to each screen through an optional lookup function.
 */
#include "panel/card/CardScreens.h"

#include "platform/ScreenSource.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

namespace zandrel {

QtCardScreens::QtCardScreens(DisplayIDs displayIDs) : m_displayIDs(std::move(displayIDs)) {}

QtCardScreens::DisplayIDs QtCardScreens::displayIDsFrom(platform::ScreenSource& source)
{
    // The map is shared by every copy of the returned function, so all copies fill and read one
    // cache.
    auto known = std::make_shared<QHash<QString, std::uint32_t>>();
    return [&source, known](const QScreen& screen) -> std::uint32_t {
        // An unknown name clears and refills the whole map, so unplugged displays drop out; a name
        // the source still lacks yields 0 and causes a reread on every call.
        if (!known->contains(screen.name())) {
            known->clear();
            if (const auto content = source.shareableContent()) {
                for (const platform::Display& d : content.value().displays)
                    known->insert(d.name, d.displayID);
            }
        }
        return known->value(screen.name(), 0);
    };
}

CardScreen QtCardScreens::describe(const QScreen& screen) const
{
    return CardScreen{m_displayIDs ? m_displayIDs(screen) : 0, screen.geometry(), screen.availableGeometry()};
}

std::vector<CardScreen> QtCardScreens::screens() const
{
    std::vector<CardScreen> out;
    for (const QScreen* screen : QGuiApplication::screens())
        out.push_back(describe(*screen));
    return out;
}

QPoint QtCardScreens::pointer() const { return QCursor::pos(); }

std::optional<CardScreen> QtCardScreens::mainScreen() const
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return describe(*screen);
    return std::nullopt;
}

} // namespace zandrel
