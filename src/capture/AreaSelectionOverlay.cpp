#include "capture/AreaSelectionOverlay.h"

#include "capture/OverlayWindow.h"
#include "capture/ScreenSpace.h"
#include "model/Fonts.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstddef>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zandrel {

namespace {

// The window's black at 30 % under the view's black at 50 %: the screen shows at 35 %.
const QColor dimColor(0, 0, 0, 166);

// One hidden view kept for the next overlay on the same screen in the same mode: showing a new
// 4K window costs its allocations, a kept one only its paint.
struct Spare {
    QPointer<SelectionView> view;
    QRect geometry;
    bool translucent = false;
    // A view being shown off the screen once, before it becomes the spare.
    QPointer<SelectionView> warming;
};

Spare& spare()
{
    static Spare s;
    return s;
}

bool spareFits(const Spare& s, const QScreen& screen, bool translucent)
{
    return s.view && s.geometry == screen.geometry() && s.translucent == translucent;
}

// The frozen frame where neither the screen nor compositing can be shown: black, screen-sized.
QImage blackFrame(const QScreen& screen)
{
    QImage black(screen.geometry().size() * screen.devicePixelRatio(), QImage::Format_RGB32);
    black.fill(Qt::black);
    black.setDevicePixelRatio(screen.devicePixelRatio());
    return black;
}

SelectionView* takeView(QScreen& screen, bool translucent)
{
    Spare& s = spare();
    if (spareFits(s, screen, translucent)) {
        SelectionView* view = s.view;
        s.view = nullptr;
        view->reset();
        return view;
    }
    auto* view = new SelectionView();
    OverlayWindow::configure(*view, screen, translucent);
    return view;
}

// Black at dimColor's alpha over `width` opaque pixels: each channel times keep / 255, rounded.
// Four pixels at a time where the processor has SSE2 (every x86-64 one): the compiler leaves a
// plain loop scalar at this build's optimisation level, several times slower than a copy.
void dimRow(const uchar* src, uchar* dst, int width, unsigned keep)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i factor = _mm_set1_epi16(short(keep)), half = _mm_set1_epi16(0x80), zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
    for (; x + 4 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + std::size_t(x) * 4));
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), factor), half), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), factor), half), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + std::size_t(x) * 4),
                         _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
#endif
    for (; x < width; ++x) {
        for (int c = 0; c < 3; ++c)
            dst[x * 4 + c] = uchar((unsigned(src[x * 4 + c]) * keep + 0x80u) >> 8);
        dst[x * 4 + 3] = 0xff;
    }
}

} // namespace

SelectionView::SelectionView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
}

void SelectionView::reset()
{
    // A kept view serves the next overlay: the last one's slots must not hear its drags.
    disconnect(this, &SelectionView::completed, nullptr, nullptr);
    disconnect(this, &SelectionView::cancelled, nullptr, nullptr);
    startPoint.reset();
    currentRect = QRectF();
    isDragging = false;
    m_frozen = QImage();
    m_showFrozen = false;
}

void SelectionView::setFrozenFrame(QImage frame)
{
    // Kept as it comes, not copied: a grab arrives as RGB32. It is dimmed as it is painted, so
    // no dimmed copy of the whole screen is allocated for each overlay or held between them.
    m_frozen = frame.format() == QImage::Format_RGB32 ? std::move(frame)
                                                      : std::move(frame).convertToFormat(QImage::Format_RGB32);
    m_showFrozen = !m_frozen.isNull();
}

void SelectionView::prepareDimming(int widthPx)
{
    constexpr int kStripRows = 32;
    if (m_strip.width() >= widthPx)
        return;
    m_strip = QImage(widthPx, kStripRows, QImage::Format_RGB32);
    m_strip.fill(Qt::black);
}

void SelectionView::paintDimmed(QPainter& painter, const QRect& areaPt)
{
    const double dpr = m_frozen.devicePixelRatio();
    const QRect px =
        QRectF(QPointF(areaPt.topLeft()) * dpr, QSizeF(areaPt.size()) * dpr).toAlignedRect() & m_frozen.rect();
    if (px.isEmpty())
        return;
    // A few rows at a time through a small buffer that stays in the cache: one pass over the
    // frame's rows, then the painter's plain copy of them.
    prepareDimming(px.width());
    if (m_strip.isNull())
        return;
    // Black at dimColor's alpha over opaque pixels: each channel times (255 − 166) / 255.
    const unsigned keep = 255 - unsigned(dimColor.alpha());
    const int width = px.width();
    for (int top = px.top(); top <= px.bottom(); top += m_strip.height()) {
        const int rows = std::min(m_strip.height(), px.bottom() + 1 - top);
        for (int r = 0; r < rows; ++r)
            dimRow(m_frozen.constScanLine(top + r) + std::size_t(px.left()) * 4, m_strip.scanLine(r), width, keep);
        painter.drawImage(QRectF(px.left() / dpr, top / dpr, width / dpr, rows / dpr), m_strip,
                          QRectF(0, 0, width, rows));
    }
}

QFont SelectionView::labelFont() const { return Fonts::monospacedDigits(12, QFont::Medium, this); }

QRectF SelectionView::labelRect(const QRectF& rect) const
{
    // Above the selection's top edge, 4 points up, shifted 4 points right of its centre; the text
    // inset 4 points across and 2 down.
    const QFontMetricsF metrics(labelFont(), this);
    const double w = metrics.horizontalAdvance(sizeLabel(rect)), h = metrics.height();
    return QRectF(rect.center().x() - w / 2, rect.top() - 4 - (h + 4), w + 8, h + 4);
}

QRectF SelectionView::decorationBounds(const QRectF& rect) const
{
    if (rect.isEmpty())
        return QRectF();
    // The outline's half width, and the size label with a margin.
    return rect.adjusted(-2, -2, 2, 2) | labelRect(rect).adjusted(-2, -2, 2, 2);
}

void SelectionView::setCurrentRect(const QRectF& rect)
{
    // Only what changed is painted again: a full repaint of a 4K frame per mouse move would lag.
    const QRectF dirty = decorationBounds(currentRect) | decorationBounds(rect);
    currentRect = rect;
    update(dirty.toAlignedRect());
}

QString SelectionView::sizeLabel(const QRectF& rect)
{
    return QStringLiteral("%1 \u00D7 %2").arg(long(std::trunc(rect.width()))).arg(long(std::trunc(rect.height())));
}

void SelectionView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!takesInputWhenShown)
        return;
    activateWindow();
    setFocus();
    OverlayWindow::grabKeyboard(*this);
    grabMouse();
}

// Only the primary button selects, as on the platform whose mouse-down, drag and up handlers
// the view stands in for; the other buttons neither start, move nor end a selection.
void SelectionView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    startPoint = event->position();
    isDragging = true;
    setCurrentRect(QRectF());
}

void SelectionView::mouseMoveEvent(QMouseEvent* event)
{
    if (!startPoint || !(event->buttons() & Qt::LeftButton))
        return;
    const QPointF p = event->position(), s = *startPoint;
    setCurrentRect(
        QRectF(std::min(p.x(), s.x()), std::min(p.y(), s.y()), std::abs(p.x() - s.x()), std::abs(p.y() - s.y())));
}

void SelectionView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    isDragging = false;
    if (currentRect.width() > 5.0 && currentRect.height() > 5.0)
        emit completed(currentRect);
    else
        emit cancelled();
}

void SelectionView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SelectionView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    const QRectF dirty = event->rect();
    const bool showSelection = isDragging && !currentRect.isEmpty();
    if (!m_showFrozen) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(dirty, dimColor);
        if (showSelection)
            p.fillRect(currentRect, Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // Dimmed around the selection; its inside, where whole points, is left to the undimmed
        // frame, so a drag's repaints pass over the inside once.
        QRegion dimmed(event->rect());
        if (showSelection) {
            const QRectF s = currentRect;
            dimmed -= QRect(QPoint(int(std::ceil(s.left())), int(std::ceil(s.top()))),
                            QPoint(int(std::floor(s.right())) - 1, int(std::floor(s.bottom())) - 1));
        }
        for (const QRect& r : dimmed)
            paintDimmed(p, r);
        if (showSelection) {
            const QRectF r = currentRect.intersected(dirty);
            p.drawImage(r, m_frozen,
                        QRectF(r.topLeft() * m_frozen.devicePixelRatio(), r.size() * m_frozen.devicePixelRatio()));
        }
    }
    if (!showSelection)
        return;

    QPen pen(Qt::white, 2.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setDashPattern({4.0 / 2.0, 4.0 / 2.0}); // 4 on, 4 off, in units of the pen width
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(currentRect);

    const QRectF label = labelRect(currentRect);
    p.fillRect(label, QColor(0, 0, 0, 179));
    p.setFont(labelFont());
    p.setPen(Qt::white);
    p.drawText(label.adjusted(4, 2, -4, -2), Qt::AlignLeft | Qt::AlignVCenter, sizeLabel(currentRect));
}

AreaSelectionOverlay::AreaSelectionOverlay(platform::ScreenSource& source)
    : m_source(source), m_self(std::make_shared<AreaSelectionOverlay*>(this))
{
}

AreaSelectionOverlay::~AreaSelectionOverlay()
{
    finish(std::nullopt);
    dismiss();
}

QCoro::Task<std::optional<QRectF>> AreaSelectionOverlay::selectArea()
{
    OneShot<std::optional<QRectF>> shot;
    m_continuation = shot.resolver();
    co_await showOverlay();
    const std::optional<QRectF> result = co_await shot;
    co_return result;
}

QCoro::Task<> AreaSelectionOverlay::showOverlay()
{
    std::weak_ptr<AreaSelectionOverlay*> weak = m_self;
    OverlayWindow::Backdrop b = co_await OverlayWindow::backdrop(m_source);
    // The overlay may have been dropped while the screen was read.
    if (weak.expired())
        co_return;
    if (!b.screen) {
        finish(std::nullopt);
        co_return;
    }
    QScreen* screen = b.screen;
    const bool translucent = b.translucent;
    std::optional<QImage>& frozen = b.frozen;
    SelectionView* view = takeView(*screen, translucent);
    if (frozen) {
        m_beneath = *frozen;
        view->setFrozenFrame(std::move(*frozen));
    } else if (!translucent)
        view->setFrozenFrame(blackFrame(*screen)); // unreadable screen, no compositing manager: a plain dim frame
    QObject::connect(view, &SelectionView::completed, view, [weak, view](QRectF rect) {
        auto self = weak.lock();
        if (!self)
            return;
        QScreen* primary = QGuiApplication::primaryScreen();
        const QRectF global = rect.translated(view->mapToGlobal(QPointF(0, 0)));
        (*self)->finish(primary ? ScreenSpace::fromQtGlobal(global, primary->geometry()) : global);
    });
    QObject::connect(view, &SelectionView::cancelled, view, [weak] {
        if (auto self = weak.lock())
            (*self)->finish(std::nullopt);
    });
    OverlayWindow::setWindowLevel(*view, OverlayWindow::kSelectionOverlayLevel);
    m_selectionView = view;
    m_window = view;
    view->setCursor(Qt::CrossCursor);
    OverlayWindow::noteFocusBefore(*view, m_source);
    view->show();
    view->raise();
}

void AreaSelectionOverlay::finish(std::optional<QRectF> result)
{
    if (m_selectionView)
        m_selectionView->setCursor(Qt::ArrowCursor);
    if (m_continuation)
        m_continuation->resolve(result);
    m_continuation.reset();
}

void AreaSelectionOverlay::dismiss()
{
    if (m_selectionView) {
        QScreen* screen = m_selectionView->screen();
        Spare& s = spare();
        const bool keep = !s.view && screen;
        OverlayWindow::takeDown(m_selectionView, m_source, keep, m_beneath);
        if (keep) {
            m_selectionView->reset();
            s.view = m_selectionView.data();
            s.geometry = screen->geometry();
            s.translucent = m_selectionView->testAttribute(Qt::WA_TranslucentBackground);
        }
    }
    m_window = nullptr;
    m_selectionView = nullptr;
    m_beneath = QImage();
}

namespace {

// Without a compositing manager the overlay's pixels reach the server through the backing store's
// fresh shared memory, and the server's first read of it faults in every page: hundreds of
// milliseconds at 4K, paid by the first command. Shown once where nothing displays it, the view
// has the server read that memory now; the spare keeps the same buffer. Calls `done` with the
// view hidden and back on the screen, or deletes the view if it could not be given back.
void warmOffscreen(SelectionView& view, platform::ScreenSource& source, std::function<void()> done)
{
    constexpr int kTickMs = 10;
    constexpr int kShowTicks = 100;
    constexpr int kReleaseTicks = 100;
    const quintptr id = quintptr(view.winId());
    view.takesInputWhenShown = false;
    view.show();
    auto* tick = new QTimer(&view);
    tick->setInterval(kTickMs);
    QObject::connect(tick, &QTimer::timeout, &view,
                     [&view, &source, tick, id, done = std::move(done), ticks = 0, shown = true]() mutable {
                         ++ticks;
                         if (shown) {
                             // Painted and flushed while the expose was handled.
                             QWindow* handle = view.windowHandle();
                             if (!(handle && handle->isExposed()) && ticks < kShowTicks)
                                 return;
                             view.hide();
                             view.takesInputWhenShown = true;
                             shown = false;
                             ticks = 0;
                             return;
                         }
                         if (source.releaseOffscreen(id)) {
                             tick->stop();
                             tick->deleteLater();
                             done();
                         } else if (ticks >= kReleaseTicks) {
                             // Never offer a window that may still be held off the screen.
                             tick->stop();
                             view.deleteLater();
                         }
                     });
    tick->start();
}

} // namespace

void AreaSelectionOverlay::prepare(platform::ScreenSource& source)
{
    QScreen* screen = ScreenSpace::mainScreen();
    if (!screen)
        return;
    Spare& s = spare();
    const bool translucent = source.compositingActive();
    if (spareFits(s, *screen, translucent) || s.warming)
        return;
    delete s.view.data();
    auto* view = new SelectionView();
    OverlayWindow::configure(*view, *screen, translucent);
    OverlayWindow::prepareBackingStore(*view);
    if (!translucent)
        view->prepareDimming(int(std::ceil(screen->geometry().width() * screen->devicePixelRatio())));
    const QPointer<SelectionView> kept(view);
    const auto keep = [kept, geometry = screen->geometry(), translucent] {
        Spare& spareNow = spare();
        spareNow.warming = nullptr;
        if (!kept)
            return;
        if (spareNow.view) {
            // A command took the place meanwhile and left its own view there.
            kept->deleteLater();
            return;
        }
        spareNow.view = kept.data();
        spareNow.geometry = geometry;
        spareNow.translucent = translucent;
    };
    // With a compositing manager the window is redirected already, and its server-side pixmap
    // is new on every map anyway.
    if (translucent || !source.holdOffscreen(quintptr(view->winId()))) {
        keep();
        return;
    }
    s.warming = view;
    warmOffscreen(*view, source, keep);
}

} // namespace zandrel
