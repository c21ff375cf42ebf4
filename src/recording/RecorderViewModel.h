// The screen recorder as the user sees it: a toggle that first asks for an area and records it
// (with the system's sound unless the user turned that off) into an MP4 file in the movies
// folder, and then stops, finishes the file and reveals it. While recording it counts the
// elapsed time once a second, publishes it for the status menu and shows it in a floating
// indicator with its own Stop button.
//
// Main thread. The state goes idle → recording only once the stream runs, recording →
// stopping → idle when stopped. A toggle while a start is under way or while stopping is
// ignored. Nothing written is lost: a failed start removes its empty file and tells the user; a
// stream that dies or a movie that cannot be written further (a full disk) stops the recording,
// keeps what was written as a movie that plays and tells the user; a recording whose sound
// cannot start keeps the picture and says so; destroying the model (the program quitting)
// finishes a running recording first.
#pragma once

#include "base/Observable.h"
#include "platform/CaptureAccess.h"
#include "platform/ScreenSource.h"
#include "platform/WindowManagerHints.h"
#include "recording/RecordingAssetWriter.h"
#include "recording/RecordingBridge.h"
#include "recording/RecordingEngine.h"
#include "recording/RecordingOverlayWindow.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zandrel {

class RecorderViewModel : public QObject {
public:
    enum class State { idle, recording, stopping };

    // What the recorder drives; every member has a real default (see defaultServices), tests
    // replace them.
    struct Services {
        platform::ScreenSource* screen = nullptr;
        platform::CaptureAccess* access = nullptr; // nothing: access granted
        platform::WindowManagerHints* hints = nullptr; // for the indicator; nothing: no hints
        // Asks the user for an area: global points, bottom-left origin; nothing when cancelled.
        std::function<QCoro::Task<std::optional<QRectF>>()> selectArea;
        std::function<void()> showPermissionAlert;
        // The folder recordings go into (created when missing).
        std::function<QString()> moviesFolder;
        // Shows a finished file in the file browser.
        std::function<void(const QString& path)> reveal;
        // Tells the user something about a recording that they did not ask for: that it did
        // not start, that it stopped by itself, that it runs without sound; a headline and the
        // details. `keepClear` is the area being recorded, in Qt's global coordinates (empty
        // when none): a message shown inside it would be in the movie.
        std::function<void(const QString& headline, const QString& details, const QRect& keepClear)> notify;
        // Whole seconds of the Unix time, for the file name.
        std::function<std::int64_t()> unixTime;
        // Whether a recording takes the system's sound ("Capture System Audio"), asked at each
        // start; nothing: it does. Without it the movie has no audio track and the sound server
        // is not contacted.
        std::function<bool()> capturesSystemAudio;
        std::chrono::milliseconds tickInterval{1000};
    };
    // The real ones for `screen`: the area-selection overlay, the permission alert, the XDG
    // videos folder + "Zandrel", the file manager's ShowItems, a message box.
    static Services defaultServices(platform::ScreenSource& screen, platform::CaptureAccess* access = nullptr,
                                    platform::WindowManagerHints* hints = nullptr);

    explicit RecorderViewModel(Services services);
    ~RecorderViewModel() override;

    ChangeNotifier changes;
    Published<State> state{State::idle, &changes};
    Published<double> recordingDuration{0.0, &changes};
    Published<QString> formattedDuration{QStringLiteral("00:00"), &changes};

    QCoro::Task<> toggleRecording();
    // Quitting: a running recording is stopped and its movie finished before this returns
    // (the event loop does not turn). Nothing without one.
    void finishBeforeQuit();
    QCoro::Task<> startRecording();
    QCoro::Task<> stopRecording();
    void startTimer();
    void updateDuration();
    void showOverlay();
    void closeOverlay();

    // "%02d:%02d" of the whole minutes (not capped) and the remaining whole seconds.
    static QString formatDuration(double seconds);

    // The stream configuration of a selection (global points, bottom-left origin) on the
    // current screen: the display that holds it whole (else the first), the area relative to
    // that display, the size in whole points rounded down to even numbers. Nothing without a
    // display.
    struct Target {
        platform::Display display;
        platform::StreamConfiguration configuration;
    };
    static std::optional<Target> target(const QRectF& selection, const platform::ShareableContent& content,
                                        bool withAudio = true);

    // Where a window of `size` (its frame included) goes to keep clear of `area`: beside it on
    // the screen that holds its centre (below, above, right, left, centred along that side),
    // else in the middle of another screen; where the screens allow none of these, wherever it
    // covers the least of the area. Screens are given by their available areas; all in Qt's
    // global coordinates.
    static QPoint clearOf(QSize size, const QRect& area, const QList<QRect>& screens);

    // Whether the next recording takes the system's sound.
    bool capturesSystemAudio() const;

    // Read by tests and the status menu.
    bool isStarting() const { return m_starting; }
    RecordingOverlayWindow* overlayWindow() const { return m_overlayWindow.get(); }
    const std::shared_ptr<RecordingAssetWriter>& assetWriter() const { return m_assetWriter; }
    const std::unique_ptr<RecordingEngine>& engine() const { return m_engine; }

private:
    // The start flow after the permission check; the error of a failed start.
    QCoro::Task<Result<void>> start();
    // The new recording's writer, set up and writing (and kept in m_assetWriter): its file is
    // created exclusively ("recording_<t>.mp4", then "recording_<t> 2.mp4" and so on while
    // taken).
    Result<std::shared_ptr<RecordingAssetWriter>> makeWriter(const QString& folder, QSize size, bool withAudio);
    void failStart(const Error& error);
    void stoppedByItself(const Error& error);
    void reset();

    Services m_services;
    bool m_starting = false;
    // The user has been told why this recording ended (it stopped by itself); its stop says no more.
    bool m_endExplained = false;
    // The area of the recording being made, in Qt's global coordinates; empty without one.
    QRect m_area;
    std::unique_ptr<RecordingEngine> m_engine;
    std::shared_ptr<RecordingAssetWriter> m_assetWriter;
    std::shared_ptr<RecordingBridge> m_bridge;
    std::unique_ptr<QTimer> m_timer;
    std::optional<std::chrono::steady_clock::time_point> m_startTime;
    std::unique_ptr<RecordingOverlayWindow> m_overlayWindow;
};

} // namespace zandrel
