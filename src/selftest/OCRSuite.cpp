/*
 * Runs the OCR section's checks against the real recogniser, the real result panel controller and
 * the real clipboard. renderOCRFixture draws known lines into an image, and each check body runs
 * the recogniser on a copy of that image before it delivers, edits or copies the result. Each body
 * is a coroutine lambda that throws Failure with a reason or returns a one-line summary. The
 * controller is shared by all the checks, so every check that can open a panel or a notice closes
 * it on its way out. runOCRSuite awaits each check in turn, so their windows never overlap.
 */
#include "selftest/OCRSuite.h"

#include "chrome/ChromeLabelButton.h"
#include "model/Fonts.h"
#include "ocr/Graphemes.h"
#include "ocr/OCRCapture.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/OCRText.h"
#include "ocr/OCRTextView.h"
#include "selftest/ClipboardReadBack.h"
#include "selftest/Harness.h"
#include "selftest/ModalSentinel.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <qcoro/qcorotimer.h>

#include <charconv>
#include <chrono>

namespace zandrel::SelfTest {

namespace {

using namespace std::chrono_literals;

// A read-back through the display server finishes in milliseconds; this only bounds a hang.
constexpr auto kClipboardBound = 5s;
// How long a shown window may take to be mapped and exposed.
constexpr auto kExposeBound = 3s;
// This is how long emptyStaysQuiet waits after the empty delivery before it requires the notice to
// be gone.
constexpr auto kNoticeWait = 3200ms;

// A confidence in its shortest decimal form that reads back as the same float, with a ".0" on
// whole numbers: 0.8, 1.0.
QString shortestFloat(float value)
{
    // std::to_chars without a format gives the shortest text that parses back to the same float,
    // and 32 bytes hold any float written that way.
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    QString text = QString::fromLatin1(buffer, end - buffer);
    // A ".0" is added only to a plain integer: 1.0f writes "1" and becomes "1.0", and 0.8f stays
    // "0.8". Exponent forms such as "1e-05", and the texts "inf" and "nan" (which contain an 'n'),
    // are left as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

QString confidenceList(const std::vector<OCRLine>& lines)
{
    QStringList parts;
    for (const OCRLine& line : lines)
        parts << shortestFloat(line.confidence);
    // An empty list of lines gives "[]".
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// The x, y, width and height are each written with one decimal, as in "(12.0, 40.5, 300.0,
// 180.0)".
QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(QString::number(r.x(), 'f', 1), QString::number(r.y(), 'f', 1), QString::number(r.width(), 'f', 1),
             QString::number(r.height(), 'f', 1));
}

// The recognised lines of the fixture; a recogniser that cannot start fails the check with
// its reason.
QCoro::Task<std::vector<OCRLine>> recognise(TextRecognizer& recognizer, QImage image)
{
    Result<std::vector<OCRLine>> lines = co_await OCRCapture::recognizeText(recognizer, std::move(image));
    // A failed Result means the recogniser could not run at all. This is reported with the
    // Result's description, apart from a run that found no text.
    if (!lines)
        throw Failure{QStringLiteral("the text recogniser did not start: ") + lines.description()};
    co_return std::move(lines.value());
}

// The clipboard's text as another program pastes it; nothing when there is none.
QCoro::Task<std::optional<QString>> clipboardText(std::shared_ptr<platform::ClipboardReader> reader)
{
    // The read asks the display server for the UTF8_STRING form, as a pasting program does. It is
    // bounded by kClipboardBound so that a stuck read fails the check instead of hanging it.
    Result<QByteArray> read =
        co_await readClipboardBack(std::move(reader), QStringLiteral("UTF8_STRING"), kClipboardBound);
    if (!read)
        co_return std::nullopt;
    co_return QString::fromUtf8(read.value());
}

// Closes the controller's panel on every way out of a check.
struct PanelCloser {
    OCRResultPanelController& controller;
    // The destructor runs when a Failure leaves the coroutine as well, so a failed check does not
    // leave its panel up for the next check.
    ~PanelCloser() { controller.closePanelNow(); }
};

bool modalWindowUp() { return QApplication::activeModalWidget() != nullptr; }

// Waits, turning the event loop, until the window is shown and mapped by the display server.
QCoro::Task<bool> shownOnScreen(QWidget* window)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // The loop ends when the window is visible, has a native window handle, and that handle
    // reports it is exposed. A null window skips the loop and gives false.
    while (window && !(window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed())) {
        if (elapsed.elapsed() > std::chrono::milliseconds(kExposeBound).count())
            co_return false;
        QTimer timer;
        // Each 10 ms wait is a co_await, so the event loop keeps running and the display server's
        // map and expose events get handled in between.
        timer.start(10ms);
        co_await timer;
    }
    co_return window != nullptr;
}

Body readsFixtureVerbatim(TextRecognizer& recognizer, QImage image, QStringList expectedLines)
{
    // The recogniser is captured by reference and must outlive the check. The image and the lines
    // are copied into the lambda.
    return [&recognizer, image, expectedLines]() -> QCoro::Task<QString> {
        const std::vector<OCRLine> lines = co_await recognise(recognizer, image);
        const QString got = OCRText::joinedText(lines);
        const QString expected = expectedLines.join(QLatin1Char('\n'));
        // The lines are joined with '\n' on both sides, so a lost or extra line break fails here
        // as well as a wrong character.
        if (got != expected)
            throw Failure{QStringLiteral("recognised ") + quoted(got) + QStringLiteral(", expected ") +
                          quoted(expected)};
        for (const OCRLine& line : lines) {
            // The range is checked first, so an out-of-range value is reported as such and not as
            // a low-confidence line.
            if (line.confidence < 0 || line.confidence > 1)
                throw Failure{QStringLiteral("confidence outside 0...1: ") + confidenceList(lines)};
        }
        // A clean rendered fixture should have no line below OCRText::lowConfidenceThreshold. The
        // message lists every confidence next to the threshold.
        if (!OCRText::lowConfidenceIndices(lines).empty())
            throw Failure{QStringLiteral("clean fixture marked uncertain — confidences ") + confidenceList(lines) +
                          QStringLiteral(", threshold ") + shortestFloat(OCRText::lowConfidenceThreshold)};
        QStringList confidences;
        for (const OCRLine& line : lines)
            confidences << QString::asprintf("%.2f", double(line.confidence));
        co_return QStringLiteral("2 lines verbatim, newline preserved; confidence ") +
            confidences.join(QStringLiteral(", "));
    };
}

Body resultReachesTheClipboard(TextRecognizer& recognizer, OCRResultPanelController& controller, QImage image,
                               std::shared_ptr<platform::ClipboardReader> reader)
{
    return [&recognizer, &controller, image, reader]() -> QCoro::Task<QString> {
        const std::vector<OCRLine> lines = co_await recognise(recognizer, image);
        if (lines.empty())
            throw Failure{QStringLiteral("no recognition to deliver")};
        // A known unrelated text goes on the clipboard first, so a delivery that never copies
        // cannot pass on text left by an earlier check.
        QGuiApplication::clipboard()->setText(QStringLiteral("stale before delivery"));
        OCRCapture::deliver(controller, lines, std::nullopt);
        // The closer is made only after deliver() returns, so a throw from inside deliver() leaves
        // any panel it opened.
        const PanelCloser closer{controller};
        QPointer<OCRResultPanel> panel = controller.panel();
        if (!panel)
            throw Failure{QStringLiteral("deliver() left no result panel")};
        if (!panel->constructedOnMainThread())
            throw Failure{QStringLiteral("panel was constructed off the main thread")};
        // Held is not shown: the panel must be mapped on the display, where the user sees it.
        const bool shown = co_await shownOnScreen(panel);
        // The panel is held in a QPointer and rechecked after each co_await, because the event
        // loop ran during the wait and could have destroyed it.
        if (!panel)
            throw Failure{QStringLiteral("the result panel went away before it was shown")};
        if (!shown)
            throw Failure{QStringLiteral("the result panel is held but was never shown on screen")};
        // If the panel reports no screen, the primary screen is used. A null from both fails the
        // containment check below.
        const QScreen* screen = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
        const QRectF frame = panel->frameGeometry();
        // The frame is shrunk by 18 points on the left and right and 22 on the top and bottom
        // before the test, so the panel may overhang the available area by up to those margins.
        // For example, a frame of (100, 100, 400, 300) is tested as (118, 122, 364, 256).
        if (!screen || !QRectF(screen->availableGeometry()).contains(frame.adjusted(18, 22, -18, -22)))
            throw Failure{QStringLiteral("panel ") + rectText(frame) +
                          QStringLiteral(" is not inside the visible frame")};
        const QString joined = OCRText::joinedText(lines);
        const std::optional<QString> clip = co_await clipboardText(reader);
        // The clipboard must hold exactly the joined recognised text, as another program reads it.
        // This also shows the stale text set above was replaced.
        if (clip != joined)
            throw Failure{QStringLiteral("clipboard holds ") + quoted(clip.value_or(QStringLiteral("nil"))) +
                          QStringLiteral(", expected the recognised text")};
        if (!panel)
            throw Failure{QStringLiteral("the result panel went away while the clipboard was read")};
        // The panel must show the same joined text that was copied. It is read from the panel's
        // own text view.
        const QString shownText = panel->resultContent()->textView()->toPlainText();
        if (shownText != joined)
            throw Failure{QStringLiteral("panel shows ") + quoted(shownText) +
                          QStringLiteral(", not the recognised text")};
        // The summary's count is what graphemeCount gives for the joined text.
        co_return QString::number(graphemeCount(joined)) + QStringLiteral(" chars on the clipboard and in the panel");
    };
}

Body neverEntersAModalLoop(TextRecognizer& recognizer, OCRResultPanelController& controller, QImage image)
{
    return [&recognizer, &controller, image]() -> QCoro::Task<QString> {
        // The sentinel is made before anything else, so its timer watches for the whole check. Its
        // destructor stops the watch on every way out.
        const ModalSentinel sentinel;
        // A modal window that is already open would make the sentinel fire for a reason outside
        // this flow, so the check stops here.
        if (modalWindowUp())
            throw Failure{QStringLiteral("a modal window predates the OCR flow — cannot attribute")};
        const std::vector<OCRLine> lines = co_await recognise(recognizer, image);
        // Both delivery outcomes are run: a real result that opens the panel, then an empty one
        // that puts up the notice. Each is closed before the next step.
        OCRCapture::deliver(controller, lines, std::nullopt);
        controller.closePanelNow();
        OCRCapture::deliver(controller, {}, std::nullopt);
        controller.closeNoticeNow();
        if (modalWindowUp())
            throw Failure{QStringLiteral("NSApp.modalWindow is still set after the OCR flow")};
        // deliver() runs synchronously. A modal dialog it opened would run its own nested loop, in
        // which the sentinel's timer fires and ends it. So fired() records that a modal happened
        // even though the window is gone by now.
        if (sentinel.fired())
            throw Failure{
                QStringLiteral("a modal run loop was entered on the OCR path — the sentinel had to abort it")};
        co_return QStringLiteral("found and nothing-found both delivered; sentinel never fired");
    };
}

Body editedTextRecopiesAsEdited(TextRecognizer& recognizer, OCRResultPanelController& controller, QImage image,
                                std::shared_ptr<platform::ClipboardReader> reader)
{
    return [&recognizer, &controller, image, reader]() -> QCoro::Task<QString> {
        const QString typed = QStringLiteral("FIXED BY HAND 42");
        const std::vector<OCRLine> lines = co_await recognise(recognizer, image);
        OCRCapture::deliver(controller, lines, std::nullopt);
        QPointer<OCRResultPanel> panel = controller.panel();
        if (!panel)
            throw Failure{QStringLiteral("deliver() left no result panel")};
        // passed is set only at the end. The guard closes the panel only on a failure, because on
        // success the Copy button must have closed it already, and the check at the end tests
        // that.
        bool passed = false;
        const auto closeOnFailure = qScopeGuard([&] {
            if (!passed)
                controller.closePanelNow();
        });
        OCRResultContentView* content = panel->resultContent();
        // The header must say the text was copied before any edit, so that the later "Edited"
        // caption is a change caused by typing.
        if (content->titleLabel()->text() != QLatin1String("Copied to clipboard"))
            throw Failure{QStringLiteral("panel opened claiming ") + quoted(content->titleLabel()->text())};
        panel->raise();
        panel->activateWindow();
        OCRTextView* textView = content->textView();
        // Focus moves with setFocus even when the panel is not the active window, so focusWidget()
        // is the test used.
        textView->setFocus(Qt::OtherFocusReason);
        // focusWidget(), not hasFocus(): the window need not be active for its focus to move.
        if (panel->focusWidget() != textView)
            throw Failure{QStringLiteral("text view refused first responder")};
        // Everything is selected first, so the first typed character replaces the recognised text
        // and the view ends up holding only the typed text.
        textView->selectAll();
        for (const QChar c : typed) {
            if (!textView->window() || !textView->window()->isWindow())
                throw Failure{QStringLiteral("editor is not in a window")};
            // Letters, digits and the space take the upper-case Unicode value as the key code,
            // which matches Qt's key codes for them; for example 'f' and 'F' both give Qt::Key_F.
            // Any other character gets key 0. The typed character always travels as the event's
            // text.
            const int key = c.isLetterOrNumber() || c == QLatin1Char(' ') ? int(c.toUpper().unicode()) : 0;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            // sendEvent delivers each press synchronously to the text view. The view's own key
            // handling does the insertion, without the window system.
            QCoreApplication::sendEvent(textView, &press);
        }
        const QString holds = textView->toPlainText();
        if (holds != typed)
            throw Failure{QStringLiteral("typed ") + quoted(typed) + QStringLiteral(", text view holds ") +
                          quoted(holds)};
        if (content->titleLabel()->text() != QLatin1String("Edited"))
            throw Failure{QStringLiteral("header still claims ") + quoted(content->titleLabel()->text()) +
                          QStringLiteral(" after an edit — the copied-state caption is lying")};
        // Clicking Copy should both copy the edited text and close the panel. Both results are
        // checked below.
        content->copyButton()->click();
        const std::optional<QString> clip = co_await clipboardText(reader);
        if (clip != typed)
            throw Failure{QStringLiteral("clipboard holds ") + quoted(clip.value_or(QStringLiteral("nil"))) +
                          QStringLiteral(" after Copy — the edit was not what got copied")};
        // The controller must hold no panel after Copy. This is also why the scope guard does not
        // close it on success.
        if (controller.panel())
            throw Failure{QStringLiteral("Copy did not end the task — the panel is still up")};
        passed = true;
        co_return QStringLiteral("typed replacement copied verbatim; Copy dismissed the panel");
    };
}

Body emptyStaysQuiet(OCRResultPanelController& controller, std::shared_ptr<platform::ClipboardReader> reader)
{
    return [&controller, reader]() -> QCoro::Task<QString> {
        // Any notice left by an earlier check is closed first, so activeNotice() below can only be
        // the one this delivery puts up.
        controller.closeNoticeNow();
        const QString before = QStringLiteral("clipboard before empty OCR");
        QGuiApplication::clipboard()->setText(before);
        // deliver() is given an empty list, which is what a recognition that found nothing
        // produces.
        OCRCapture::deliver(controller, {}, std::nullopt);
        if (controller.panel())
            throw Failure{QStringLiteral("an empty recognition put up the result panel")};
        if (modalWindowUp())
            throw Failure{QStringLiteral("an empty recognition entered a modal session")};
        // The clipboard must still hold the text set just before. An empty delivery must not copy
        // anything, not even an empty string.
        const std::optional<QString> clip = co_await clipboardText(reader);
        if (clip != before)
            throw Failure{QStringLiteral("the clipboard was clobbered with nothing to deliver")};
        QPointer<OCRNoticeWindow> notice = controller.activeNotice();
        if (!notice)
            throw Failure{QStringLiteral("no notice either — silence reads as a broken feature")};
        // The notice must let mouse events through to what lies under it. This is tested by the
        // Qt::WindowTransparentForInput flag.
        if (!notice->windowFlags().testFlag(Qt::WindowTransparentForInput))
            throw Failure{QStringLiteral("the notice intercepts mouse events")};
        // "Keyless": the notice refuses the focus even when asked for it.
        if (!notice->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus) || notice->isActiveWindow() ||
            (notice->windowHandle() && QGuiApplication::focusWindow() == notice->windowHandle()))
            throw Failure{QStringLiteral("the notice can take the keyboard focus")};
        // A single-shot wait of kNoticeWait lets the event loop run any timer the notice uses to
        // close itself. After it, the controller must have no active notice.
        QTimer wait;
        wait.setSingleShot(true);
        wait.start(kNoticeWait);
        co_await wait;
        if (controller.activeNotice())
            throw Failure{QStringLiteral("the notice is still up ") + QString::number(3.2) +
                          QStringLiteral("s after showing")};
        co_return QStringLiteral("no panel, no modal, clipboard intact; notice keyless and gone in ") +
            QString::asprintf("%.1f", 3.2) + QStringLiteral("s");
    };
}

} // namespace

QStringList ocrFixtureLines()
{
    return {QStringLiteral("THE QUICK BROWN FOX 123"), QStringLiteral("JUMPS OVER THE LAZY DOG")};
}

QImage renderOCRFixture(const QStringList& lines)
{
    // The height is 92 points per line plus 72, so two lines give a 1000 × 256 image.
    const int height = 92 * int(lines.size()) + 72;
    QImage image(1000, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // The image is given as the paint device for both the font and the metrics, so the descent
    // used below is the one the painter draws with.
    const QFont font = Fonts::system(44, QFont::DemiBold, &image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QFontMetricsF metrics(font, &image);
    for (int i = 0; i < lines.size(); ++i) {
        // The line's box stands on y = height − 76 − 92 i counted from the bottom, that is
        // 76 + 92 i from the top; its baseline is the descent above that.
        const double boxBottom = 76 + 92.0 * i;
        // Each line's baseline sits the font's descent above its box bottom, with box bottoms at
        // 76, 168, and so on from the top.
        painter.drawText(QPointF(48, boxBottom - metrics.descent()), lines[i]);
    }
    return image;
}

QCoro::Task<> runOCRSuite(Report& report, std::shared_ptr<platform::ClipboardReader> clipboardReader,
                          TextRecognizer& recognizer, OCRResultPanelController& results)
{
    report.print(QStringLiteral("\nOCR"));
    const QStringList lines = ocrFixtureLines();
    // The image is rendered once, and each check body gets its own copy.
    const QImage image = renderOCRFixture(lines);
    co_await check(report, QStringLiteral("OCR reads a fixture verbatim"),
                   readsFixtureVerbatim(recognizer, image, lines));
    co_await check(report, QStringLiteral("OCR result reaches the clipboard"),
                   resultReachesTheClipboard(recognizer, results, image, clipboardReader));
    co_await check(report, QStringLiteral("OCR path never enters a modal loop"),
                   neverEntersAModalLoop(recognizer, results, image));
    co_await check(report, QStringLiteral("Edited OCR text re-copies as edited"),
                   editedTextRecopiesAsEdited(recognizer, results, image, clipboardReader));
    co_await check(report, QStringLiteral("Empty OCR stays quiet, windowless"),
                   emptyStaysQuiet(results, clipboardReader));
}

} // namespace zandrel::SelfTest
