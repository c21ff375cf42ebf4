/*
 * Owns one editor window. It builds a top-level widget sized to the image plus room for the
 * chrome, and fills it with an EditorRootView. The view's saved and copied signals become lines on
 * standard output, and its pin requests go to the PinManager. closing is emitted once a close of
 * the window has been accepted. Instances come from make as shared pointers, and the destructor
 * deletes the window.
 */
#include "editor/EditorWindowController.h"

#include "editor/EditorRootView.h"
#include "editor/pin/PinManager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zandrel {

namespace {

void printLine(const QString& line)
{
    // The line is written in the local 8-bit encoding and flushed at once, so a process reading
    // standard output sees each line as it happens.
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

QSize EditorWindowController::contentSize(const QSizeF& size)
{
    // For example, a 1000×600-point image gives 1096×728 before each side is clamped between the
    // minimum and maximum sizes.
    const double w = std::clamp(size.width() + 96, double(minimumWidth), double(maximumWidth));
    const double h = std::clamp(size.height() + 128, double(minimumHeight), double(maximumHeight));
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

std::shared_ptr<EditorWindowController> EditorWindowController::make(const QImage& image, PinManager& pins)
{
    return std::shared_ptr<EditorWindowController>(new EditorWindowController(image, pins));
}

EditorWindowController::EditorWindowController(const QImage& image, PinManager& pins) : m_image(image)
{
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(QStringLiteral("Zandrel Editor"));
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(contentSize(pointSize(image)));

    m_rootView = new EditorRootView(image);
    connect(m_rootView, &EditorRootView::saved, this,
            [](const QString& path) { printLine(QStringLiteral("Saved to ") + path); });
    connect(m_rootView, &EditorRootView::copied, this, [] { printLine(QStringLiteral("Copied to clipboard")); });
    connect(m_rootView, &EditorRootView::pinRequested, this,
            [weakPins = QPointer<PinManager>(&pins)](const QImage& flattened) {
                if (weakPins)
                    weakPins->pin(flattened);
            });

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_rootView);

    // Centred on the screen the window will open on.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // The filter on the window lets the controller see its close events.
    window->installEventFilter(this);
    m_window = window;
}

// The window is held by a QPointer, so it is null here if the window was already destroyed.
EditorWindowController::~EditorWindowController() { delete m_window.data(); }

void EditorWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    // Focus goes to the canvas, so key input reaches it as soon as the window opens.
    if (m_rootView && m_rootView->canvas())
        m_rootView->canvas()->setFocus(Qt::OtherFocusReason);
}

void EditorWindowController::close()
{
    if (m_window)
        m_window->close();
}

void EditorWindowController::windowWillClose() { emit closing(); }

bool EditorWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close) {
        // Another filter or the window may still refuse; only an accepted close ends the editor.
        const bool refused = QObject::eventFilter(watched, event);
        if (!refused && event->isAccepted())
            windowWillClose();
        return refused;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace zandrel
