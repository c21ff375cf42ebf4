// The recorder's state machine on a stream the test drives and a real movie writer: the start
// and stop flows with their files, log lines and reveal, the refusals (permission, cancelled
// selection, a second start, a toggle while stopping), failed starts that leave nothing behind,
// a stream that dies, the indicator and quitting during a recording.
#include "recording/RecorderViewModel.h"

#include "RecordingTestSupport.h"
#include "base/OneShot.h"
#include "base/SystemLog.h"
#include "platform/fake/FakeCaptureAccess.h"
#include "platform/fake/FakeScreenSource.h"
#include "recording/MovieReader.h"
#include "support/FileSizeLimit.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <future>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

using namespace platform;
using State = RecorderViewModel::State;
using test::runTask;
using namespace std::chrono_literals;

constexpr std::int64_t kNow = 1'700'000'000;

std::chrono::nanoseconds monotonicNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

class RecorderViewModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        source.setManualStreams(true);
        SystemLog::setSink([this](const QString& line) { log.push_back(line); });
    }
    void TearDown() override { SystemLog::setSink({}); }

    RecorderViewModel::Services services()
    {
        RecorderViewModel::Services s;
        s.screen = &source;
        s.access = &access;
        s.selectArea = [this]() -> QCoro::Task<std::optional<QRectF>> {
            ++selections;
            if (holdSelection) {
                OneShot<std::optional<QRectF>> answer;
                heldSelection = answer.resolver();
                co_return co_await answer;
            }
            co_return selection;
        };
        s.showPermissionAlert = [this] { ++alerts; };
        s.moviesFolder = [this] { return dir.filePath(QStringLiteral("Movies/Zandrel")); };
        s.reveal = [this](const QString& path) { revealed.push_back(path); };
        s.notify = [this](const QString& headline, const QString& details, const QRect&) {
            notices.push_back({headline, details});
        };
        s.unixTime = [] { return kNow; };
        return s;
    }

    QString movie(const QString& name) const { return dir.filePath(QStringLiteral("Movies/Zandrel/") + name); }

    // Toggles from idle and lets the stream start; the model is then recording.
    void startRecording(RecorderViewModel& model)
    {
        model.toggleRecording();
        ASSERT_TRUE(test::waitForEvent(
            [&] { return source.lastManualStream() != nullptr && source.lastManualStream()->started(); }));
        stream = source.lastManualStream();
        stream->finishStart(std::nullopt);
        ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::recording; }));
    }

    // Frames of the selection's size, one a thirtieth of a second apart from now on, each
    // let through the writer's queue before the next (faster than real time, the hand-over
    // would drop some).
    void deliverFrames(RecorderViewModel& model, int count)
    {
        const auto start = monotonicNow();
        for (int i = 0; i < count; ++i) {
            QImage image = test::movingSquare(QSize(300, 200), i);
            stream->deliver(StreamSample{StreamOutputType::screen, true, 1, image, true,
                                         start + std::chrono::nanoseconds(std::int64_t(i) * 1'000'000'000 / 30)});
            model.assetWriter()->queue().sync([] {});
        }
    }

    void stopAndWait(RecorderViewModel& model)
    {
        model.toggleRecording();
        ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::idle; }));
    }

    QTemporaryDir dir;
    fake::FakeScreenSource source;
    fake::FakeCaptureAccess access;
    std::shared_ptr<fake::ManualFrameStream> stream;
    // 301.6 × 200.4 points, 50 points below the top of the 1920 × 1080 display.
    std::optional<QRectF> selection = QRectF(100, 1080 - 50 - 200.4, 301.6, 200.4);
    bool holdSelection = false;
    std::optional<OneShot<std::optional<QRectF>>::Resolver> heldSelection;
    int selections = 0, alerts = 0;
    std::vector<QString> log, revealed;
    struct Notice {
        QString headline, details;
    };
    std::vector<Notice> notices;
};

TEST(RecorderViewModel, formatsWholeMinutesAndSecondsWithoutACap)
{
    struct Case {
        double seconds;
        const char* text;
    };
    for (const Case& c : {Case{0, "00:00"}, Case{7.9, "00:07"}, Case{59.9, "00:59"}, Case{60, "01:00"},
                          Case{3600, "60:00"}, Case{6000, "100:00"}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(RecorderViewModel::formatDuration(c.seconds), QString::fromLatin1(c.text));
    }
}

TEST(RecorderViewModel, recordsExactlyTheSelectedAreaOfTheDisplayThatHoldsIt)
{
    ShareableContent content;
    Display main;
    main.displayID = 1;
    main.frame = QRectF(0, 0, 1920, 1080);
    main.isMain = true;
    Display second;
    second.displayID = 2;
    second.frame = QRectF(1920, -200, 1280, 1024);
    content.displays = {main, second};
    struct Case {
        const char* name;
        QRectF selection; // bottom-left origin
        std::uint32_t display;
        QRectF sourceRect; // display-relative, top-left origin
        int width, height;
    };
    for (const Case& c : {
             // Near the top of the main display; odd fractional points round down to even.
             Case{"top of main", QRectF(100, 1080 - 50 - 200.4, 301.6, 200.4), 1, QRectF(100, 50, 301.6, 200.4), 300,
                  200},
             // Wholly on the second display, which starts 200 points above the main one.
             Case{"second display", QRectF(2000, 1080 - 100 - 300, 400, 300), 2, QRectF(80, 300, 400, 300), 400, 300},
             // Across both: the first display is used.
             Case{"across", QRectF(1800, 500, 300, 100), 1, QRectF(1800, 480, 300, 100), 300, 100},
         }) {
        SCOPED_TRACE(c.name);
        const auto t = RecorderViewModel::target(c.selection, content);
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->display.displayID, c.display);
        ASSERT_TRUE(t->configuration.sourceRect.has_value());
        EXPECT_NEAR(t->configuration.sourceRect->x(), c.sourceRect.x(), 1e-9);
        EXPECT_NEAR(t->configuration.sourceRect->y(), c.sourceRect.y(), 1e-9);
        EXPECT_NEAR(t->configuration.sourceRect->width(), c.sourceRect.width(), 1e-9);
        EXPECT_EQ(t->configuration.width, c.width);
        EXPECT_EQ(t->configuration.height, c.height);
        EXPECT_TRUE(t->configuration.showsCursor);
        EXPECT_TRUE(t->configuration.capturesAudio);
        EXPECT_EQ(t->configuration.minimumFrameInterval, std::chrono::nanoseconds(33'333'333));
    }
    EXPECT_FALSE(RecorderViewModel::target(QRectF(0, 0, 10, 10), ShareableContent{}).has_value());
}

// The recorder's messages go beside the recorded area, not into it (the movie would show them).
TEST(RecorderViewModel, aMessageGoesBesideTheRecordedAreaWhereTheScreensAllow)
{
    const QRect screen(0, 0, 1920, 1040);
    const QRect second(1920, 0, 1280, 1024);
    const QSize box(400, 200);
    struct Case {
        const char* name;
        QRect area;
        QList<QRect> screens;
        QPoint at;
    };
    for (const Case& c : {
             Case{"below", QRect(600, 300, 700, 400), {screen}, QPoint(750, 712)},
             Case{"above, no room below", QRect(600, 700, 700, 340), {screen}, QPoint(750, 488)},
             Case{"right of a full-height area", QRect(0, 0, 1200, 1040), {screen}, QPoint(1212, 420)},
             Case{"left of one on the right", QRect(700, 0, 1220, 1040), {screen}, QPoint(288, 420)},
             Case{"on another screen", screen, {screen, second}, QPoint(2360, 412)},
             // Nowhere to go: the screen's bottom edge, centred.
             Case{"the whole screen", screen, {screen}, QPoint(760, 840)},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RecorderViewModel::clearOf(box, c.area, c.screens), c.at);
    }
}

TEST_F(RecorderViewModelTest, recordsStopsSavesAndRevealsAMovieThatReadsBack)
{
    RecorderViewModel model(services());
    EXPECT_EQ(model.state(), State::idle);
    EXPECT_EQ(model.formattedDuration(), QStringLiteral("00:00"));
    startRecording(model);
    ASSERT_EQ(source.captureRequests().size(), 1u);
    // A copy: captureRequests() returns its list by value.
    const StreamConfiguration c = source.captureRequests()[0].configuration;
    EXPECT_EQ(c.width, 300);
    EXPECT_EQ(c.height, 200);
    EXPECT_TRUE(c.capturesAudio);
    // The indicator shows until the first tick "00:00".
    ASSERT_TRUE(model.overlayWindow() && model.overlayWindow()->durationLabel);
    EXPECT_EQ(model.overlayWindow()->durationLabel->text(), QStringLiteral("00:00"));

    deliverFrames(model, 30);
    stopAndWait(model);
    const QString path = movie(QStringLiteral("recording_1700000000.mp4"));
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("[Zandrel] Recording saved: ") + path});
    EXPECT_EQ(revealed, std::vector<QString>{path});
    EXPECT_EQ(model.formattedDuration(), QStringLiteral("00:00"));
    EXPECT_EQ(model.recordingDuration(), 0.0);
    EXPECT_EQ(model.overlayWindow(), nullptr);
    EXPECT_FALSE(model.engine());
    EXPECT_FALSE(model.assetWriter());
    const auto read = MovieReader::read(path);
    ASSERT_TRUE(read.ok()) << read.description().toStdString();
    const auto* video = read->first(MovieReader::Track::Kind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 300);
    EXPECT_EQ(video->height, 200);
    EXPECT_EQ(video->presentationTimes.size(), 30u);
    EXPECT_EQ(read->count(MovieReader::Track::Kind::audio), 1);
}

TEST_F(RecorderViewModelTest, theSystemAudioSettingDecidesWhetherTheMovieHasSound)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        auto s = services();
        s.capturesSystemAudio = [on] { return on; };
        s.unixTime = [on] { return kNow + (on ? 1 : 2); };
        RecorderViewModel model(std::move(s));
        EXPECT_EQ(model.capturesSystemAudio(), on);
        startRecording(model);
        EXPECT_EQ(source.captureRequests().back().configuration.capturesAudio, on);
        // The stream delivers sound either way: only the setting keeps it out of the movie.
        const auto start = monotonicNow();
        deliverFrames(model, 10);
        for (int i = 0; i < 10; ++i) {
            const RecordingAssetWriter::AudioSample tone =
                test::toneBuffer(440, i * 960, 960, MediaTime::fromNanoseconds(start + i * 20ms));
            stream->deliver(StreamSample{StreamOutputType::audio, true, 960, std::nullopt, false, start + i * 20ms,
                                         AudioBuffer{tone.interleaved, 2, 48000}});
        }
        stopAndWait(model);
        ASSERT_FALSE(revealed.empty());
        const auto read = MovieReader::read(revealed.back());
        ASSERT_TRUE(read.ok()) << read.description().toStdString();
        EXPECT_EQ(read->count(MovieReader::Track::Kind::audio), on ? 1 : 0);
        if (on) {
            EXPECT_FALSE(read->first(MovieReader::Track::Kind::audio)->presentationTimes.empty());
        }
    }
}

// The movie is saved and shown as soon as the writer has finished it: nothing else (a pass
// over the whole file to read it back, 0.4-0.9 s for half a minute of 1080p) lies between the
// Stop and "saved". Here the shared pool, where such work would run, has its one thread held
// throughout.
TEST_F(RecorderViewModelTest, theMovieIsSavedOnceTheWriterHasFinishedIt)
{
    RecorderViewModel model(services());
    startRecording(model);
    deliverFrames(model, 10);
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(1);
    std::promise<void> release;
    std::atomic<bool> holding{false};
    pool.start([released = release.get_future().share(), &holding] {
        holding = true;
        released.wait();
    });
    const auto unblock = qScopeGuard([&] {
        release.set_value();
        pool.waitForDone();
        pool.setMaxThreadCount(threads);
    });
    ASSERT_TRUE(test::waitForEvent([&] { return holding.load(); }));
    model.toggleRecording();
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::idle; })) << "the stop waits for more";
    EXPECT_EQ(revealed, std::vector<QString>{movie(QStringLiteral("recording_1700000000.mp4"))});
}

// The movie's writer is made and readied while the stream starts, not after it: one after the
// other, both took their time before the indicator came.
TEST_F(RecorderViewModelTest, theMoviesWriterIsMadeWhileTheStreamStarts)
{
    RecorderViewModel model(services());
    model.toggleRecording();
    ASSERT_TRUE(test::waitForEvent(
        [&] { return source.lastManualStream() != nullptr && source.lastManualStream()->started(); }));
    EXPECT_TRUE(model.assetWriter()) << "the writer waits for the stream to run";
    stream = source.lastManualStream();
    stream->finishStart(std::nullopt);
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::recording; }));
    deliverFrames(model, 3);
    stopAndWait(model);
    EXPECT_EQ(revealed.size(), 1u);
}

TEST_F(RecorderViewModelTest, theIndicatorsStopButtonStopsAndItsLabelFollowsTheClock)
{
    auto s = services();
    s.tickInterval = std::chrono::milliseconds(40);
    RecorderViewModel model(std::move(s));
    startRecording(model);
    deliverFrames(model, 5);
    ASSERT_TRUE(test::waitForEvent([&] { return model.recordingDuration() > 0.0; }));
    EXPECT_EQ(model.overlayWindow()->durationLabel->text(), model.formattedDuration());
    auto* button = qobject_cast<QPushButton*>(model.overlayWindow()->stopButton.data());
    ASSERT_TRUE(button);
    button->click();
    // Not inside the click: on a later turn.
    EXPECT_EQ(model.state(), State::recording);
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::idle; }));
    EXPECT_EQ(revealed.size(), 1u);
}

TEST_F(RecorderViewModelTest, refusalsLeaveNoFileAndSayNothing)
{
    {
        // No permission: the alert, no selection.
        access.setGranted(false);
        RecorderViewModel model(services());
        runTask(model.toggleRecording());
        EXPECT_EQ(alerts, 1);
        EXPECT_EQ(selections, 0);
        access.setGranted(true);
    }
    {
        // A cancelled selection.
        selection.reset();
        RecorderViewModel model(services());
        runTask(model.toggleRecording());
        EXPECT_EQ(selections, 1);
        EXPECT_EQ(model.state(), State::idle);
        EXPECT_TRUE(source.captureRequests().empty());
    }
    EXPECT_FALSE(QDir(dir.filePath(QStringLiteral("Movies/Zandrel"))).exists());
    EXPECT_TRUE(log.empty());
}

TEST_F(RecorderViewModelTest, aSecondStartWhileOneIsStartingIsRefused)
{
    holdSelection = true;
    RecorderViewModel model(services());
    model.toggleRecording();
    ASSERT_TRUE(heldSelection.has_value());
    EXPECT_TRUE(model.isStarting());
    model.toggleRecording();
    model.toggleRecording();
    EXPECT_EQ(selections, 1);
    heldSelection->resolve(selection);
    ASSERT_TRUE(test::waitForEvent([&] { return source.lastManualStream() != nullptr; }));
    source.lastManualStream()->finishStart(std::nullopt);
    stream = source.lastManualStream();
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::recording; }));
    EXPECT_EQ(source.captureRequests().size(), 1u);
    deliverFrames(model, 3);
    stopAndWait(model);
}

TEST_F(RecorderViewModelTest, aToggleWhileStoppingIsIgnored)
{
    RecorderViewModel model(services());
    startRecording(model);
    deliverFrames(model, 5);
    std::optional<test::QueueGate> gate;
    gate.emplace(model.assetWriter()->queue()); // finishing waits behind it
    model.toggleRecording();
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::stopping; }));
    test::spin(100);
    model.toggleRecording();
    test::spin(50);
    EXPECT_EQ(model.state(), State::stopping);
    EXPECT_EQ(source.captureRequests().size(), 1u);
    gate.reset();
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::idle; }));
    EXPECT_EQ(revealed.size(), 1u);
}

// A start that fails after the area drag tells the user why (before, nothing happened at all)
// and leaves nothing behind.
TEST_F(RecorderViewModelTest, aFailedStartTellsTheUserAndLeavesNoFileBehind)
{
    struct Case {
        const char* name;
        bool blockedFolder; // the movies folder lies under a file
        QString reason;
    };
    for (const Case& c : {Case{"the stream refuses", false, QStringLiteral("streamStartFailed")},
                          Case{"no folder", true, QStringLiteral("cannot create the folder ")}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        notices.clear();
        auto s = services();
        if (c.blockedFolder) {
            QFile blocker(dir.filePath(QStringLiteral("blocker")));
            ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            s.moviesFolder = [this] { return dir.filePath(QStringLiteral("blocker/Zandrel")); };
        }
        RecorderViewModel model(std::move(s));
        const std::size_t streams = source.captureRequests().size();
        model.toggleRecording();
        if (!c.blockedFolder) {
            ASSERT_TRUE(test::waitForEvent([&] { return source.captureRequests().size() > streams; }));
            source.lastManualStream()->finishStart(Error{c.reason});
        }
        ASSERT_TRUE(test::waitForEvent([&] { return !model.isStarting(); }));
        EXPECT_EQ(model.state(), State::idle);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Zandrel] Recording start failed: ") + c.reason))
            << log[0].toStdString();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].headline, QStringLiteral("The recording did not start"));
        EXPECT_TRUE(notices[0].details.startsWith(c.reason)) << notices[0].details.toStdString();
        EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Movies/Zandrel"))).isEmpty());
        EXPECT_FALSE(model.assetWriter());
        EXPECT_FALSE(model.engine());
        EXPECT_EQ(model.overlayWindow(), nullptr);
    }
}

// A stream that could not start its sound records the picture: the user hears of it once, at
// the start, and the movie holds the picture and no audio track.
TEST_F(RecorderViewModelTest, withoutItsSoundARecordingKeepsThePictureAndSaysSoOnce)
{
    RecorderViewModel model(services());
    model.toggleRecording();
    ASSERT_TRUE(test::waitForEvent(
        [&] { return source.lastManualStream() != nullptr && source.lastManualStream()->started(); }));
    stream = source.lastManualStream();
    stream->setAudioFailure(Error{QStringLiteral("no sound server: Connection refused")});
    stream->finishStart(std::nullopt);
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::recording; }));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].headline, QStringLiteral("Recording without sound"));
    EXPECT_TRUE(notices[0].details.startsWith(QStringLiteral("no sound server: Connection refused. ")))
        << notices[0].details.toStdString();
    deliverFrames(model, 40);
    stopAndWait(model);
    EXPECT_EQ(notices.size(), 1u);
    ASSERT_EQ(revealed.size(), 1u);
    const auto read = MovieReader::read(revealed[0]);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->first(MovieReader::Track::Kind::video)->presentationTimes.size(), 40u);
    EXPECT_EQ(read->count(MovieReader::Track::Kind::audio), 0) << "a movie without sound has an audio track";
}

TEST_F(RecorderViewModelTest, aRecordingInTheSameSecondGetsItsOwnNameAndTheOldFileStays)
{
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("Movies/Zandrel"))));
    const QString taken = movie(QStringLiteral("recording_1700000000.mp4"));
    {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("an earlier recording");
    }
    RecorderViewModel model(services());
    startRecording(model);
    deliverFrames(model, 5);
    stopAndWait(model);
    EXPECT_EQ(revealed, std::vector<QString>{movie(QStringLiteral("recording_1700000000 2.mp4"))});
    QFile f(taken);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("an earlier recording"));
}

TEST_F(RecorderViewModelTest, aMovieWithoutAFrameIsNotSaved)
{
    RecorderViewModel model(services());
    startRecording(model);
    // Not a single frame reached the writer.
    stopAndWait(model);
    EXPECT_EQ(log,
              std::vector<QString>{QStringLiteral("[Zandrel] Recording finish failed: no video frame was written")});
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(model.state(), State::idle);
}

TEST_F(RecorderViewModelTest, aStreamThatDiesStopsTheRecordingKeepsItsFramesAndTellsTheUser)
{
    RecorderViewModel model(services());
    startRecording(model);
    deliverFrames(model, 20);
    stream->die(Error{QStringLiteral("the X connection was lost")});
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == State::idle; }));
    const QString path = movie(QStringLiteral("recording_1700000000.mp4"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], QStringLiteral("[Zandrel] Recording engine error: the X connection was lost"));
    EXPECT_EQ(log[1], QStringLiteral("[Zandrel] Recording saved: ") + path);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].headline, QStringLiteral("The recording stopped"));
    EXPECT_TRUE(notices[0].details.contains(QStringLiteral("the X connection was lost")));
    const auto read = MovieReader::read(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->first(MovieReader::Track::Kind::video)->presentationTimes.size(), 20u);
}

// The disk fills while the last of the movie is written at the stop (a file-size limit stands in
// for it): the user hears of it, as of a start that failed, and learns what is kept.
TEST_F(RecorderViewModelTest, aMovieThatCannotBeFinishedTellsTheUserWhatIsKept)
{
    RecorderViewModel::Services s = services();
    s.capturesSystemAudio = [] { return false; }; // the picture alone starts the file at once
    RecorderViewModel model(std::move(s));
    startRecording(model);
    deliverFrames(model, 45); // a whole fragment reaches the file after a second
    const QString path = movie(QStringLiteral("recording_1700000000.mp4"));
    const qint64 written = QFileInfo(path).size();
    ASSERT_GT(written, 0);

    {
        const test::ScopedFileSizeLimit full{rlim_t(written)};
        stopAndWait(model);
    }

    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Zandrel] Recording finish failed: cannot write ")));
    EXPECT_TRUE(revealed.empty());
    ASSERT_EQ(notices.size(), 1u) << "one word to the user, not none";
    EXPECT_EQ(notices[0].headline, QStringLiteral("The recording could not be saved"));
    EXPECT_TRUE(notices[0].details.contains(QStringLiteral("File too large"))) << notices[0].details.toStdString();
    EXPECT_TRUE(notices[0].details.contains(QStringLiteral("is kept in ") + path)) << notices[0].details.toStdString();
    const auto kept = MovieReader::read(path);
    ASSERT_TRUE(kept.ok()) << kept.description().toStdString();
    EXPECT_GE(kept->first(MovieReader::Track::Kind::video)->presentationTimes.size(), 30u);
}

TEST_F(RecorderViewModelTest, quittingDuringARecordingFinishesTheMovie)
{
    {
        RecorderViewModel model(services());
        startRecording(model);
        deliverFrames(model, 15);
    }
    const QString path = movie(QStringLiteral("recording_1700000000.mp4"));
    EXPECT_EQ(log, std::vector<QString>{QStringLiteral("[Zandrel] Recording saved: ") + path});
    const auto read = MovieReader::read(path);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->first(MovieReader::Track::Kind::video)->presentationTimes.size(), 15u);
}

// Stands in for the desktop's opener of folders.
class FolderOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

QMessageBox* shownMessageBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// One of the user's windows, counting the presses it is given.
class ClickCounter final : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// While one of the recorder's messages waits for its OK, every other window still takes clicks:
// the tray menu, the indicator's Stop button, cards, pins and overlays opened by a hot key.
void expectOtherWindowsTakeClicks()
{
    ClickCounter other;
    other.resize(80, 60);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, test::kEventBoundMs));
    // Through the window, as the window system delivers a click: the widget form of the call
    // hands the event straight to the widget, past any modal block.
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(40, 30));
    EXPECT_EQ(other.presses, 1) << "the message blocks every other window until it is answered";
}

// Where neither a file manager nor an opener can show the finished movie (a bare window manager),
// the stop says where it went; where the folder opens, nothing more is said.
TEST(RecorderViewModel, theUsualRevealSaysWhereTheMovieIsOnlyWhenNothingCanShowIt)
{
    const test::WithoutFileManager noFileManager;
    fake::FakeScreenSource screen;
    const RecorderViewModel::Services services = RecorderViewModel::defaultServices(screen, nullptr, nullptr);
    const QString movie = QStringLiteral("/home/someone/Videos/Zandrel/recording_1700000000.mp4");

    FolderOpener opener;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opener, "open");
    services.reveal(movie);
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/home/someone/Videos/Zandrel"))});
    EXPECT_EQ(shownMessageBox(), nullptr) << "the folder opened; nothing to say";

    services.reveal(movie);
    ASSERT_TRUE(test::waitForEvent([] { return shownMessageBox() != nullptr; })) << "the user is told nothing";
    QMessageBox* told = shownMessageBox();
    EXPECT_EQ(told->icon(), QMessageBox::Information);
    EXPECT_EQ(told->text(), QStringLiteral("Recording saved"));
    EXPECT_EQ(told->informativeText(), QStringLiteral("The movie is saved as %1.").arg(movie));
    EXPECT_EQ(told->textInteractionFlags(), Qt::TextSelectableByMouse) << "the path can be copied";
    expectOtherWindowsTakeClicks();
    told->close();
}

// A failure is a warning with its details, its text as the style has it; it is up when notify
// returns (nothing waits for its answer), blocks nothing meanwhile and goes once dismissed.
TEST(RecorderViewModel, theUsualNoticeIsAWarningThatGoesWhenDismissed)
{
    fake::FakeScreenSource screen;
    const RecorderViewModel::Services services = RecorderViewModel::defaultServices(screen, nullptr, nullptr);
    // The area being recorded: the screen's left half.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect recorded(available.topLeft(), QSize(available.width() / 2, available.height()));
    services.notify(QStringLiteral("Recording Failed"), QStringLiteral("the disk is full"), recorded);
    QMessageBox* told = shownMessageBox();
    ASSERT_NE(told, nullptr);
    EXPECT_FALSE(told->frameGeometry().intersects(recorded)) << "the message shows in the movie";
    EXPECT_EQ(told->icon(), QMessageBox::Warning);
    EXPECT_EQ(told->windowTitle(), QStringLiteral("Zandrel"));
    EXPECT_EQ(told->text(), QStringLiteral("Recording Failed"));
    EXPECT_EQ(told->informativeText(), QStringLiteral("the disk is full"));
    EXPECT_EQ(told->textInteractionFlags(), QMessageBox().textInteractionFlags());
    expectOtherWindowsTakeClicks();
    QPointer<QMessageBox> gone(told);
    told->close();
    EXPECT_TRUE(test::waitForEvent([&] { return gone.isNull(); })) << "a dismissed message stays in memory";
}

} // namespace
} // namespace zandrel

#include "RecorderViewModelTest.moc"
