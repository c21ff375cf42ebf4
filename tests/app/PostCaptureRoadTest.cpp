// The road of one capture with recording fakes for the history, the clipboard and the card: the
// order of the steps, the three post-capture actions, one PNG encode shared by all, and the
// delegate's subscription to ScreenCaptureManager; and the delegate's recorder reading the
// sound setting.
#include "app/PostCaptureRoad.h"
#include "app/AppDelegate.h"
#include "app/QuickSave.h"

#include "recording/RecorderViewModel.h"

#include "base/ClipboardImageData.h"
#include "capture/ScreenCaptureManager.h"
#include "editor/EditorWindowController.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "platform/fake/FakeCaptureAccess.h"
#include "platform/fake/FakeScreenSource.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

#include "app/DelegateParts.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

// Builds a real road over a temporary store and quick save whose clock is the fixture's m_now. The
// clipboard sink records a "clipboard" step and keeps the mime data. The history and card hooks
// stay empty until withHistory and withCards fill them, so a test that skips them sees how the
// road behaves without them.
class PostCaptureRoadTest : public ::testing::Test {
protected:
    // The initializers rely on the field order at the foot of the class: m_dir before m_store, and
    // m_quickSave before m_road. Reordering those fields would hand a constructor a member that is
    // not yet built.
    PostCaptureRoadTest()
        : m_store(m_dir.filePath(QStringLiteral("Zandrel.conf"))),
          m_quickSave(
              m_store, m_dir.filePath(QStringLiteral("Pictures")), [this] { return m_now; }, [] {}),
          m_road(m_store, m_quickSave, [this](std::unique_ptr<QMimeData> data) {
              m_steps << QStringLiteral("clipboard");
              m_clipboard = std::move(data);
          })
    {
    }

    // The hook records its step and returns a fixed byte string as the PNG. Because these are not
    // real encoder output, byte equality later proves that a step reused them instead of encoding
    // again.
    void withHistory()
    {
        m_road.saveToHistory = [this](const QImage& image) {
            m_steps << QStringLiteral("history");
            m_historyImages << image;
            return std::optional<QByteArray>(m_historyPng);
        };
    }
    void withCards()
    {
        // A file already in the save folder when the card arrives turns the step into "card after
        // file". The cases use this to check that the quick save comes before the card.
        m_road.presentCard = [this](const ImageRef& image, const std::optional<QByteArray>& png,
                                    PostCaptureRoad::CardSave save) {
            m_steps << QStringLiteral("card") + (savedFiles().isEmpty() ? QString() : QStringLiteral(" after file"));
            m_cardImage = image;
            m_cardPng = png;
            m_cardSave = std::move(save);
        };
    }
    QStringList savedFiles() const
    {
        // Hidden entries are listed too, so a leftover temporary would be counted as a saved file.
        return QDir(m_dir.filePath(QStringLiteral("Pictures/Zandrel"))).entryList(QDir::Files | QDir::Hidden);
    }
    static ImageRef capture()
    {
        // Each call makes a new ImageRef of the same pixels. Tests that compare against
        // m_cardImage therefore keep the single ref they passed in.
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(200, 40, 40));
        return makeImageRef(image);
    }

    QTemporaryDir m_dir;
    SettingsStore m_store;
    // A fixed UTC clock. Tests move it forward by whole seconds so that each save gets a distinct
    // name.
    QDateTime m_now = QDateTime(QDate(2026, 12, 13), QTime(23, 24, 31), QTimeZone::utc());
    QuickSave m_quickSave;
    PostCaptureRoad m_road;
    QStringList m_steps;
    std::unique_ptr<QMimeData> m_clipboard;
    QList<QImage> m_historyImages;
    QByteArray m_historyPng = "PNG of the history";
    ImageRef m_cardImage;
    PostCaptureRoad::CardSave m_cardSave;
    std::optional<QByteArray> m_cardPng;
};

// A tray delegate launched with the test's settings and quick save, handed the objects the
// composition root makes, over a fake screen.
struct LaunchedDelegate {
    // The fields below are declared before delegate, so the screen, access and parts already exist
    // when the delegate's initializer uses them; moving delegate up would break that.
    LaunchedDelegate(SettingsStore& store, std::unique_ptr<QuickSave> quickSave)
        : delegate({screen, access, nullptr, nullptr}, parts.services(store, std::move(quickSave)))
    {
        delegate.applicationDidFinishLaunching();
    }
    // The shared owner keeps the fake screen alive while the delegate uses it, and screen is a
    // reference into it.
    std::shared_ptr<platform::fake::FakeScreenSource> owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& screen = *owner;
    platform::fake::FakeCaptureAccess access;
    DelegateParts parts;
    AppDelegate delegate;
};

} // namespace

TEST_F(PostCaptureRoadTest, EachActionRunsItsStepsInOrder)
{
    struct Case {
        PostCaptureAction action;
        QStringList steps;
        int files;
    };
    const Case cases[] = {
        {PostCaptureAction::copyToClipboard, {"history", "clipboard"}, 0},
        {PostCaptureAction::saveToFile, {"history", "clipboard", "card after file"}, 1},
        {PostCaptureAction::openEditor, {"history", "clipboard", "card"}, 0},
    };
    withHistory();
    withCards();
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.action).toStdString());
        // Empties the save folder between cases so that each case counts only its own file. The
        // clock does not move between cases, so a leftover file would also change the next name.
        QDir(m_dir.filePath(QStringLiteral("Pictures"))).removeRecursively();
        m_steps.clear();
        // Resets the card image so the three-step check sees only this run's card.
        m_cardImage.reset();
        m_store.postCaptureAction.set(c.action);
        const ImageRef image = capture();
        m_road.captureReceived(image);
        EXPECT_EQ(m_steps, c.steps);
        EXPECT_EQ(savedFiles().size(), c.files);
        // Only the cases whose steps include a card are checked for the card's image.
        if (c.steps.size() == 3) {
            EXPECT_EQ(m_cardImage, image) << "the card gets the capture itself";
        }
    }
}

// For saveToFile, the clipboard's PNG, its image/png data and the written file must all equal the
// history's fake bytes. That shows the single encode, the history's, served all three.
TEST_F(PostCaptureRoadTest, OneEncodeServesHistoryClipboardAndAPngQuickSave)
{
    withHistory();
    m_store.postCaptureAction.set(PostCaptureAction::saveToFile);
    const ImageRef image = capture();
    m_road.captureReceived(image);
    auto* data = dynamic_cast<ClipboardImageData*>(m_clipboard.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->png(), m_historyPng);
    EXPECT_EQ(data->data(QStringLiteral("image/png")), m_historyPng);
    // The clipboard also carries the decoded image, equal to the capture.
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()), *image);
    ASSERT_EQ(savedFiles().size(), 1);
    QFile file(m_dir.filePath(QStringLiteral("Pictures/Zandrel/")) + savedFiles()[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), m_historyPng);
}

// The card gets the history's bytes for its drag-out file, and its save button writes them while
// it hands back the capture itself; another image (or a JPEG save) is encoded anew.
TEST_F(PostCaptureRoadTest, TheCardAndItsSaveButtonReuseTheCapturesPng)
{
    withHistory();
    withCards();
    m_store.postCaptureAction.set(PostCaptureAction::openEditor);
    m_road.captureReceived(capture());
    ASSERT_TRUE(m_cardImage && m_cardSave);
    EXPECT_EQ(m_cardPng, std::optional<QByteArray>(m_historyPng));

    const auto fileBytes = [this](const QString& name) {
        QFile file(m_dir.filePath(QStringLiteral("Pictures/Zandrel/")) + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    // A copy of the card's image. Saving it writes the history's bytes unchanged, so the card's
    // save recognises the capture it was given.
    const QImage sameCapture = *m_cardImage;
    EXPECT_TRUE(m_cardSave(sameCapture));
    EXPECT_EQ(fileBytes(QStringLiteral("Zandrel 2026-12-13T23.24.31.png")), m_historyPng);

    // Changing one pixel makes a different image, and one second later it gets its own name.
    // Decoding the file and finding that pixel proves the image was encoded anew.
    QImage other = *m_cardImage;
    other.setPixel(0, 0, qRgb(1, 2, 3));
    m_now = m_now.addSecs(1);
    EXPECT_TRUE(m_cardSave(other));
    const QImage written = QImage::fromData(fileBytes(QStringLiteral("Zandrel 2026-12-13T23.24.32.png")), "png");
    ASSERT_FALSE(written.isNull()) << "encoded anew, not the capture's bytes";
    EXPECT_EQ(written.pixel(0, 0), qRgb(1, 2, 3));

    // With JPEG chosen, even the unchanged capture is encoded anew, and the file gets a .jpg name.
    m_store.saveFormat.set(ImageFormat::jpeg);
    m_now = m_now.addSecs(1);
    EXPECT_TRUE(m_cardSave(sameCapture));
    EXPECT_TRUE(fileBytes(QStringLiteral("Zandrel 2026-12-13T23.24.33.jpg")).startsWith("\xff\xd8"));
}

TEST_F(PostCaptureRoadTest, WithoutAHistoryTheRoadEncodesThePngItself)
{
    // No history hook is set, so the road must encode the PNG itself. With no card hook either,
    // the clipboard is its only step.
    m_road.captureReceived(capture());
    auto* data = dynamic_cast<ClipboardImageData*>(m_clipboard.get());
    ASSERT_NE(data, nullptr);
    const QImage decoded = QImage::fromData(data->png(), "png");
    ASSERT_FALSE(decoded.isNull());
    EXPECT_EQ(decoded.pixel(3, 3), capture()->pixel(3, 3));
    EXPECT_EQ(m_steps, QStringList{QStringLiteral("clipboard")}) << "no card without cards in the build";
}

TEST_F(PostCaptureRoadTest, TheCardsSaveButtonWritesANewFileEachTime)
{
    withCards();
    m_store.postCaptureAction.set(PostCaptureAction::openEditor);
    // Opening the editor writes nothing by itself. Files appear only when the card's save is
    // called.
    m_road.captureReceived(capture());
    EXPECT_TRUE(savedFiles().isEmpty());
    ASSERT_TRUE(m_cardSave);
    EXPECT_TRUE(m_cardSave(*m_cardImage));
    // Moving the clock two seconds gives the second save a distinct name, 23.24.33, so two files
    // are kept.
    m_now = m_now.addSecs(2);
    EXPECT_TRUE(m_cardSave(*m_cardImage));
    EXPECT_EQ(savedFiles(),
              (QStringList{QStringLiteral("Zandrel 2026-12-13T23.24.31.png"),
                           QStringLiteral("Zandrel 2026-12-13T23.24.33.png")}));
}

TEST_F(PostCaptureRoadTest, TheDelegateRunsTheRoadOncePerAssignmentAndNeverForNothing)
{
    LaunchedDelegate launched(
        m_store,
        std::make_unique<QuickSave>(
            m_store, m_dir.filePath(QStringLiteral("Pictures")), [this] { return m_now; }, [] {}));
    AppDelegate& delegate = launched.delegate;
    m_store.postCaptureAction.set(PostCaptureAction::copyToClipboard);
    int histories = 0;
    delegate.road()->saveToHistory = [&](const QImage&) {
        ++histories;
        return std::optional<QByteArray>();
    };
    test::spin();
    const ImageRef image = capture();
    delegate.captureManager()->capturedImage.set(image);
    delegate.captureManager()->capturedImage.set(image);
    delegate.captureManager()->capturedImage.set(nullptr);
    EXPECT_EQ(histories, 0) << "delivered on a later turn";
    test::spin();
    EXPECT_EQ(histories, 2);
    // Reaches the real system clipboard through the delegate's own clipboard sink, unlike the
    // fixture's recording one.
    const QImage onClipboard = QGuiApplication::clipboard()->image();
    EXPECT_EQ(onClipboard.size(), image->size());
}

// The cards ask the composition root for editors and pins: a launched delegate's cards open them
// in its one list of open editors and its one pin manager.
TEST_F(PostCaptureRoadTest, TheDelegatesCardsOpenEditorsAndPinsInTheSharedLists)
{
    LaunchedDelegate launched(m_store, std::make_unique<QuickSave>(m_store));
    DelegateParts& parts = launched.parts;
    QImage pinned(40, 30, QImage::Format_RGB32);
    pinned.fill(QColor(20, 200, 40));
    // Two cards are presented directly: annotating the first must open one editor in the shared
    // list, and pinning the second must add one pinned window.
    parts.cards.present(*capture(), {});
    parts.cards.present(pinned, {});
    const QList<CapturePanel*> cards = parts.cards.panels();
    ASSERT_EQ(cards.size(), 2);
    cards[0]->content()->annotateClicked();
    cards[1]->content()->pinClicked();
    ASSERT_EQ(parts.editors.editors().size(), 1);
    const std::shared_ptr<EditorWindowController> editor = parts.editors.editors().front();
    EXPECT_EQ(editor->image().size(), capture()->size());
    EXPECT_EQ(editor->image().pixel(3, 3), capture()->pixel(3, 3));
    ASSERT_EQ(parts.pins.pinnedWindows().size(), 1);
    // Closes the pin and the editor so that no window outlives the test.
    parts.pins.closePinned(parts.pins.pinnedWindows().last());
    editor->close();
}

// "Capture System Audio" is read by the delegate's recorder at each start, as the user last set it.
TEST_F(PostCaptureRoadTest, TheDelegatesRecorderFollowsTheSystemAudioSetting)
{
    LaunchedDelegate launched(m_store, std::make_unique<QuickSave>(m_store));
    AppDelegate& delegate = launched.delegate;
    ASSERT_NE(delegate.recorderViewModel(), nullptr);
    // Toggles false, true, false so each read must follow the latest value set rather than one
    // taken at launch.
    for (const bool on : {false, true, false}) {
        m_store.captureSystemAudio.set(on);
        EXPECT_EQ(delegate.recorderViewModel()->capturesSystemAudio(), on);
    }
}
