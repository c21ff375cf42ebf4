// Double clicks as a user makes them (XTest) on a real X server, with the program's guard
// installed as the tray installs it: a double click on a history entry opens one editor and its
// second click, landing on the new editor's canvas, leaves the image untouched; a double click
// within one window still reaches it as a double click.
#include "app/PanelEditors.h"
#include "app/SecondClickGuard.h"

#include "editor/EditorRootView.h"
#include "editor/EditorWindowController.h"
#include "editor/OpenEditors.h"
#include "editor/canvas/AnnotationCanvasView.h"
#include "editor/pin/PinManager.h"
#include "model/AnnotationDocument.h"
#include "panel/history/CaptureHistory.h"
#include "panel/history/HistoryThumbnail.h"
#include "panel/history/HistoryWindowController.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

using namespace test;
namespace x = test::x11;

QPoint rootPx(QPointF global)
{
    return ((global - QPointF(x::primaryOrigin())) * x::screenScale()).toPoint() + x::primaryOrigin();
}

// Counts the releases the window system delivers to the windows, and the presses and double
// clicks that reach their widgets.
class ClickCounter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched->isWindowType()) {
            delivered += event->type() == QEvent::MouseButtonRelease;
        } else if (watched->isWidgetType()) {
            presses += event->type() == QEvent::MouseButtonPress;
            doubleClicks += event->type() == QEvent::MouseButtonDblClick;
        }
        return false;
    }
    int delivered = 0, presses = 0, doubleClicks = 0;
};

class SecondClickX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "run under scripts/x-session";
        // However slowly the machine shows the new window, the second click still makes a double
        // click with the first.
        m_interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(60'000);
        qApp->installEventFilter(&m_guard);
        // After the guard: application filters run newest first, so this one sees what the
        // window system delivered.
        qApp->installEventFilter(&m_counter);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&m_counter);
        qApp->removeEventFilter(&m_guard);
        if (m_interval)
            QGuiApplication::styleHints()->setMouseDoubleClickInterval(m_interval);
    }

    void click(QPoint rootPx)
    {
        x::fakeMotion(rootPx);
        x::fakeButton(1, true);
        x::fakeButton(1, false);
    }

    SecondClickGuard m_guard;
    ClickCounter m_counter;
    int m_interval = 0;
};

TEST_F(SecondClickX11Test, ADoubleClickOnAHistoryEntryOpensOneEditorAndLeavesItsImageUntouched)
{
    QTemporaryDir root;
    CaptureHistory history(root.path() + QStringLiteral("/History"));
    // As large as a screen's capture, so the editor opens over the history window.
    QImage image(1600, 1000, QImage::Format_RGB32);
    image.fill(QColor(70, 120, 190));
    ASSERT_TRUE(history.save(image));
    PinManager pins;
    OpenEditors editors(pins);
    HistoryWindowController windows(history);
    PanelEditors::connectHistory(windows, editors);
    windows.show();
    HistoryThumbnail* entry = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            entry = nullptr;
            for (QWidget* w : QApplication::allWidgets())
                if (auto* t = qobject_cast<HistoryThumbnail*>(w); t && t->isVisible())
                    entry = t;
            return entry && entry->state() == HistoryThumbnail::State::loaded && entry->window()->windowHandle() &&
                entry->window()->windowHandle()->isExposed();
        },
        30'000))
        << "the history window never showed its entry";
    const QPointF global = entry->mapToGlobal(entry->imageRect().center());
    const QPoint at = rootPx(global);

    click(at);
    ASSERT_TRUE(waitUntil([&] { return editors.editors().size() == 1; }, 30'000)) << "no editor opened";
    const std::shared_ptr<EditorWindowController> editor = editors.editors().front();
    ASSERT_TRUE(waitUntil(
        [&] {
            QWindow* handle = editor->window()->windowHandle();
            return handle && handle->isExposed() && QApplication::widgetAt(global.toPoint()) &&
                QApplication::widgetAt(global.toPoint())->window() == editor->window();
        },
        30'000))
        << "the editor does not lie under the entry";
    auto* canvas = findCanvasView(editor->window());
    ASSERT_NE(canvas, nullptr);
    ASSERT_EQ(QApplication::widgetAt(global.toPoint()), canvas) << "the second click would not land on the canvas";
    const int delivered = m_counter.delivered, presses = m_counter.presses;

    click(at);
    // The release follows the second press at once; once the window system has handed it over,
    // the whole second click has been.
    x::sync();
    ASSERT_TRUE(waitUntil([&] { return m_counter.delivered > delivered; }, 30'000)) << "the second click never came";
    EXPECT_EQ(m_counter.presses, presses);
    EXPECT_EQ(m_counter.doubleClicks, 0) << "the editor took the second click";
    const AnnotationDocument& document = *editor->rootView()->document();
    EXPECT_TRUE(document.annotations().isEmpty()) << document.annotations().size() << " annotations";
    EXPECT_TRUE(document.undoStack().isEmpty());
    EXPECT_EQ(editors.editors().size(), 1u);
    editor->window()->close();
}

// A window of the test's own that counts what reaches it.
class CountingWindow : public QWidget {
public:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent*) override { ++doubleClicks; }
    int presses = 0, doubleClicks = 0;
};

TEST_F(SecondClickX11Test, ADoubleClickWithinOneWindowIsStillADoubleClick)
{
    CountingWindow window;
    window.setGeometry(QRect(200, 200, 300, 200));
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 30'000));
    const QPoint at = rootPx(window.mapToGlobal(QPointF(150, 100)));
    click(at);
    click(at);
    x::sync();
    ASSERT_TRUE(waitUntil([&] { return window.presses + window.doubleClicks >= 2; }, 30'000));
    EXPECT_EQ(window.presses, 1);
    EXPECT_EQ(window.doubleClicks, 1);
}

} // namespace
} // namespace zandrel
