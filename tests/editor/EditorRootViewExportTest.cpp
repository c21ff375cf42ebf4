// Copy, pin and save from the editor: an open inline text edit is committed first and is part
// of the export, the clipboard carries the image and its PNG bytes, files are PNG or JPEG by
// their extension, and a failed write calls nothing back, prints nothing and shows a notice.
#include "EditorTestImages.h"
#include "base/ClipboardImageData.h"
#include "base/PngEncoder.h"
#include "chrome/ChromeLabelButton.h"
#include "editor/DocumentExporter.h"
#include "editor/EditorRootView.h"
#include "editor/canvas/InlineTextEditor.h"
#include "editor/chrome/EditorNoticeView.h"
#include "model/AnnotationDocument.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QColorSpace>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zandrel;
using test::plainImage;

namespace {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isPng(const QByteArray& data) { return data.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)); }
bool isJpeg(const QByteArray& data) { return data.startsWith(QByteArray("\xff\xd8\xff", 3)); }

// Counts the pixels of an image inside a rectangle that are close to a colour.
int countNear(const QImage& image, const QRect& area, const QColor& color, int tolerance)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test::colorDistance(test::pixel(image, x, y), color) <= tolerance)
                ++n;
    return n;
}

} // namespace

TEST(EditorRootViewExport, copyCommitsTheOpenTextEditAndPutsImageAndPngOnTheClipboard)
{
    EditorRootView view(plainImage(400, 300));
    view.resize(900, 700);
    view.show();
    int copies = 0;
    QObject::connect(&view, &EditorRootView::copied, [&] { ++copies; });

    // Type into a new inline text edit at image point (60, 120), in the default red.
    view.toolState()->currentTool.set(ToolType::text);
    test::spin(5);
    const QPointF at = view.canvas()->viewPoint(QPointF(60, 120));
    view.canvas()->handleMouseDown(CanvasMouseEvent::at(view.canvas(), at));
    view.canvas()->handleMouseUp(CanvasMouseEvent::at(view.canvas(), at));
    ASSERT_NE(view.canvas()->textEditor(), nullptr);
    view.canvas()->textEditor()->insertPlainText(QStringLiteral("HELLO"));

    view.chrome().copyButton->click();
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(view.canvas()->textEditor(), nullptr);
    ASSERT_EQ(view.document()->annotations().size(), 1);

    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    const QImage copied = qvariant_cast<QImage>(data->imageData());
    ASSERT_EQ(copied.size(), QSize(400, 300));
    // The typed text is in the copied pixels: red ink just above and right of the baseline at
    // (60, 120), and nothing but white far from it.
    const QColor red = SystemColors::red();
    EXPECT_GT(countNear(copied, QRect(60, 95, 90, 25), red, 40), 40);
    EXPECT_EQ(countNear(copied, QRect(0, 200, 400, 100), QColor(255, 255, 255), 0), 400 * 100);

    // The PNG bytes are offered beside the image and decode to the same pixels.
    const QByteArray png = data->data(QStringLiteral("image/png"));
    ASSERT_TRUE(isPng(png));
    const QImage decoded = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(decoded, copied.convertToFormat(QImage::Format_ARGB32));
}

TEST(EditorRootViewExport, pinHandsOnTheFlattenedImageAndAnEmptyDocumentExportsNothing)
{
    EditorRootView view(plainImage(120, 80, QColor(20, 40, 60)));
    std::optional<QImage> pinned;
    QObject::connect(&view, &EditorRootView::pinRequested, [&](const QImage& image) { pinned = image; });
    view.chrome().pinButton->click();
    ASSERT_TRUE(pinned);
    EXPECT_EQ(pinned->size(), QSize(120, 80));
    EXPECT_EQ(test::pixel(*pinned, 5, 5), QColor(20, 40, 60));

    // No image: the exports stop silently.
    EditorRootView empty{QImage()};
    int calls = 0;
    QObject::connect(&empty, &EditorRootView::pinRequested, [&](const QImage&) { ++calls; });
    QObject::connect(&empty, &EditorRootView::copied, [&] { ++calls; });
    empty.pinImage();
    empty.copyImage();
    empty.saveImage();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(empty.saveDialog(), nullptr);
}

TEST(EditorRootViewExport, writesPngOrJpegByTheExtension)
{
    QTemporaryDir dir;
    QImage image = plainImage(64, 48, QColor(200, 30, 30));
    const struct {
        const char* name;
        const char* written;
        bool jpeg;
    } cases[] = {
        {"a.png", "a.png", false},
        {"b.jpg", "b.jpg", true},
        {"c.JPEG", "c.JPEG", true},
        {"d.Jpg", "d.Jpg", true},
        {"e.PNG", "e.PNG", false},
        {"f.gif", "f.gif.png", false},
        {"Zandrel-1700000000.png", "Zandrel-1700000000.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QString> written = DocumentExporter::writeImage(image, dir.filePath(c.name));
        ASSERT_TRUE(written) << written.description().toStdString();
        EXPECT_EQ(*written, dir.filePath(c.written));
        const QByteArray data = readFile(*written);
        EXPECT_EQ(isJpeg(data), c.jpeg);
        EXPECT_EQ(isPng(data), !c.jpeg);
        const QImage back = QImage::fromData(data);
        ASSERT_EQ(back.size(), image.size());
        EXPECT_LE(test::colorDistance(test::pixel(back, 30, 20), QColor(200, 30, 30)), c.jpeg ? 8 : 0);
    }
    EXPECT_TRUE(DocumentExporter::proposedSaveName().startsWith("Zandrel-"));
    EXPECT_TRUE(DocumentExporter::proposedSaveName().endsWith(".png"));
}

// A Display P3 capture keeps its colour space through a crop, its undo and redo, and into every
// export: the flattened image, PNG and JPEG files (as an embedded profile) and the clipboard's PNG.
TEST(EditorRootViewExport, aCropKeepsTheColourSpaceThroughUndoRedoAndEveryExport)
{
    QTemporaryDir dir;
    const QColorSpace p3(QColorSpace::DisplayP3);
    QImage capture = plainImage(120, 80, QColor(0, 177, 0));
    capture.setColorSpace(p3);
    AnnotationDocument document(makeImageRef(capture));
    document.crop(QRectF(10, 10, 60, 40));
    ASSERT_EQ(document.baseImage()->size(), QSize(60, 40));
    EXPECT_EQ(document.baseImage()->colorSpace(), p3) << "cropped";
    document.undo();
    EXPECT_EQ(document.baseImage()->size(), QSize(120, 80));
    EXPECT_EQ(document.baseImage()->colorSpace(), p3) << "undone";
    document.redo();
    EXPECT_EQ(document.baseImage()->size(), QSize(60, 40));
    EXPECT_EQ(document.baseImage()->colorSpace(), p3) << "redone";

    const std::optional<QImage> flat = DocumentExporter::flatten(document);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->colorSpace(), p3);
    for (const char* name : {"crop.png", "crop.jpg"}) {
        SCOPED_TRACE(name);
        const Result<QString> written = DocumentExporter::writeImage(*flat, dir.filePath(name));
        ASSERT_TRUE(written) << written.description().toStdString();
        const QImage back(*written);
        ASSERT_EQ(back.size(), QSize(60, 40));
        EXPECT_EQ(back.colorSpace().primaries(), QColorSpace::Primaries::DciP3D65);
        EXPECT_EQ(back.colorSpace().transferFunction(), QColorSpace::TransferFunction::SRgb);
    }
    const std::unique_ptr<ClipboardImageData> mime = ClipboardImageData::make(*flat);
    ASSERT_TRUE(mime);
    const QImage pasted = QImage::fromData(mime->data(QStringLiteral("image/png")), "PNG");
    ASSERT_EQ(pasted.size(), QSize(60, 40));
    EXPECT_EQ(pasted.colorSpace().primaries(), QColorSpace::Primaries::DciP3D65);
    EXPECT_FALSE(QImage::fromData(*PngEncoder::encode(plainImage(8, 8)), "PNG").colorSpace().isValid())
        << "an image without a colour space is written without a profile";
}

TEST(EditorRootViewExport, saveDialogWritesTheFileAndReportsItsPath)
{
    QTemporaryDir dir;
    EditorRootView view(plainImage(50, 40, QColor(0, 120, 255)));
    std::vector<QString> saved;
    QObject::connect(&view, &EditorRootView::saved, [&](const QString& path) { saved.push_back(path); });

    view.chrome().saveButton->click();
    QPointer<QFileDialog> dialog = view.saveDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(".png"));
    EXPECT_TRUE(QFileInfo(dialog->selectedFiles().value(0)).fileName().startsWith("Zandrel-"));
    // A cancelled dialog calls nothing.
    dialog->reject();
    test::spin(5);
    EXPECT_TRUE(saved.empty());

    view.chrome().saveButton->click();
    dialog = view.saveDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(dir.filePath("shot.jpeg"));
    static_cast<QDialog*>(dialog.data())->accept();
    test::spin(5);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], dir.filePath("shot.jpeg"));
    EXPECT_TRUE(isJpeg(readFile(saved[0])));
}

TEST(EditorRootViewExport, aFailedWriteCallsNothingPrintsNothingAndShowsANotice)
{
    QTemporaryDir dir;
    EditorRootView view(plainImage(50, 40));
    view.resize(900, 600);
    view.show();
    int saves = 0;
    QObject::connect(&view, &EditorRootView::saved, [&](const QString&) { ++saves; });
    // A folder where the file should be, and a path below a file: neither can be written.
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken.png"));
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    for (const QString& path : {dir.filePath("taken.png"), dir.filePath("plain/x.png")}) {
        SCOPED_TRACE(path.toStdString());
        testing::internal::CaptureStdout();
        view.writeSavedImage(path, plainImage(50, 40));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(saves, 0);
        EXPECT_FALSE(view.notice()->isHidden());
        EXPECT_FALSE(view.notice()->text().isEmpty());
    }
    EXPECT_TRUE(QFileInfo(dir.filePath("taken.png")).isDir());
}
