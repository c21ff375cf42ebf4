// The editor window: its size from the image, the list of open editors that keeps a controller
// until a turn after its window closes, and the lines its exports print.
#include "editor/EditorWindowController.h"
#include "EditorTestImages.h"
#include "editor/EditorRootView.h"
#include "editor/OpenEditors.h"
#include "editor/canvas/AnnotationCanvasView.h"
#include "editor/pin/PinManager.h"
#include "support/TestSupport.h"

#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zandrel;
using test::plainImage;

namespace {

bool isOpen(const OpenEditors& list, const EditorWindowController* controller)
{
    for (const auto& c : list.editors())
        if (c.get() == controller)
            return true;
    return false;
}

} // namespace

TEST(EditorWindowController, windowSizeFollowsTheImageWithinBounds)
{
    const struct {
        QSizeF image;
        QSize window;
    } cases[] = {
        {{100, 100}, {760, 520}},   {{800, 600}, {896, 728}},   {{2000, 1500}, {1280, 900}}, {{664, 392}, {760, 520}},
        {{1184, 772}, {1280, 900}}, {{1185, 773}, {1280, 900}}, {{700, 0}, {796, 520}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height());
        EXPECT_EQ(EditorWindowController::contentSize(c.image), c.window);
    }
    // Points, not pixels: 1600 x 1200 pixels at two per point is 800 x 600 points.
    PinManager pins;
    auto controller = EditorWindowController::make(plainImage(1600, 1200, Qt::white, 2.0), pins);
    EXPECT_EQ(controller->window()->size(), QSize(896, 728));
    EXPECT_EQ(controller->window()->minimumSize(), QSize(760, 520));
    EXPECT_EQ(controller->window()->windowTitle(), "Zandrel Editor");
    EXPECT_FALSE(controller->window()->isVisible()); // made, not shown
    controller->close();
    test::spin(5);
}

TEST(EditorWindowController, openEditorsHoldsEachUntilATurnAfterItsWindowCloses)
{
    const QImage image = plainImage(300, 200);
    std::weak_ptr<EditorWindowController> first;
    std::weak_ptr<EditorWindowController> second;
    PinManager pins;
    OpenEditors list(pins);
    {
        auto a = list.open(image);
        auto b = list.open(image);
        first = a;
        second = b;
        EXPECT_NE(a.get(), b.get());
        a->showWindow();
        b->showWindow();
    }
    ASSERT_TRUE(isOpen(list, first.lock().get()));
    ASSERT_TRUE(isOpen(list, second.lock().get()));
    EXPECT_NE(first.lock()->rootView(), second.lock()->rootView());

    EditorWindowController* closing = first.lock().get();
    closing->close();
    EXPECT_TRUE(isOpen(list, closing)); // still listed right after the close
    EXPECT_FALSE(first.expired());
    test::spin(5);
    EXPECT_TRUE(first.expired()); // removed one turn later, and gone with it
    EXPECT_FALSE(second.expired()); // the other editor stays
    EXPECT_TRUE(isOpen(list, second.lock().get()));
    second.lock()->close();
    test::spin(5);
    EXPECT_TRUE(second.expired());

    // A list that goes takes its editors' windows with it.
    QPointer<QWidget> window;
    {
        OpenEditors gone(pins);
        window = gone.open(image)->window();
        ASSERT_TRUE(window);
    }
    EXPECT_FALSE(window);
}

TEST(EditorWindowController, exportsPrintTheirLinesAndPin)
{
    QTemporaryDir dir;
    PinManager pins;
    auto controller = EditorWindowController::make(plainImage(320, 240), pins);
    controller->showWindow();
    EditorRootView* root = controller->rootView();

    testing::internal::CaptureStdout();
    root->copyImage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Copied to clipboard\n");

    root->saveImage();
    QPointer<QFileDialog> dialog = root->saveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->parentWidget(), controller->window()); // over the editor's window
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    const QString path = dir.filePath("a.png");
    dialog->selectFile(path);
    testing::internal::CaptureStdout();
    static_cast<QDialog*>(dialog.data())->accept();
    test::spin(5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Saved to " + path.toStdString() + "\n");

    root->pinImage();
    ASSERT_EQ(pins.pinnedWindows().size(), 1);
    pins.closePinned(pins.pinnedWindows().last());

    // The self-test reaches the canvas through the window's view tree.
    EXPECT_EQ(findCanvasView(controller->window()), root->canvas());
    QWidget plain;
    EXPECT_EQ(findCanvasView(&plain), nullptr);
    controller->close();
    test::spin(5);
}
