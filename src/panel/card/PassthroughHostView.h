// A view that hosts drawn layers of a card (its rim, accent tint and countdown line) and never
// takes the mouse: the chrome's click-through view under the card's name for it.
#pragma once

#include "chrome/ChromePassthroughView.h"

namespace zandrel {

using PassthroughHostView = ChromePassthroughView;

} // namespace zandrel
