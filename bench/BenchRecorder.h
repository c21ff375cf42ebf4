// The recorder as the tray runs it, for the benches that record through it: on the given screen
// source, of a fixed area (bottom-left-origin global points, as the area selection answers),
// into a folder of the bench's, the saved movie's path kept and the user's notices printed.
#pragma once

#include "recording/RecorderViewModel.h"

#include <QElapsedTimer>
#include <QRectF>
#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

namespace zandrel::bench {

struct BenchRecorder {
    QString saved; // the movie's path once revealed
    std::unique_ptr<RecorderViewModel> model;
};

// Starts recording `area` into `folder`, turning the event loop with `turn` until the recorder
// records (at most ten seconds, which only a hang reaches). Null `model`, after saying so on
// stderr, when it did not start.
inline std::unique_ptr<BenchRecorder> startRecorder(platform::ScreenSource& source, QRectF area, const QString& folder,
                                                    const std::function<void()>& turn)
{
    auto recorder = std::make_unique<BenchRecorder>();
    auto services = RecorderViewModel::defaultServices(source);
    services.selectArea = [area]() -> QCoro::Task<std::optional<QRectF>> { co_return area; };
    services.moviesFolder = [folder] { return folder; };
    services.reveal = [r = recorder.get()](const QString& path) { r->saved = path; };
    services.notify = [](const QString& headline, const QString& details, const QRect&) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(headline), qPrintable(details));
    };
    recorder->model = std::make_unique<RecorderViewModel>(std::move(services));
    recorder->model->toggleRecording();
    QElapsedTimer wait;
    wait.start();
    while (recorder->model->state() != RecorderViewModel::State::recording && wait.elapsed() < 10000)
        turn();
    if (recorder->model->state() != RecorderViewModel::State::recording) {
        std::fprintf(stderr, "the recording did not start\n");
        recorder->model.reset();
    }
    return recorder;
}

} // namespace zandrel::bench
