// The settings window over a store on a private file: opening it writes nothing, each control
// assigns its setting at once, and the controller keeps one window.
#include "app/SettingsView.h"
#include "app/SettingsWindowController.h"

#include "panel/history/CaptureHistory.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

// Each test gets a fresh temporary directory, and path() names the settings file inside it, so no
// test sees another's writes or the user's real settings.
class SettingsViewTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("Zandrel.conf")); }
    // An ASSERT_TRUE failure here returns only from this helper and not from the calling test.
    void writeFile(const QByteArray& body)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
    }
    // A file that cannot be opened reads as "<absent>", so a test expecting stored bytes fails
    // visibly instead of matching an empty file.
    QByteArray fileBytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SettingsViewTest, OpeningTheWindowShowsStoredValuesAndWritesNothing)
{
    // Values the controls cannot hold: Qt would clamp them and, unblocked, write them back.
    const QByteArray stored = "[General]\nsaveFormat=JPEG\njpegQuality=5.0\nhistoryRetentionDays=1000\n";
    writeFile(stored);
    SettingsStore store(path());
    SettingsWindowController controller(store);
    controller.show();
    // Lets queued work finish so the controls show the stored values before they are read.
    test::spin(50);
    SettingsView* view = controller.view();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->qualityText()->text(), QStringLiteral("JPEG Quality: 500%"));
    EXPECT_TRUE(view->qualityShown());
    // The slider sits at its maximum while the label still says 500%, so the label follows the
    // stored value, not the slider.
    EXPECT_EQ(view->qualitySlider()->value(), view->qualitySlider()->maximum());
    EXPECT_EQ(view->retentionText()->text(), QStringLiteral("Keep history for 1000 days"));
    controller.window()->close();
    test::spin();
    // A byte-for-byte comparison catches any write-back, clamped values included.
    EXPECT_EQ(fileBytes(), stored);
    EXPECT_EQ(store.jpegQuality(), 5.0);
    EXPECT_EQ(store.historyRetentionDays(), 1000);
}

TEST_F(SettingsViewTest, TheWindowHasItsTitleSizeTabsAndTexts)
{
    SettingsStore store(path());
    SettingsWindowController controller(store);
    controller.show();
    QWidget* window = controller.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Zandrel Settings"));
    // The tab widget below is 420x300, leaving 40 pixels across and 40 down within this size.
    EXPECT_EQ(window->size(), QSize(460, 340));
    SettingsView* view = controller.view();
    QStringList tabs;
    for (int i = 0; i < view->tabs()->count(); ++i)
        tabs << view->tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"General", "Recording", "History"}));
    EXPECT_EQ(view->tabs()->size(), QSize(420, 300));
    QStringList rows;
    for (QComboBox* box : {view->saveFormatPicker(), view->afterCapturePicker(), view->closePanelPicker()})
        for (int i = 0; i < box->count(); ++i)
            rows << box->itemText(i);
    // The three pickers' items in order: two formats, three after-capture actions, then six
    // close-panel choices.
    EXPECT_EQ(rows,
              (QStringList{"PNG", "JPEG", "Open Editor", "Copy to Clipboard", "Save to File", "5 seconds", "10 seconds",
                           "15 seconds", "30 seconds", "1 minute", "Never"}));
    EXPECT_EQ(view->showCursorToggle()->text(), QStringLiteral("Show Cursor in Captures"));
    EXPECT_EQ(view->systemAudioToggle()->text(), QStringLiteral("Capture System Audio"));
    EXPECT_EQ(view->clearHistoryButton()->text(), QStringLiteral("Clear All History"));
    // This controller is given only a store, and the button is disabled, unlike the view at the
    // end that is handed a CaptureHistory.
    EXPECT_FALSE(view->clearHistoryButton()->isEnabled()) << "no history in this build";
    EXPECT_TRUE(view->outputText()->text().startsWith(QStringLiteral("Output: ")))
        << view->outputText()->text().toStdString();
    // Both paths end in a slash, the form displayPath produces.
    EXPECT_TRUE(view->outputText()->text().endsWith(QStringLiteral("/Zandrel/")));
    EXPECT_TRUE(view->storageText()->text().endsWith(QStringLiteral("/Zandrel/History/")));
}

TEST_F(SettingsViewTest, EachTabIsPhotographedForPeopleToLookAt)
{
    SettingsStore store(path());
    store.saveFormat.set(ImageFormat::jpeg);
    SettingsWindowController controller(store);
    controller.show();
    test::spin(50);
    QTabWidget* tabs = controller.view()->tabs();
    // The names follow the tab order shown above: General, Recording, History.
    const char* names[] = {"general", "recording", "history"};
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        test::spin();
        const QImage shot = controller.window()->grab().toImage();
        // grab() returns device pixels, so at a ratio of 2.0 the expected size is 920x680.
        EXPECT_EQ(shot.size(), QSize(460, 340) * controller.window()->devicePixelRatioF());
        shot.save(test::artifactDir() + QStringLiteral("/settings-%1.png").arg(QLatin1String(names[i])));
    }
    controller.window()->close();
}

TEST_F(SettingsViewTest, DisplayPathsNameTheHomeFolderWithATilde)
{
    const QString home = QDir::homePath();
    EXPECT_EQ(SettingsView::displayPath(home + QStringLiteral("/Videos/Zandrel")), QStringLiteral("~/Videos/Zandrel/"));
    EXPECT_EQ(SettingsView::displayPath(home), QStringLiteral("~/"));
    // home + "x" shares its text with the home path but is not inside it, so nothing is replaced;
    // only the slash is added.
    EXPECT_EQ(SettingsView::displayPath(home + QStringLiteral("x/Zandrel")), home + QStringLiteral("x/Zandrel/"));
    EXPECT_EQ(SettingsView::displayPath(QStringLiteral("/srv/data/Zandrel/History/")),
              QStringLiteral("/srv/data/Zandrel/History/"));
}

TEST_F(SettingsViewTest, TheFormatPickerShowsAndHidesTheQualitySliderWithoutChangingTheQuality)
{
    SettingsStore store(path());
    SettingsView view(store);
    EXPECT_FALSE(view.qualityShown());
    view.saveFormatPicker()->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt raises only for user choices, so the test
    // emits it to stand in for one.
    emit view.saveFormatPicker()->activated(1);
    // Checked before any spin: the store writes as soon as the choice is made.
    EXPECT_TRUE(fileBytes().contains("saveFormat=JPEG")) << "stored at once";
    test::spin();
    EXPECT_TRUE(view.qualityShown());
    // The default quality of 0.85 is shown as 85%.
    EXPECT_EQ(view.qualityText()->text(), QStringLiteral("JPEG Quality: 85%"));
    view.saveFormatPicker()->setCurrentIndex(0);
    emit view.saveFormatPicker()->activated(0);
    test::spin();
    EXPECT_FALSE(view.qualityShown());
    // Hiding the slider leaves the quality at its default, and it is never written to the file.
    EXPECT_EQ(store.jpegQuality(), 0.85);
    EXPECT_FALSE(fileBytes().contains("jpegQuality"));
}

TEST_F(SettingsViewTest, EachSliderStepStoresAndShowsItsPercentage)
{
    SettingsStore store(path());
    SettingsView view(store);
    for (int percent = 10; percent <= 100; percent += 5) {
        SCOPED_TRACE(percent);
        // Each slider unit is five percent: 10% is value 2 and 100% is value 20, stored as percent
        // / 100.0.
        view.qualitySlider()->setValue(percent / 5);
        test::spin();
        EXPECT_EQ(store.jpegQuality(), percent / 100.0);
        EXPECT_EQ(view.qualityText()->text(), QStringLiteral("JPEG Quality: %1%").arg(percent));
    }
}

TEST_F(SettingsViewTest, TheStepperMovesBySevenDaysWithinItsRange)
{
    SettingsStore store(path());
    SettingsView view(store);
    EXPECT_EQ(view.retentionText()->text(), QStringLiteral("Keep history for 30 days"));
    // click() runs the handler at once, so the store already holds 30 + 7 = 37; the label changes
    // only after a spin.
    view.retentionUp()->click();
    EXPECT_EQ(store.historyRetentionDays(), 37);
    test::spin();
    EXPECT_EQ(view.retentionText()->text(), QStringLiteral("Keep history for 37 days"));
    view.retentionDown()->click();
    view.retentionDown()->click();
    // 37 - 7 - 7 = 23.
    EXPECT_EQ(store.historyRetentionDays(), 23);

    struct Case {
        std::int64_t from;
        int direction;
        std::int64_t to;
    };
    // 5 - 7 clamps to 1, 362 + 7 clamps to 365, and 1000 stepped down lands at 365 rather than
    // 993.
    const Case bounds[] = {{5, -1, 1}, {362, +1, 365}, {1000, -1, 365}};
    for (const Case& c : bounds) {
        store.historyRetentionDays.set(c.from);
        // Lets the view take up the newly stored value before its button is clicked.
        test::spin();
        (c.direction > 0 ? view.retentionUp() : view.retentionDown())->click();
        EXPECT_EQ(store.historyRetentionDays(), c.to) << c.from;
    }
    test::spin();
    // The last case leaves 365, the top of the range, so stepping up is disabled.
    EXPECT_FALSE(view.retentionUp()->isEnabled()) << "at 365";
}

TEST_F(SettingsViewTest, PickersAndTogglesAssignTheirSettings)
{
    SettingsStore store(path());
    SettingsView view(store);
    // Index 2 of the after-capture picker is "Save to File" and index 5 of the close-panel picker
    // is "Never", per the item lists checked earlier.
    emit view.afterCapturePicker()->activated(2);
    emit view.closePanelPicker()->activated(5);
    // A single click turns each toggle off, so both settings read false afterwards.
    view.showCursorToggle()->click();
    view.systemAudioToggle()->click();
    EXPECT_EQ(store.postCaptureAction(), PostCaptureAction::saveToFile);
    EXPECT_EQ(store.panelAutoClose(), PanelAutoClose::never);
    EXPECT_FALSE(store.showCursor());
    EXPECT_FALSE(store.captureSystemAudio());
    const QByteArray bytes = fileBytes();
    // Choices are written by their shown names, such as "Save to File", not by index.
    for (const char* line :
         {"postCaptureAction=Save to File", "panelAutoClose=Never", "showCursor=false", "captureSystemAudio=false"})
        EXPECT_TRUE(bytes.contains(line)) << line;
}

TEST_F(SettingsViewTest, ShowingTwiceOrAfterClosingKeepsOneWindowWithCurrentValues)
{
    SettingsStore store(path());
    SettingsWindowController controller(store);
    controller.show();
    QWidget* first = controller.window();
    // A second show() while the window is open reuses it.
    controller.show();
    EXPECT_EQ(controller.window(), first);
    first->close();
    store.panelAutoClose.set(PanelAutoClose::oneMinute);
    controller.show();
    test::spin();
    // Showing again after a close brings back the same window, now showing the value stored while
    // it was closed.
    EXPECT_EQ(controller.window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(controller.view()->closePanelPicker()->currentText(), QStringLiteral("1 minute"));
}

TEST_F(SettingsViewTest, ClearAllHistoryEmptiesTheHistoryAtOnce)
{
    SettingsStore store(path());
    CaptureHistory history(m_dir.filePath(QStringLiteral("History")));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(history.save(image));
    ASSERT_EQ(history.list().size(), 1);
    SettingsView view(store, &history);
    ASSERT_TRUE(view.clearHistoryButton()->isEnabled());
    view.clearHistoryButton()->click();
    // No spin is needed: the history is empty as soon as the click returns.
    EXPECT_TRUE(history.list().isEmpty());
}

// The label is the quality times 100 truncated; past a 64-bit integer, where no such number can
// be shown, it is what the encoder writes with (clamped to 0...100).
TEST(SettingsViewLabelTest, TheQualityLabelTruncatesAndShowsTheEncodersValueBeyondAnInteger)
{
    struct Case {
        double quality;
        const char* label;
    };
    // Traces: 0.999 × 100 = 99.9 truncates to 99; 9.0e16 × 100 = 9e18 still fits under the 64-bit
    // limit of about 9.22e18; 1e17 × 100 = 1e19 does not, so the clamped 100 is shown; -1e308
    // clamps to 0.
    const Case cases[] = {
        {0.85, "JPEG Quality: 85%"},
        {0.999, "JPEG Quality: 99%"},
        {-0.5, "JPEG Quality: -50%"},
        {5.0, "JPEG Quality: 500%"},
        {9.0e16, "JPEG Quality: 9000000000000000000%"},
        {1e308, "JPEG Quality: 100%"},
        {1e17, "JPEG Quality: 100%"},
        {-1e308, "JPEG Quality: 0%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SettingsView::qualityLabel(c.quality), QString::fromLatin1(c.label)) << c.quality;
}
