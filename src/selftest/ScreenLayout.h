// The screens as the self-test's capture checks see them: each with its name, its frame in
// global points with a bottom-left origin (the rectangles ScreenCaptureManager takes) and its pixels
// per point, plus the screen that overlays cover. Read from Qt's screens when a check runs;
// tests hand in a layout of their own to match a fake screen source.
#pragma once

#include "platform/ShareableContent.h"

#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace zandrel::SelfTest {

struct ScreenInfo {
    QString name; // the RandR monitor name; empty when unknown
    QRectF frame; // global points, bottom-left origin at the primary display
    double backingScaleFactor = 1.0;
};

struct ScreenLayout {
    std::vector<ScreenInfo> screens;
    std::optional<ScreenInfo> mainScreen;
};

// Qt's screens now; the main screen is the one the capture overlays cover.
ScreenLayout currentScreenLayout();

// The primary screen's pixels per point (1 without a screen): the density at which fixtures
// are drawn, as a drawing made for the screen would be.
double screenPixelRatio();

// Whether the screen shows that display of the screen source: they carry the same monitor name.
// A screen without a name matches nothing.
bool screenMatchesDisplay(const ScreenInfo& screen, const platform::Display& display);

} // namespace zandrel::SelfTest
