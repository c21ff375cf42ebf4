// The history window offscreen, on a store in a private folder: the grid's columns at two
// widths, the empty state, "Clear All", one window however often it is shown, a click (or a
// double click) opening one editor on the full-size file, unreadable files, and a sheet of the
// window in both appearances written to the artifacts.
#include "panel/history/HistoryWindowController.h"

#include "chrome/ChromeAppearance.h"
#include "editor/EditorWindowController.h"
#include "editor/OpenEditors.h"
#include "editor/pin/PinManager.h"
#include "panel/history/CaptureHistory.h"
#include "panel/history/HistoryGridView.h"
#include "panel/history/HistoryThumbnail.h"
#include "panel/history/HistoryView.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

// Paths in failure messages as text rather than as UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace zandrel {
namespace {

using test::waitUntil;

QImage capture(QColor color, int w = 320, int h = 200)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QPainter p(&image);
    p.fillRect(QRect(w / 4, h / 4, w / 2, h / 2), color.darker(160));
    return image;
}

struct HistoryWindow : ::testing::Test {
    QTemporaryDir root;
    CaptureHistory history{root.path() + QStringLiteral("/History")};
    PinManager pins;
    OpenEditors editors{pins};
    HistoryWindowController controller{history};

    HistoryWindow() { openIn(controller); }
    // As the program does: a clicked capture's editor opens in the list and comes to the front.
    void openIn(HistoryWindowController& windows)
    {
        QObject::connect(&windows, &HistoryWindowController::editorRequested, &windows,
                         [this](const QImage& image) { editors.open(image)->showWindow(); });
    }

    // Saves in order, oldest first, far enough apart for the file system's clock.
    QStringList saveCaptures(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i) {
            QThread::msleep(10);
            paths.prepend(history.save(capture(QColor::fromHsv((i * 47) % 360, 160, 220)))->path);
        }
        return paths; // newest first
    }

    HistoryView& view() { return *controller.view(); }
    QList<HistoryThumbnail*> cells() { return view().grid()->thumbnails(); }
    // Only cells scrolled into view are decoded.
    bool visibleSettled()
    {
        for (HistoryThumbnail* c : cells())
            if (!c->visibleRegion().isEmpty() && c->state() == HistoryThumbnail::State::pending)
                return false;
        return true;
    }
    void showAt(int width, int height = 500)
    {
        controller.show();
        controller.window()->resize(width, height);
        test::spin(20);
    }

    void TearDown() override
    {
        for (const auto& editor : editors.editors())
            editor->close();
        test::spin(10);
    }
};

// A click, or with `second` the second click of a double click as the widget receives it.
void click(QWidget* widget, QPointF at, bool second = false)
{
    QMouseEvent press(second ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, at, widget->mapToGlobal(at),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

TEST(HistoryGridColumns, cellsStayBetween150And200PointsAndTheColumnsFollowTheWidth)
{
    struct Case {
        double content;
        int count;
        double width;
    };
    // Content widths: the window less 16 points of padding each side.
    const Case cases[] = {
        {568, 3, (568 - 24) / 3.0}, // a 600-point window
        {868, 5, 164}, // 900
        {474, 3, 150}, // the narrowest that holds three columns
        {473, 2, 200}, // one point less: two columns, capped at 200 and centred
        {150, 1, 150},
        {90, 1, 150}, // never narrower than 150
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const auto columns = HistoryGridView::columnsFor(c.content);
        EXPECT_EQ(columns.count, c.count);
        EXPECT_NEAR(columns.width, c.width, 1e-9);
    }
}

TEST_F(HistoryWindow, theGridLaysOutItsCellsInColumnsAt600And900PointsNewestFirst)
{
    // Two rows at both widths: no scroll bar takes from the width.
    const QStringList newestFirst = saveCaptures(6);
    for (const auto& [windowWidth, columns, cellWidth] : {std::tuple{600, 3, 181.33}, std::tuple{900, 5, 164.0}}) {
        SCOPED_TRACE(windowWidth);
        showAt(windowWidth);
        ASSERT_EQ(cells().size(), 6);
        EXPECT_EQ(QFile::decodeName(cells().front()->path()), newestFirst.front());
        QSet<int> xs;
        for (int i = 0; i < cells().size(); ++i) {
            EXPECT_EQ(QFile::decodeName(cells()[i]->path()), newestFirst[i]);
            EXPECT_NEAR(cells()[i]->width(), cellWidth, 1.0);
            xs.insert(cells()[i]->x());
        }
        EXPECT_EQ(xs.size(), columns);
        EXPECT_EQ(cells()[0]->x(), 16);
        EXPECT_EQ(cells()[columns]->y(), cells()[0]->y() + cells()[0]->height() + 12);
    }
}

TEST_F(HistoryWindow, anEmptyHistoryShowsItsHeaderAndNoCapturesYetInTheMiddle)
{
    showAt(600);
    EXPECT_EQ(controller.window()->windowTitle(), QStringLiteral("Capture History"));
    EXPECT_TRUE(view().emptyLabel()->isVisible());
    EXPECT_EQ(view().emptyLabel()->text(), QStringLiteral("No captures yet"));
    EXPECT_FALSE(view().scrollArea()->isVisible());
    EXPECT_TRUE(view().clearAllButton()->isVisible());
    // Centred in the space below the header and divider.
    const QRect empty = view().emptyLabel()->geometry();
    EXPECT_EQ(empty.bottom(), view().height() - 1);
    EXPECT_NEAR(empty.center().x(), view().width() / 2.0, 1.0);
    EXPECT_GT(empty.top(), view().clearAllButton()->geometry().bottom());
}

TEST_F(HistoryWindow, clearAllEmptiesTheFolderAndTheGridAtOnce)
{
    saveCaptures(3);
    QFile hidden(history.historyDirectory() + QStringLiteral("/.left-over.part"));
    ASSERT_TRUE(hidden.open(QIODevice::WriteOnly));
    hidden.close();
    showAt(600);
    ASSERT_EQ(cells().size(), 3);

    view().clearAllButton()->click();

    EXPECT_TRUE(
        QDir(history.historyDirectory()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(view().items().isEmpty());
    EXPECT_TRUE(cells().isEmpty());
    EXPECT_TRUE(view().emptyLabel()->isVisible());
    EXPECT_FALSE(view().scrollArea()->isVisible());
}

TEST_F(HistoryWindow, showTwiceGivesOneWindowThatClosingOnlyHidesAndShowReadsTheListAgain)
{
    EXPECT_EQ(controller.window(), nullptr);
    saveCaptures(1);
    controller.show();
    QWidget* first = controller.window();
    ASSERT_NE(first, nullptr);
    controller.show();
    EXPECT_EQ(controller.window(), first);
    EXPECT_FALSE(first->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(first->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(view().minimumSize(), QSize(500, 400));

    // A capture made while the window is open is not added.
    saveCaptures(1);
    test::spin(20);
    EXPECT_EQ(cells().size(), 1);

    first->close();
    test::spin(10);
    EXPECT_FALSE(first->isVisible());
    controller.show();
    EXPECT_EQ(controller.window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(cells().size(), 2);
}

TEST_F(HistoryWindow, aClickOnAThumbnailOpensOneEditorOnTheFullSizeFile)
{
    const QString path = history.save(capture(QColor(200, 40, 40), 1600, 900))->path;
    showAt(600);
    ASSERT_TRUE(waitUntil([&] { return visibleSettled(); }, 5000));
    HistoryThumbnail* cell = cells().front();
    ASSERT_EQ(cell->state(), HistoryThumbnail::State::loaded);
    // A 1600 x 900 capture fits the 181-point cell by width, centred in the 120-point frame.
    EXPECT_NEAR(cell->imageRect().width(), cell->width(), 0.5);
    EXPECT_NEAR(cell->imageRect().height(), cell->width() * 9 / 16.0, 0.5);

    const qsizetype before = editors.editors().size();
    click(cell, cell->nameRect().center());
    EXPECT_EQ(editors.editors().size(), before) << "the name is not clickable";
    click(cell, cell->imageRect().center());
    ASSERT_EQ(editors.editors().size(), before + 1);
    const auto editor = editors.editors().back();
    EXPECT_EQ(editor->image().size(), QSize(1600, 900));
    EXPECT_EQ(editor->image().pixelColor(10, 10), QColor(200, 40, 40));
    EXPECT_TRUE(editor->window()->isVisible());
    EXPECT_TRUE(controller.window()->isVisible()) << "the history window stays open";
    // The second click of a double click, landing here before the editor came up, opens no second.
    click(cell, cell->imageRect().center(), true);
    EXPECT_EQ(editors.editors().size(), before + 1) << "a double click opened two editors";

    // A file gone after its thumbnail was drawn opens nothing.
    ASSERT_TRUE(QFile::remove(path));
    click(cell, cell->imageRect().center());
    EXPECT_EQ(editors.editors().size(), before + 1);
}

TEST_F(HistoryWindow, aCaptureTooLargeForTheClipboardsLimitOpensNothingAndSaysWhy)
{
    // 6000 x 6000 pixels take 137 MB decoded, past Qt's 128 MB image limit, which is all that an
    // image read from the clipboard may take.
    const QString big = history.historyDirectory() + QStringLiteral("/capture_1_BIG.png");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(test::blankPng(6000, 6000));
    }
    // Earlier tests of this program showed thumbnails: none of that may have raised the limit.
    EXPECT_EQ(QImageReader::allocationLimit(), 128) << "the process's image limit was changed";
    QFile bytes(big);
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    ASSERT_LT(bytes.size(), 1'000'000);
    EXPECT_TRUE(QImage::fromData(bytes.readAll()).isNull()) << "the clipboard's way of reading takes it";

    showAt(600);
    ASSERT_TRUE(waitUntil([&] { return visibleSettled(); }, 10000));
    HistoryThumbnail* cell = cells().front();
    ASSERT_EQ(cell->state(), HistoryThumbnail::State::loaded) << "it shows a tile to click";
    const qsizetype before = editors.editors().size();
    click(cell, cell->imageRect().center());
    EXPECT_EQ(editors.editors().size(), before);
    ASSERT_NE(view().openFailure(), nullptr);
    EXPECT_TRUE(view().openFailure()->isVisible());
    EXPECT_EQ(view().openFailure()->text(),
              QStringLiteral("\"capture_1_BIG.png\" is too large to open: 6000 × 6000 pixels need 138 MB, more than "
                             "the 128 MB an image may use."));
}

TEST_F(HistoryWindow, anUnreadableFileShowsItsNameOnlyAndTakesNoClick)
{
    const QString broken = history.historyDirectory() + QStringLiteral("/capture_1_BROKEN.png");
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("\x89PNG\r\n\x1a\nnot really");
    f.close();
    showAt(600);
    ASSERT_TRUE(waitUntil([&] { return visibleSettled(); }, 5000));
    HistoryThumbnail* cell = cells().front();
    EXPECT_EQ(cell->state(), HistoryThumbnail::State::unreadable);
    EXPECT_TRUE(cell->imageRect().isEmpty());
    EXPECT_EQ(cell->shownName(), QStringLiteral("capture_1_BROKEN.png"));
    const qsizetype before = editors.editors().size();
    click(cell, QPointF(cell->width() / 2.0, 60));
    click(cell, cell->nameRect().center());
    EXPECT_EQ(editors.editors().size(), before);
}

TEST_F(HistoryWindow, aFifoOrAFolderShowsItsNameOnlyAndTheWindowsEndNeverWaitsForIt)
{
    const QString fifo = history.historyDirectory() + QStringLiteral("/capture_2_FIFO.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(history.historyDirectory()).mkdir(QStringLiteral("capture_3_FOLDER.png")));
    saveCaptures(1);
    auto own = std::make_unique<HistoryWindowController>(history);
    openIn(*own);
    own->show();
    test::spin(20);
    const auto cellsOf = [&] { return own->view()->grid()->thumbnails(); };
    ASSERT_EQ(cellsOf().size(), 3);
    EXPECT_TRUE(waitUntil(
        [&] {
            const QList<HistoryThumbnail*> cells = cellsOf();
            return std::none_of(cells.begin(), cells.end(),
                                [](HistoryThumbnail* c) { return c->state() == HistoryThumbnail::State::pending; });
        },
        10000))
        << "a thumbnail is still being read";
    for (HistoryThumbnail* cell : cellsOf()) {
        const bool odd = cell->path() == QFile::encodeName(fifo) || cell->path().endsWith("FOLDER.png");
        EXPECT_EQ(cell->state(), odd ? HistoryThumbnail::State::unreadable : HistoryThumbnail::State::loaded)
            << cell->path().toStdString();
    }

    // The window's end (as at Quit) returns without waiting for any read. Should it wait on the
    // FIFO after all, a writer opened after a bound that only a hang reaches lets it go.
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    bool released = false;
    std::thread watchdog([&] {
        std::unique_lock guard(lock);
        if (!ended.wait_for(guard, std::chrono::seconds(30), [&] { return done; })) {
            released = true;
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
    });
    own.reset();
    {
        const std::lock_guard guard(lock);
        done = true;
    }
    ended.notify_one();
    watchdog.join();
    EXPECT_FALSE(released) << "the window's end waited for a read of the FIFO";
}

// Names that are not UTF-8 (another program's, another locale's) read the same as text: each
// cell still shows its own file and a click opens that one.
TEST_F(HistoryWindow, namesThatAreNotUtf8ShowAndOpenTheirOwnFiles)
{
    const QByteArray folder = QFile::encodeName(history.historyDirectory());
    const QByteArray red = folder + "/caf\xe9.png";
    const QByteArray blue = folder + "/caf\xe8.png";
    ASSERT_TRUE(capture(QColor(220, 30, 30)).save(QFile::decodeName(folder) + QStringLiteral("/red.png")));
    ASSERT_TRUE(capture(QColor(30, 30, 220)).save(QFile::decodeName(folder) + QStringLiteral("/blue.png")));
    ASSERT_EQ(::rename((folder + "/red.png").constData(), red.constData()), 0);
    ASSERT_EQ(::rename((folder + "/blue.png").constData(), blue.constData()), 0);

    showAt(600);
    ASSERT_TRUE(waitUntil([&] { return visibleSettled(); }, 5000));
    ASSERT_EQ(cells().size(), 2);
    qsizetype opened = editors.editors().size();
    for (HistoryThumbnail* cell : cells()) {
        const QColor colour = cell->path() == red ? QColor(220, 30, 30) : QColor(30, 30, 220);
        SCOPED_TRACE(colour.name().toStdString());
        EXPECT_EQ(cell->shownName(), QStringLiteral("caf\uFFFD.png"));
        ASSERT_EQ(cell->state(), HistoryThumbnail::State::loaded);
        // Its own thumbnail: the corner of the picture, as painted.
        const QImage painted = cell->grab().toImage();
        const QPointF corner = cell->imageRect().topLeft() + QPointF(6, 6);
        EXPECT_EQ(test::pixel(painted, int(corner.x() * painted.devicePixelRatio()),
                              int(corner.y() * painted.devicePixelRatio())),
                  colour);
        click(cell, cell->imageRect().center());
        ASSERT_EQ(editors.editors().size(), ++opened) << "the file did not open";
        EXPECT_EQ(editors.editors().back()->image().pixelColor(10, 10), colour);
    }
}

// A name may hold line breaks of any kind; the cell shows it whole on its one line.
TEST_F(HistoryWindow, aNameWithLineBreaksShowsWholeOnOneLine)
{
    const QString folder = history.historyDirectory();
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("two\nlines.png"), QStringLiteral("two\u23CElines.png")},
        {QStringLiteral("a\r\nb\u2028c\u2029d\u0085e\vf.png"),
         QStringLiteral("a\u23CE\u23CEb\u23CEc\u23CEd\u23CEe\u23CEf.png")},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(capture(QColor(40, 160, 90)).save(folder + QLatin1Char('/') + c.name, "PNG"));
    showAt(900);
    const QList<HistoryThumbnail*> shown = cells();
    ASSERT_EQ(shown.size(), 2);
    for (const auto& c : cases) {
        const auto cell = std::find_if(shown.begin(), shown.end(), [&](HistoryThumbnail* t) {
            return t->path() == QFile::encodeName(folder + QLatin1Char('/') + c.name);
        });
        ASSERT_NE(cell, shown.end());
        EXPECT_EQ((*cell)->shownName(), c.shown);
        EXPECT_TRUE((*cell)->toolTip().contains(c.shown)) << (*cell)->toolTip().toStdString();
    }
}

// What a label or tooltip shows of a text: markup when it looks like markup, else the text.
QString asShown(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    QTextDocument document;
    if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text)))
        document.setHtml(text);
    else
        document.setPlainText(text);
    return document.toPlainText();
}

// Names that look like markup, with runs of spaces, quotes, "%" and "&": the tooltip and the
// message of a capture that does not open show them as they are.
TEST_F(HistoryWindow, namesThatLookLikeMarkupShowAsTheyAre)
{
    const QStringList names{QStringLiteral("<b>draft &amp; %1 %2.png"),
                            QStringLiteral("  two  spaces \"q\" 'a&b'.png")};
    for (const QString& name : names) {
        QFile f(history.historyDirectory() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image");
    }
    showAt(600);
    ASSERT_EQ(cells().size(), 2);
    for (HistoryThumbnail* cell : cells()) {
        const QString name = QFile::decodeName(cell->path()).section(QLatin1Char('/'), -1);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(cell->shownName(), name);
        EXPECT_EQ(asShown(cell->toolTip()), name);

        view().open(cell->path());
        ASSERT_NE(view().openFailure(), nullptr);
        const QString shown = asShown(view().openFailure()->text(), view().openFailure()->textFormat());
        EXPECT_TRUE(shown.startsWith(QLatin1Char('"') + name + QStringLiteral("\" cannot be opened as an image.")))
            << shown.toStdString();
    }
}

TEST_F(HistoryWindow, aLongNameIsCutInTheMiddleKeepingItsStartAndItsExtension)
{
    saveCaptures(1);
    showAt(600);
    HistoryThumbnail* cell = cells().front();
    const QString name = QFileInfo(QFile::decodeName(cell->path())).fileName();
    ASSERT_EQ(name.size(), 59); // capture_, ten digits, _, a UUID, .png
    const QString shown = cell->shownName();
    EXPECT_LT(shown.size(), name.size());
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("capture_"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".png"))) << shown.toStdString();
}

TEST_F(HistoryWindow, twelveCapturesInLightAndDarkWrittenAsASheet)
{
    saveCaptures(12);
    showAt(600, 500);
    ASSERT_TRUE(waitUntil([&] { return visibleSettled(); }, 5000));
    EXPECT_EQ(cells().front()->state(), HistoryThumbnail::State::loaded);
    EXPECT_EQ(cells().back()->state(), HistoryThumbnail::State::pending) << "a cell out of view was decoded";
    QList<QImage> shots;
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        ChromeAppearance::force(controller.window(), appearance);
        test::spin(20);
        shots << controller.window()->grab().toImage();
        // The window's own background follows the appearance.
        const QColor background = test::pixel(shots.back(), 4, shots.back().height() / 2);
        EXPECT_EQ(background.lightnessF() < 0.5, appearance == Appearance::dark);
    }
    QImage sheet(shots[0].width() * 2, shots[0].height(), QImage::Format_RGB32);
    QPainter p(&sheet);
    p.drawImage(0, 0, shots[0]);
    p.drawImage(shots[0].width(), 0, shots[1]);
    p.end();
    EXPECT_TRUE(sheet.save(test::artifactDir() + QStringLiteral("/history-window.png")));
}

} // namespace
} // namespace zandrel
