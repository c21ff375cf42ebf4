/*
 * Test helpers for the card tests. PrivatePlace points XDG_RUNTIME_DIR and the user settings into
 * its own temporary folder for its lifetime, and puts the old runtime variable back afterwards.
 * ManualClock keeps scheduled callbacks in a list, each with a shared flag that its returned token
 * clears when destroyed, and advance fires the live ones that fall due in order of due time.
 * RecordingHandler turns a watched card view's signals into text lines, and sampleCapture paints a
 * fixed desktop-like picture.
 */
#include "PanelTestSupport.h"

#include "panel/card/CapturePanelContentView.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QSettings>

#include <unistd.h>

#include <algorithm>

namespace zandrel::test {

PrivatePlace::PrivatePlace() : m_oldRuntime(qgetenv("XDG_RUNTIME_DIR"))
{
    QDir().mkpath(runtime());
    // Owner-only access, as the XDG base directory rules ask of a runtime folder.
    QFile::setPermissions(runtime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("ZandrelTests"));
    QCoreApplication::setApplicationName(QStringLiteral("ZandrelTests"));
    // The settings path is redirected before the clear, so the clear touches only the private
    // file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path() + QStringLiteral("/config"));
    QSettings().clear();
}

PrivatePlace::~PrivatePlace()
{
    QSettings().clear();
    // qgetenv gives an empty array both for an unset variable and for an empty one, so either case
    // ends unset.
    if (m_oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
}

QString PrivatePlace::exportFolder() const
{
    // One folder per user id: uid 1000 gives runtime/zandrel-1000/ZandrelDragExports.
    return runtime() + QStringLiteral("/zandrel-%1/ZandrelDragExports").arg(::getuid());
}

CardScreen screenOf(std::uint32_t displayID, QPoint origin, int width, int visibleHeight)
{
    // With visibleHeight 800 the frame is 825 high, and both rectangles share the origin.
    const QRect frame(origin, QSize(width, visibleHeight + 25));
    return CardScreen{displayID, frame, QRect(origin, QSize(width, visibleHeight))};
}

std::unique_ptr<CardTimer> ManualClock::schedule(double seconds, std::function<void()> fire)
{
    // The pending entry shares the flag, so it outlives the token; destroying the token cancels
    // the timer.
    struct Token : CardTimer {
        std::shared_ptr<bool> alive = std::make_shared<bool>(true);
        ~Token() override { *alive = false; }
    };
    auto token = std::make_unique<Token>();
    m_timers.push_back(Pending{m_now + seconds, std::move(fire), token->alive});
    return token;
}

void ManualClock::advance(double seconds)
{
    const double end = m_now + seconds;
    for (;;) {
        // Cancelled timers are dropped on each pass because a callback may destroy other timers'
        // tokens.
        std::erase_if(m_timers, [](const Pending& p) { return !*p.alive; });
        auto next = std::min_element(m_timers.begin(), m_timers.end(),
                                     [](const Pending& a, const Pending& b) { return a.due < b.due; });
        if (next == m_timers.end() || next->due > end)
            break;
        // The timer is taken out before it fires, so a callback may schedule new timers; those due
        // before the end fire in the same advance.
        Pending due = std::move(*next);
        m_timers.erase(next);
        m_now = due.due;
        due.fire();
    }
    // From 0 with timers at 1 and 3, advance(2) fires the first, leaves the second pending and
    // stops at 2.
    m_now = end;
}

int ManualClock::pending() const
{
    // Cancelled timers still in the list until the next advance are not counted.
    return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(), [](const Pending& p) { return *p.alive; }));
}

QImage sampleCapture(QSize pixels, double devicePixelRatio)
{
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(QColor(246, 247, 249));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const double w = pixels.width();
    const double h = pixels.height();
    p.fillRect(QRectF(0, 0, w, h * 0.08), QColor(52, 58, 72));
    p.fillRect(QRectF(0, h * 0.08, w * 0.22, h * 0.92), QColor(228, 232, 240));
    p.setBrush(QColor(255, 95, 87));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(h * 0.04, h * 0.04), h * 0.013, h * 0.013);
    for (int i = 0; i < 9; ++i)
        p.fillRect(QRectF(w * 0.27, h * (0.14 + 0.05 * i), w * (0.3 + 0.04 * (i % 4)), h * 0.018),
                   QColor(120, 126, 140));
    const QColor bars[] = {QColor(66, 133, 244), QColor(52, 168, 83), QColor(251, 188, 5), QColor(234, 67, 53)};
    for (int i = 0; i < 8; ++i) {
        // (i * 37) % 7 varies the heights: i = 1 gives 2, so the bar is 0.22 of the height.
        const double bh = h * (0.12 + 0.05 * ((i * 37) % 7));
        p.fillRect(QRectF(w * (0.62 + 0.042 * i), h * 0.9 - bh, w * 0.03, bh), bars[i % 4]);
    }
    p.end();
    // Set after painting, so all the drawing above is in pixels.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void RecordingHandler::watch(CapturePanelContentView* view)
{
    using V = CapturePanelContentView;
    const auto record = [this](const QString& line) { calls << line; };
    connect(view, &V::copyRequested, this, [record] { record(QStringLiteral("copy")); });
    connect(view, &V::saveRequested, this, [record, view] {
        record(QStringLiteral("save"));
        // Confirmed at once, so the view carries on as after a real save.
        view->confirmSaved();
    });
    connect(view, &V::annotateRequested, this, [record] { record(QStringLiteral("annotate")); });
    connect(view, &V::openRequested, this, [record] { record(QStringLiteral("open")); });
    connect(view, &V::pinRequested, this, [record] { record(QStringLiteral("pin")); });
    connect(view, &V::closeRequested, this, [record] { record(QStringLiteral("close")); });
    connect(view, &V::hoverChanged, this,
            [record](bool hovered) { record(hovered ? QStringLiteral("hover true") : QStringLiteral("hover false")); });
    connect(view, &V::dragBegan, this, [record] { record(QStringLiteral("drag began")); });
    connect(view, &V::dragEnded, this, [record](Qt::DropAction operation) {
        record(QStringLiteral("drag ended %1").arg(static_cast<int>(operation)));
    });
    connect(view, &V::swipeRequested, this,
            [record](int direction) { record(QStringLiteral("swipe %1").arg(direction)); });
}

} // namespace zandrel::test
