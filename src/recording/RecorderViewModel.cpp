#include "recording/RecorderViewModel.h"

#include "base/Geometry.h"
#include "base/ProcessMemory.h"
#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenCapturePermission.h"
#include "capture/ScreenSpace.h"
#include "capture/UnaskedMessage.h"
#include "platform/Workspace.h"
#include "recording/RecordingError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace zandrel {

using namespace platform;

namespace {

// A recording's frames come every thirtieth of a second.
constexpr std::chrono::nanoseconds kFrameInterval{1'000'000'000 / 30};

int evenPoints(double points) { return int(std::trunc(points)) / 2 * 2; }

// A window frame's border, in Qt's pixels; a title bar is taken as two of them.
constexpr int kFrameAllowance = 12;

// A message that does not wait for its answer and goes when dismissed. `textFlags` empty: the
// style's own (a path the user may want to copy asks for selectable text). Not modal: a
// QMessageBox is application-modal by default, and while one waited the tray menu, the
// indicator's Stop button, cards, pins and the editor took no click, and an area overlay opened
// by a hot key came up dimmed but ignored the drag. It comes when a save or the stream ends, not
// when the user asks: it leaves their keys where they are (an open menu among them).
// Shown out of `keepClear` (a recording's area) where the screens allow: Qt centres a message
// on the screen, which put it inside the recording and so into the movie.
void showMessage(QMessageBox::Icon icon, const QString& headline, const QString& details,
                 std::optional<Qt::TextInteractionFlags> textFlags = std::nullopt, const QRect& keepClear = {})
{
    auto* box = new QMessageBox(icon, QStringLiteral("Zandrel"), headline, QMessageBox::Ok);
    box->setInformativeText(details);
    if (textFlags)
        box->setTextInteractionFlags(*textFlags);
    prepareUnaskedMessage(*box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (!keepClear.isEmpty()) {
        box->adjustSize();
        QList<QRect> screens;
        for (const QScreen* screen : QGuiApplication::screens())
            screens.push_back(screen->availableGeometry());
        // The window manager's frame is not known before the window is shown: room for a title
        // bar and borders.
        const QSize framed = box->size() + QSize(2 * kFrameAllowance, 3 * kFrameAllowance);
        box->move(RecorderViewModel::clearOf(framed, keepClear, screens));
    }
    box->show();
}

} // namespace

RecorderViewModel::Services RecorderViewModel::defaultServices(ScreenSource& screen, CaptureAccess* access,
                                                               WindowManagerHints* hints)
{
    Services s;
    s.screen = &screen;
    s.access = access;
    s.hints = hints;
    s.selectArea = [&screen]() -> QCoro::Task<std::optional<QRectF>> {
        AreaSelectionOverlay overlay(screen);
        std::optional<QRectF> area = co_await overlay.selectArea();
        overlay.dismiss();
        co_return area;
    };
    s.showPermissionAlert = [] { showScreenRecordingPermissionAlert(); };
    s.moviesFolder = [] {
        return QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Zandrel");
    };
    s.notify = [](const QString& headline, const QString& details, const QRect& keepClear) {
        showMessage(QMessageBox::Warning, headline, details, std::nullopt, keepClear);
    };
    s.reveal = [](const QString& path) {
        // Without a file manager or an opener (a bare window manager) the stop would show
        // nothing at all, and the user would not know where the movie went.
        revealInFileManager(path, [path] {
            showMessage(QMessageBox::Information, QStringLiteral("Recording saved"),
                        QStringLiteral("The movie is saved as %1.").arg(path), Qt::TextSelectableByMouse);
        });
    };
    s.unixTime = [] { return QDateTime::currentSecsSinceEpoch(); };
    return s;
}

RecorderViewModel::RecorderViewModel(Services services) : m_services(std::move(services)) {}

RecorderViewModel::~RecorderViewModel() { finishBeforeQuit(); }

QString RecorderViewModel::formatDuration(double seconds)
{
    const auto whole = std::int64_t(std::max(0.0, seconds));
    return QString::asprintf("%02lld:%02lld", static_cast<long long>(whole / 60), static_cast<long long>(whole % 60));
}

std::optional<RecorderViewModel::Target> RecorderViewModel::target(const QRectF& selection,
                                                                   const ShareableContent& content, bool withAudio)
{
    const QRectF area = ScreenSpace::flipped(selection, mainDisplayHeight(content));
    const Display* chosen = nullptr;
    for (const Display& d : content.displays)
        if (Geometry::containsRect(d.frame, area)) {
            chosen = &d;
            break;
        }
    if (!chosen && !content.displays.empty())
        chosen = &content.displays.front();
    if (!chosen)
        return std::nullopt;
    Target t;
    t.display = *chosen;
    StreamConfiguration& c = t.configuration;
    c.captureResolution = CaptureResolution::automatic;
    c.sourceRect = area.translated(-chosen->frame.topLeft());
    // Points, not pixels: at scale 2 the movie has half the selection's pixel resolution.
    c.width = evenPoints(selection.width());
    c.height = evenPoints(selection.height());
    c.showsCursor = true;
    c.capturesAudio = withAudio;
    c.minimumFrameInterval = kFrameInterval;
    return t;
}

QPoint RecorderViewModel::clearOf(QSize size, const QRect& area, const QList<QRect>& screens)
{
    const int w = size.width(), h = size.height();
    const auto middle = [](const QRect& r) { return QPoint(r.x() + r.width() / 2, r.y() + r.height() / 2); };
    const QPoint c = middle(area);
    if (screens.isEmpty())
        return c - QPoint(w / 2, h / 2);
    constexpr int kGap = 12;
    const auto onto = [&](QPoint p, const QRect& s) {
        return QPoint(std::clamp(p.x(), s.left(), std::max(s.left(), s.right() + 1 - w)),
                      std::clamp(p.y(), s.top(), std::max(s.top(), s.bottom() + 1 - h)));
    };
    auto home = std::find_if(screens.begin(), screens.end(), [&](const QRect& s) { return s.contains(c); });
    if (home == screens.end())
        home = screens.begin();
    std::vector<QPoint> candidates{
        onto({c.x() - w / 2, area.bottom() + 1 + kGap}, *home),
        onto({c.x() - w / 2, area.top() - kGap - h}, *home),
        onto({area.right() + 1 + kGap, c.y() - h / 2}, *home),
        onto({area.left() - kGap - w, c.y() - h / 2}, *home),
    };
    for (const QRect& s : screens)
        if (&s != &*home)
            candidates.push_back(onto(middle(s) - QPoint(w / 2, h / 2), s));
    const auto covered = [&](QPoint p) {
        const QRect overlap = QRect(p, size).intersected(area);
        return overlap.isEmpty() ? 0LL : static_cast<long long>(overlap.width()) * overlap.height();
    };
    // The first that keeps clear, else the first of those that cover the least.
    return *std::min_element(candidates.begin(), candidates.end(),
                             [&](QPoint a, QPoint b) { return covered(a) < covered(b); });
}

bool RecorderViewModel::capturesSystemAudio() const
{
    return !m_services.capturesSystemAudio || m_services.capturesSystemAudio();
}

QCoro::Task<> RecorderViewModel::toggleRecording()
{
    switch (state()) {
    case State::idle:
        co_await startRecording();
        break;
    case State::recording:
        co_await stopRecording();
        break;
    case State::stopping:
        break;
    }
}

QCoro::Task<> RecorderViewModel::startRecording()
{
    // One start at a time: while a start selects an area or sets up, the state is still idle,
    // and a second toggle would otherwise begin a second, overlapping recording.
    if (m_starting || state() != State::idle)
        co_return;
    m_starting = true;
    QPointer<RecorderViewModel> self(this);
    Result<void> started = co_await start();
    if (!self)
        co_return;
    m_starting = false;
    if (!started)
        failStart(started.error());
}

QCoro::Task<Result<void>> RecorderViewModel::start()
{
    if (m_services.access && !m_services.access->preflight()) {
        if (m_services.showPermissionAlert)
            m_services.showPermissionAlert();
        co_return Result<void>();
    }
    // FFmpeg opens while the user selects the area: its first open takes a few hundred
    // milliseconds that the writer's setup would otherwise add to the start. Held until the
    // start ends, by then the writer holds it (or nothing does and it closes again).
    const RecordingAssetWriter::Preloaded ffmpeg = RecordingAssetWriter::preload();
    QPointer<RecorderViewModel> self(this);
    const std::optional<QRectF> selection = co_await m_services.selectArea();
    if (!self)
        co_return Result<void>();
    if (!selection || selection->isEmpty())
        co_return Result<void>();

    Result<ShareableContent> content = m_services.screen->shareableContent();
    if (!content)
        co_return content.error();
    const bool withAudio = capturesSystemAudio();
    const std::optional<Target> where = target(*selection, content.value(), withAudio);
    if (!where)
        co_return Result<void>();
    if (where->configuration.width < 2 || where->configuration.height < 2)
        co_return Result<void>();
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        m_area = ScreenSpace::toQtGlobal(*selection, primary->geometry()).toAlignedRect();

    const QString folder = m_services.moviesFolder();
    if (!QDir().mkpath(folder))
        co_return Error{QStringLiteral("cannot create the folder %1").arg(folder)};

    // The movie's writer gets ready (its encoder and frame pool, see warmUp) while the stream
    // starts, and the stream's frames reach it only once both are: the movie begins with a frame
    // taken then. Every first step met fresh memory (the grab's shared segment, the frame pool,
    // the encoder's planes), which at 4K held the movie's first frame for hundreds of
    // milliseconds and dropped the ones after. The sound heard meanwhile is kept for the movie.
    const QSize size(where->configuration.width, where->configuration.height);
    Result<std::shared_ptr<RecordingAssetWriter>> made = makeWriter(folder, size, withAudio);
    if (!made)
        co_return made.error();
    std::shared_ptr<RecordingAssetWriter> writer = made.value();
    QCoro::Task<Result<void>> warming = writer->warmUp();
    m_engine = std::make_unique<RecordingEngine>(*m_services.screen);
    m_engine->holdAudio();
    Result<void> capturing =
        co_await m_engine->startCapture(DisplayContent{where->display.displayID}, where->configuration);
    Result<void> ready = co_await std::move(warming);
    if (!self)
        co_return Result<void>();
    if (!capturing)
        co_return capturing;
    if (!ready)
        co_return ready;
    // A stream that runs without the sound it was asked for (it has logged why) makes a movie
    // without an audio track. The muxer's tracks are fixed once writing starts: the writer is
    // made again, without one.
    const std::optional<Error> silent = withAudio ? m_engine->audioFailure() : std::nullopt;
    if (silent) {
        writer->cancel();
        made = makeWriter(folder, size, false);
        if (!made)
            co_return made.error();
        writer = made.value();
        ready = co_await writer->warmUp();
        if (!self)
            co_return Result<void>();
        if (!ready)
            co_return ready;
    }

    m_bridge = std::make_shared<RecordingBridge>(writer);
    m_bridge->setStoppedHandler(this, [this](const Error& error) { stoppedByItself(error); });
    RecordingBridge::attach(*m_engine, m_bridge);
    m_engine->releaseAudio();
    // A stream that died before the bridge could hear it.
    if (std::optional<Error> died = m_engine->stopError())
        co_return *died;

    state.set(State::recording);
    m_startTime = std::chrono::steady_clock::now();
    startTimer();
    showOverlay();
    // The user hears of a movie without sound now rather than from a silent movie afterwards.
    if (silent && m_services.notify)
        m_services.notify(QStringLiteral("Recording without sound"),
                          silent->description +
                              QStringLiteral(". The movie gets the picture only. Turn off \"Capture System "
                                             "Audio\" in the settings to record without sound."),
                          m_area);
    co_return Result<void>();
}

Result<std::shared_ptr<RecordingAssetWriter>> RecorderViewModel::makeWriter(const QString& folder, QSize size,
                                                                            bool withAudio)
{
    auto writer = std::make_shared<RecordingAssetWriter>();
    const QString stem = QStringLiteral("recording_") + QString::number(m_services.unixTime());
    for (int n = 1;; ++n) {
        const QString path =
            QDir(folder).filePath(stem + (n == 1 ? QString() : QStringLiteral(" %1").arg(n)) + QStringLiteral(".mp4"));
        Result<void> made = writer->setup(path, withAudio, size.width(), size.height());
        if (made)
            break;
        // The writer creates its file exclusively: a name taken (by a recording made in the
        // same second) is passed over, any other failure is the start's.
        if (!QFileInfo::exists(path) || n >= 1000)
            return made.error();
    }
    m_assetWriter = writer;
    if (!writer->queue().sync([&] { return writer->startWriting(); }))
        return toError(RecordingError::writerFailedToStart);
    return writer;
}

void RecorderViewModel::failStart(const Error& error)
{
    SystemLog::write(QStringLiteral("[Zandrel] Recording start failed: ") + error.description);
    // After the area drag, a start that fails without a word looks like a click that did
    // nothing.
    if (m_services.notify)
        m_services.notify(QStringLiteral("The recording did not start"), error.description + QLatin1Char('.'), m_area);
    // Nothing half-made stays: the stream stops, the writer and its empty file go.
    if (m_engine)
        m_engine.reset();
    m_bridge.reset();
    if (m_assetWriter) {
        m_assetWriter->cancel();
        m_assetWriter.reset();
    }
    m_area = QRect();
    state.set(State::idle);
}

QCoro::Task<> RecorderViewModel::stopRecording()
{
    if (state() != State::recording)
        co_return;
    state.set(State::stopping);
    if (m_timer) {
        m_timer->stop();
        m_timer.reset();
    }
    closeOverlay();
    QPointer<RecorderViewModel> self(this);
    if (m_engine)
        co_await m_engine->stopCapture();
    if (!self)
        co_return;
    if (std::shared_ptr<RecordingAssetWriter> writer = m_assetWriter) {
        // Saved once the writer says so: it never calls a movie finished unless its file was
        // completed with at least one frame. Reading the movie back as well cost a pass over the
        // whole file (0.4-0.9 s for half a minute of 1080p) before the movie was shown and a new
        // recording could start.
        Result<QString> finished = co_await writer->finish();
        if (!self)
            co_return;
        if (finished) {
            SystemLog::write(QStringLiteral("[Zandrel] Recording saved: ") + finished.value());
            if (m_services.reveal)
                m_services.reveal(finished.value());
        } else {
            SystemLog::write(QStringLiteral("[Zandrel] Recording finish failed: ") + finished.description());
            // Otherwise the indicator goes and nothing follows: no movie shown, no word of why (a
            // disk that filled while the last of the movie was written).
            if (m_services.notify && !m_endExplained) {
                const QString path = writer->path();
                QString details =
                    QStringLiteral("The movie could not be finished: ") + finished.description() + QLatin1Char('.');
                if (QFileInfo(path).isFile())
                    details += QStringLiteral(" What was recorded until then is kept in ") + path + QLatin1Char('.');
                m_services.notify(QStringLiteral("The recording could not be saved"), details, m_area);
            }
        }
    }
    reset();
    // The encoder's and the stream's many smaller blocks went back to the heaps between others
    // still held; their pages go back to the system now, not whenever the heaps next shrink.
    ProcessMemory::trimFreed();
}

void RecorderViewModel::reset()
{
    m_engine.reset();
    m_bridge.reset();
    m_assetWriter.reset();
    m_endExplained = false;
    m_area = QRect();
    state.set(State::idle);
    recordingDuration.set(0.0);
    formattedDuration.set(QStringLiteral("00:00"));
}

void RecorderViewModel::stoppedByItself(const Error& error)
{
    // The stream died or the movie cannot be written further (a full disk); the bridge has
    // logged it. What was written stays: the recording ends here, as if the user had stopped
    // it, and the user learns why.
    if (state() != State::recording)
        return;
    m_endExplained = true;
    if (m_services.notify)
        m_services.notify(QStringLiteral("The recording stopped"),
                          QStringLiteral("Recording stopped: ") + error.description +
                              QStringLiteral(". The movie keeps what was recorded until then."),
                          m_area);
    stopRecording();
}

void RecorderViewModel::finishBeforeQuit()
{
    closeOverlay();
    if (!m_assetWriter || state() == State::idle)
        return;
    if (m_timer)
        m_timer->stop();
    m_engine.reset(); // stops the stream and waits for it
    m_bridge.reset();
    Result<QString> finished = m_assetWriter->finishAndWait();
    if (finished)
        SystemLog::write(QStringLiteral("[Zandrel] Recording saved: ") + finished.value());
    else
        SystemLog::write(QStringLiteral("[Zandrel] Recording finish failed: ") + finished.description());
    reset();
}

void RecorderViewModel::startTimer()
{
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(m_services.tickInterval);
    QPointer<RecorderViewModel> self(this);
    QObject::connect(m_timer.get(), &QTimer::timeout, this, [self] {
        if (self)
            self->updateDuration();
    });
    m_timer->start();
}

void RecorderViewModel::updateDuration()
{
    if (!m_startTime)
        return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_startTime).count();
    recordingDuration.set(seconds);
    formattedDuration.set(formatDuration(seconds));
    if (m_overlayWindow && m_overlayWindow->durationLabel)
        m_overlayWindow->durationLabel->setText(formattedDuration());
}

void RecorderViewModel::showOverlay()
{
    m_overlayWindow = std::make_unique<RecordingOverlayWindow>(m_services.hints);
    // Queued: the stop runs on a later turn, outside the button's own click handler, and not once
    // the recorder is gone.
    connect(
        m_overlayWindow.get(), &RecordingOverlayWindow::stopRequested, this, [this] { stopRecording(); },
        Qt::QueuedConnection);
    m_overlayWindow->show();
}

void RecorderViewModel::closeOverlay()
{
    if (!m_overlayWindow)
        return;
    if (QWidget* w = m_overlayWindow->window) {
        w->close();
        w->deleteLater();
    }
    m_overlayWindow->window = nullptr;
    m_overlayWindow.reset();
}

} // namespace zandrel
