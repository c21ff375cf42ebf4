// What a frame stream captures (a whole display or one window) and how.
#pragma once

#include <QRectF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace zandrel::platform {

struct DisplayContent {
    std::uint32_t displayID = 0;
};

struct WindowContent {
    std::uint32_t windowID = 0;
};

// A display (with every window on it) or one window on its own, independent of the desktop.
using ContentFilter = std::variant<DisplayContent, WindowContent>;

enum class CaptureResolution { automatic, best, nominal };

struct StreamConfiguration {
    CaptureResolution captureResolution = CaptureResolution::automatic;
    // Points relative to the display's frame; nothing = the whole display. Ignored for windows.
    std::optional<QRectF> sourceRect;
    // Output size in pixels; 0 = the content's own pixel size.
    int width = 0;
    int height = 0;
    bool showsCursor = true;
    // Nanoseconds, so that a thirtieth of a second is exact enough (33 ms would be 30.3 a second).
    std::chrono::nanoseconds minimumFrameInterval{std::chrono::milliseconds(16)};
    // Name of the thread that delivers the samples (Linux keeps 15 bytes of it).
    QString sampleThreadName = QStringLiteral("capture");
    // The system's sound (what the default output plays) as audio samples, where the source
    // has an audio source; a stream without one delivers screen samples only.
    bool capturesAudio = false;
    QString audioThreadName = QStringLiteral("audio");
};

} // namespace zandrel::platform
