/*
 * Builds the window around one content view placed at its origin, and keeps the window's fixed
 * size equal to that view's, both when built and after detections arrive. Escape and the copy key
 * are handled here at window level; other keys pass on to QWidget.
 */
#include "ocr/OCRResultPanel.h"

#include "ocr/OCRResultContentView.h"
#include "ocr/OCRTextView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QVBoxLayout>

namespace zandrel {

OCRResultPanel::OCRResultPanel(const std::vector<OCRLine>& lines)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint),
      m_constructedOnMainThread(QThread::currentThread() == QCoreApplication::instance()->thread()),
      m_resultContent(new OCRResultContentView(lines, this))
{
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Recognised text"));
    m_resultContent->move(0, 0);
    setFixedSize(m_resultContent->size());
    // Forwarded, so the controller listens to one signal whether the dismissal comes from the
    // content or from Escape here.
    connect(m_resultContent, &OCRResultContentView::dismissRequested, this, &OCRResultPanel::dismissRequested);
}

void OCRResultPanel::showDetections(std::vector<OCRDetection> detections)
{
    m_resultContent->showDetections(std::move(detections));
    // The chips make the content taller, so the fixed size must follow or the new bottom would be
    // clipped.
    setFixedSize(m_resultContent->size());
}

void OCRResultPanel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit dismissRequested();
        event->accept();
        return;
    }
    if (OCRTextView::isCopyKey(event)) {
        m_resultContent->copyAndDismiss();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zandrel
