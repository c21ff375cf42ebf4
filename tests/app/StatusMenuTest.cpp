// The status menu and the All-In-One pop-up: their items in order with titles, key equivalents
// and symbols, the recording item in each state, the QMenu the controller builds from them, and
// the recording item driving the recorder model.
#include "app/StatusMenu.h"

#include "app/SettingsWindowController.h"
#include "app/StatusBarController.h"
#include "app/UpdaterController.h"

#include "capture/ScreenCaptureManager.h"
#include "chrome/ChromeSymbols.h"
#include "editor/OpenEditors.h"
#include "editor/pin/PinManager.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/TextRecognizer.h"
#include "panel/history/CaptureHistory.h"
#include "panel/history/HistoryView.h"
#include "panel/history/HistoryWindowController.h"
#include "platform/fake/FakeCaptureAccess.h"
#include "platform/fake/FakeScreenSource.h"
#include "platform/fake/FakeSyntheticInput.h"
#include "recording/RecorderViewModel.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

// One line per entry: "title | keys | symbol", "---" for a separator, "[title]" for a header,
// "title >" for a submenu; "(off)" marks a disabled item.
QStringList lines(const std::vector<MenuEntry>& entries)
{
    QStringList out;
    for (const MenuEntry& e : entries) {
        QString line;
        // Each kind is written in its own shape so one string comparison checks title, keys and
        // symbol together; an item with no key equivalent prints an empty middle, giving for
        // example "Scrolling Capture |  | scroll" with two spaces, and a submenu line carries no
        // keys at all.
        switch (e.kind) {
        case MenuEntry::Kind::separator:
            line = QStringLiteral("---");
            break;
        case MenuEntry::Kind::sectionHeader:
            line = QLatin1Char('[') + e.title + QLatin1Char(']');
            break;
        case MenuEntry::Kind::submenu:
            line = e.title + QStringLiteral(" > | ") + e.symbol;
            break;
        case MenuEntry::Kind::item:
            line = e.title + QStringLiteral(" | ") + e.keyEquivalent.toString(QKeySequence::NativeText) +
                QStringLiteral(" | ") + e.symbol;
            break;
        }
        // Headers never get "(off)", so the expected lines hold whatever enabled flag a header
        // entry carries.
        if (e.kind != MenuEntry::Kind::sectionHeader && !e.enabled)
            line += QStringLiteral(" (off)");
        out << line;
    }
    return out;
}

MenuState everythingBuilt()
{
    // Only these three flags are set; everything else keeps its default, including
    // scrollingAvailable, which the expected lines show leaves Scrolling Capture enabled, and no
    // recording in progress.
    MenuState s;
    s.hasRecorder = true;
    s.textCaptureAvailable = true;
    s.historyAvailable = true;
    return s;
}

// What the shell hands a status bar controller: a fake screen and capture access, the capture
// manager and tray icon it serves, and shared objects of its own over a settings file of its own.
struct Shell {
    // Members are constructed in declaration order. The fake screen lives behind the shared
    // pointer and is reached through the reference. The capture manager takes that screen, the
    // settings file lives in the temporary dir, and the open editors take the pins, so moving a
    // member above what it uses would hand it an unconstructed object.
    std::shared_ptr<platform::fake::FakeScreenSource> owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& screen = *owner;
    platform::fake::FakeCaptureAccess access;
    ScreenCaptureManager captureManager{screen};
    QSystemTrayIcon tray;
    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("Zandrel.conf"))};
    PinManager pins;
    OpenEditors editors{pins};
    UpdaterController updater{std::make_unique<UnavailableUpdater>()};
    TextRecognizer recognizer;
    OCRResultPanelController textResults;

    // By default the controller gets no history and no synthetic input, which leaves the history
    // item and scrolling capture disabled.
    StatusBarController::Services services(CaptureHistory* history = nullptr, platform::SyntheticInput* input = nullptr)
    {
        // Brace initialisation follows the member order of StatusBarController::Services, so this
        // list must change with it.
        return {screen, access, input, settings, pins, editors, updater, recognizer, textResults, history};
    }
};

} // namespace

TEST(StatusMenu, ListsEveryItemWithItsKeysAndSymbol)
{
    const QStringList expected{
        "[Capture]",
        "All-In-One | Ctrl+Shift+S | camera.viewfinder",
        "Capture Area | Ctrl+Shift+4 | rectangle.dashed",
        "Capture Previous Area |  | rectangle.dashed.badge.record",
        "Capture Fullscreen | Ctrl+Shift+3 | desktopcomputer",
        "Capture Window | Ctrl+Shift+5 | macwindow",
        "Scrolling Capture |  | scroll",
        "Self-Timer > | timer",
        "---",
        "[Tools]",
        "Capture Text (OCR) |  | text.viewfinder",
        "Open from Clipboard | Ctrl+Shift+V | doc.on.clipboard",
        "Pin to Screen |  | pin",
        "---",
        "[Recording]",
        "Record Screen |  | record.circle",
        "---",
        "Capture History... |  | clock.arrow.circlepath",
        "Settings... | Ctrl+, | gear",
        "Check for Updates... |  | arrow.down.circle",
        "---",
        "Quit Zandrel | Ctrl+Shift+Q | power",
    };
    // The indices used across these tests count from this list: 6 is Scrolling Capture, 7
    // Self-Timer, 10 Capture Text, 15 the recording item, 17 Capture History.
    const std::vector<MenuEntry> entries = statusMenuEntries(everythingBuilt());
    EXPECT_EQ(lines(entries), expected);

    // Self-Timer is a submenu whose children carry their delay in seconds as tag and no symbol.
    const MenuEntry& timer = entries[7];
    EXPECT_EQ(timer.symbolDescription, QStringLiteral("Timer"));
    QStringList delays;
    for (const MenuEntry& e : timer.children)
        delays << e.title + QLatin1Char('/') + QString::number(e.tag) + QLatin1Char('/') + e.symbol;
    EXPECT_EQ(delays, (QStringList{"3 seconds/3/", "5 seconds/5/", "10 seconds/10/"}));
}

TEST(StatusMenu, TheRecordingItemFollowsTheRecorderAndMissingFeaturesAreDisabled)
{
    struct Case {
        const char* name;
        MenuState state;
        QString statusItem;
        QString allInOneItem;
    };
    MenuState recording = everythingBuilt();
    recording.recording = true;
    recording.formattedDuration = QStringLiteral("00:07");
    // A duration past two minute digits, "100:00", must be shown as given and not cut.
    MenuState long_ = recording;
    long_.formattedDuration = QStringLiteral("100:00");
    // While a recording starts or is saved a click would do nothing: the item says why instead.
    MenuState starting = everythingBuilt();
    starting.recorderStarting = true;
    MenuState stopping = everythingBuilt();
    stopping.recorderSaving = true;
    // The All-In-One item follows the same starting, saving and disabled states but never shows
    // the elapsed time or the stop symbol.
    const Case cases[] = {
        {"idle", everythingBuilt(), "Record Screen |  | record.circle", "Record Screen |  | record.circle"},
        {"recording", recording, "Stop Recording (00:07) |  | stop.circle.fill", "Stop Recording |  | record.circle"},
        {"long", long_, "Stop Recording (100:00) |  | stop.circle.fill", "Stop Recording |  | record.circle"},
        {"starting", starting, "Starting Recording... |  | record.circle (off)",
         "Starting Recording... |  | record.circle (off)"},
        {"stopping", stopping, "Saving Recording... |  | record.circle (off)",
         "Saving Recording... |  | record.circle (off)"},
        {"no recorder", MenuState{}, "Record Screen |  | record.circle (off)",
         "Record Screen |  | record.circle (off)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 15 fits every case only because the list keeps its length in each state: a missing
        // or busy feature disables its entry rather than removing it.
        EXPECT_EQ(lines(statusMenuEntries(c.state))[15], c.statusItem);
        EXPECT_EQ(lines(allInOneEntries(c.state)).last(), c.allInOneItem);
    }

    // A default MenuState has no recorder, no text capture and no history, yet every entry is
    // still listed, just disabled.
    const QStringList bare = lines(statusMenuEntries(MenuState{}));
    EXPECT_EQ(bare[10], QStringLiteral("Capture Text (OCR) |  | text.viewfinder (off)"));
    EXPECT_EQ(bare[17], QStringLiteral("Capture History... |  | clock.arrow.circlepath (off)"));
    MenuState noXTest = everythingBuilt();
    noXTest.scrollingAvailable = false;
    EXPECT_EQ(lines(statusMenuEntries(noXTest))[6], QStringLiteral("Scrolling Capture |  | scroll (off)"));
}

TEST(StatusMenu, AllInOneHoldsTheMainCapturesWithoutKeys)
{
    // Items that have keys in the status menu appear here without them.
    EXPECT_EQ(lines(allInOneEntries(everythingBuilt())),
              (QStringList{"Capture Area |  | rectangle.dashed", "Capture Window |  | macwindow",
                           "Capture Fullscreen |  | desktopcomputer", "---", "Scrolling Capture |  | scroll",
                           "Capture Text (OCR) |  | text.viewfinder", "---", "Record Screen |  | record.circle"}));
}

TEST(StatusMenu, TheBuiltMenuCarriesTitlesKeysAndAnIconForEverySymbol)
{
    Shell shell;
    StatusBarController controller(shell.tray, shell.captureManager, shell.services());

    const std::vector<MenuEntry> entries = statusMenuEntries(controller.menuState());
    std::unique_ptr<QMenu> menu(controller.buildMenu(entries, QStringLiteral("Zandrel")));
    EXPECT_EQ(menu->title(), QStringLiteral("Zandrel"));
    const QList<QAction*> actions = menu->actions();
    // Exactly one action per entry; section headers become separator actions that keep their title
    // as text, which is why they are checked for text but not for keys, icon or enabled state.
    ASSERT_EQ(actions.size(), static_cast<qsizetype>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& e = entries[i];
        const QAction* a = actions[static_cast<qsizetype>(i)];
        SCOPED_TRACE(e.title.toStdString());
        EXPECT_EQ(a->isSeparator(), e.kind == MenuEntry::Kind::separator || e.kind == MenuEntry::Kind::sectionHeader);
        if (e.kind == MenuEntry::Kind::separator)
            continue;
        EXPECT_EQ(a->text(), e.title);
        if (e.kind == MenuEntry::Kind::sectionHeader)
            continue;
        EXPECT_EQ(a->shortcut(), e.keyEquivalent);
        EXPECT_EQ(a->isEnabled(), e.enabled);
        // Every symbol name must be known to ChromeSymbols and yield an icon, and the symbol's
        // description travels as the action's icon text.
        EXPECT_TRUE(ChromeSymbols::has(e.symbol)) << e.symbol.toStdString();
        EXPECT_FALSE(a->icon().isNull());
        EXPECT_EQ(a->iconText(), e.symbolDescription);
    }
    // Scrolling capture needs synthetic input, which this controller was not given.
    EXPECT_FALSE(actions[6]->isEnabled());
    // The Self-Timer action holds a submenu with its three delays, the last being 10 seconds.
    ASSERT_NE(actions[7]->menu(), nullptr);
    EXPECT_EQ(actions[7]->menu()->actions().size(), 3);
    EXPECT_EQ(actions[7]->menu()->actions()[2]->text(), QStringLiteral("10 seconds"));
}

// Without capture access a scrolling capture selects nothing: the user is shown the permission alert.
TEST(StatusMenu, AScrollingCaptureWithoutCaptureAccessShowsThePermissionAlert)
{
    Shell shell;
    shell.access.setGranted(false);
    platform::fake::FakeSyntheticInput input;
    StatusBarController controller(shell.tray, shell.captureManager, shell.services(nullptr, &input));

    // The alert runs a loop of its own: answered from a timer inside it.
    QString shown;
    bool selecting = false;
    QTimer answer;
    // perform() can sit inside the alert's modal loop, so this 10 ms timer fires from within it.
    // On each tick it notes whether an area selection view is showing and answers any message box.
    // Because selecting is or-ed over all ticks, a selection view seen at any moment fails the
    // test.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            selecting = selecting || (w->isVisible() && w->inherits("zandrel::SelectionView"));
        if (auto* alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = alert->text();
            alert->reject();
        }
    });
    answer.start(10);
    // Denied access must lead to the alert without first offering an area to select.
    controller.perform(MenuAction::scrollingCapture);
    ASSERT_TRUE(test::waitUntil([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown, QStringLiteral("Screen Recording Permission Required"));
    EXPECT_FALSE(selecting) << "no area is offered";
}

// "Clear All History" in the settings window empties the history and the history window open
// beside it, which then offers no capture that could no longer be opened.
TEST(StatusMenu, WithAHistoryItsItemOpensTheWindowAndTheSettingsButtonEmptiesBoth)
{
    QTemporaryDir dir;
    CaptureHistory history(dir.filePath(QStringLiteral("History")));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // One saved capture, so the history is available and its window lists exactly one item.
    ASSERT_TRUE(history.save(image));
    Shell shell;
    StatusBarController controller(shell.tray, shell.captureManager, shell.services(&history));

    EXPECT_TRUE(controller.menuState().historyAvailable);
    controller.perform(MenuAction::showHistory);
    ASSERT_NE(controller.historyController(), nullptr);
    ASSERT_NE(controller.historyController()->window(), nullptr);
    EXPECT_TRUE(controller.historyController()->window()->isVisible());
    // The view is kept so the later checks see whether this same open window updates after
    // clearing, not a new one.
    HistoryView* shown = controller.historyController()->view();
    ASSERT_EQ(shown->items().size(), 1);

    controller.perform(MenuAction::openSettings);
    QPushButton* clear = controller.settingsController().view()->clearHistoryButton();
    ASSERT_TRUE(clear->isEnabled());
    clear->click();
    // Clearing removes the captures but leaves the history directory in place.
    EXPECT_TRUE(QDir(history.historyDirectory()).exists());
    EXPECT_TRUE(history.list().isEmpty());
    EXPECT_TRUE(shown->items().isEmpty()) << "the open window still lists the removed capture";
    EXPECT_TRUE(shown->emptyLabel()->isVisible());
    EXPECT_FALSE(shown->scrollArea()->isVisible());
    controller.historyController()->window()->close();
    controller.settingsController().window()->close();
}

TEST(StatusMenu, TheRecordingItemTogglesTheRecorderAndShowsItsTime)
{
    QTemporaryDir dir;
    Shell shell;
    // Manual streams hold each started stream until finishStart is called, so the "Starting" state
    // can be observed.
    shell.screen.setManualStreams(true);
    StatusBarController controller(shell.tray, shell.captureManager, shell.services());
    // Without a recorder view model the recording item is disabled; one must be set explicitly.
    EXPECT_FALSE(controller.menuState().hasRecorder);

    RecorderViewModel::Services services;
    services.screen = &shell.screen;
    services.access = &shell.access;
    // The area is returned at once and the clock is fixed, so no selection UI appears and file
    // naming does not depend on the real time.
    services.selectArea = []() -> QCoro::Task<std::optional<QRectF>> { co_return QRectF(100, 500, 320, 240); };
    services.moviesFolder = [&dir] { return dir.path(); };
    services.reveal = [](const QString&) {};
    services.unixTime = [] { return std::int64_t(1'700'000'000); };
    RecorderViewModel recorder(std::move(services));
    controller.setRecorderViewModel(&recorder);
    EXPECT_TRUE(controller.menuState().hasRecorder);
    EXPECT_FALSE(controller.menuState().recording);

    controller.perform(MenuAction::recordScreen);
    // Once the fake stream exists the start has begun but is held, which is exactly when the item
    // reads "Starting Recording...".
    ASSERT_TRUE(test::waitUntil([&] { return shell.screen.lastManualStream() != nullptr; }));
    EXPECT_EQ(lines(statusMenuEntries(controller.menuState()))[15],
              QStringLiteral("Starting Recording... |  | record.circle (off)"));
    // Releasing the held start lets the recorder reach the recording state, checked next.
    shell.screen.lastManualStream()->finishStart(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return recorder.state() == RecorderViewModel::State::recording; }));
    // Right after the start the elapsed time reads 00:00.
    EXPECT_EQ(lines(statusMenuEntries(controller.menuState()))[15],
              QStringLiteral("Stop Recording (00:00) |  | stop.circle.fill"));

    controller.perform(MenuAction::recordScreen);
    // The stop runs until the movie is saved; until then a new recording cannot start.
    ASSERT_EQ(recorder.state(), RecorderViewModel::State::stopping);
    EXPECT_EQ(lines(statusMenuEntries(controller.menuState()))[15],
              QStringLiteral("Saving Recording... |  | record.circle (off)"));
    // A menu opened while the movie is saved offers the item again once it is saved, without
    // being closed and reopened: the user opened it to record anew.
    controller.showMenu();
    // A QPointer turns into null if the menu is deleted, so the checks below fail rather than
    // touch a freed menu.
    QPointer<QMenu> menu = controller.openMenu();
    ASSERT_TRUE(menu);
    // Action 15 matches entry 15 because the built menu has one action per entry.
    QAction* item = menu->actions().at(15);
    EXPECT_EQ(item->text(), QStringLiteral("Saving Recording..."));
    EXPECT_FALSE(item->isEnabled());
    // Saving the movie can take a while, hence the longer 20 second bound.
    ASSERT_TRUE(test::waitUntil([&] { return recorder.state() == RecorderViewModel::State::idle; }, 20000));
    EXPECT_EQ(lines(statusMenuEntries(controller.menuState()))[15], QStringLiteral("Record Screen |  | record.circle"));
    // The same QAction must change in place while the menu stays open; a rebuilt menu would leave
    // this item disabled.
    EXPECT_TRUE(test::waitUntil([&] { return item->isEnabled(); })) << "the open menu still refuses a recording";
    EXPECT_EQ(item->text(), QStringLiteral("Record Screen"));
    ASSERT_TRUE(menu && menu->isVisible());
    // The controller must still report this very menu as the open one, not a replacement.
    EXPECT_EQ(controller.openMenu(), menu.data());
    menu->close();
}
