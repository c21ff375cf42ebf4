#include "chrome/EditorSlabView.h"

#include "base/Geometry.h"
#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromePassthroughView.h"
#include "chrome/SlabBackdropSource.h"
#include "chrome/SlabShadowView.h"
#include "model/OpenCvImage.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace zandrel {

namespace {

// The backdrop material: what lies beneath, blurred, under a tint of the appearance. Over the
// desktop nothing beneath can be read, so the tint alone carries the slab and is denser.
constexpr double backdropSigma = 20.0;
constexpr double backdropDownscale = 0.25;

QColor backdropTint(bool dark, bool overContent)
{
    return ChromeAppearance::materialTint(dark ? Appearance::dark : Appearance::light, overContent);
}

QColor ringColor(bool dark)
{
    return dark ? ChromeAppearance::withAlpha(SystemColors::white(), 0.14)
                : ChromeAppearance::withAlpha(SystemColors::black(), 0.1);
}

// The slab's backdrop. Paints, clipped to the rounded slab, the views its window shows beneath
// the slab (rendered small, blurred, scaled back up), the tint, and for an in-window slab the
// hairline ring.
class SlabBackdropView : public QWidget {
public:
    explicit SlabBackdropView(EditorSlabView* slab) : QWidget(slab), m_slab(slab)
    {
        setAttribute(Qt::WA_NoSystemBackground, true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_slab->radius(), m_slab->radius());
        p.setClipPath(shape);

        const QImage beneath = blurredBeneath();
        if (!beneath.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(QRectF(rect()), beneath);
        }
        p.fillRect(rect(), backdropTint(m_slab->isDark(), !beneath.isNull()));

        if (!m_slab->overDesktop()) {
            if (const auto ring = m_slab->fallbackRingColor()) {
                p.setClipping(false);
                p.setPen(QPen(*ring, 1.0));
                p.setBrush(Qt::NoBrush);
                p.drawPath(m_slab->outlinePath());
            }
        }
    }

private:
    // What the slab's parent shows under the slab (its window colour when it fills its
    // background, and the backdrop sources stacked below the slab), blurred; null when the slab
    // has no parent or no source lies beneath.
    QImage blurredBeneath() const
    {
        QWidget* host = m_slab->parentWidget();
        if (!host || width() <= 0 || height() <= 0)
            return {};
        const int margin = static_cast<int>(std::ceil(3 * backdropSigma));
        const QRect slabFrame = m_slab->geometry();
        const auto area =
            Geometry::intersection(QRectF(slabFrame.adjusted(-margin, -margin, margin, margin)), QRectF(host->rect()));
        if (!area)
            return {};
        const QRect source = area->toAlignedRect();
        const double scale = backdropDownscale;
        const QSize smallSize(std::max(1, static_cast<int>(std::ceil(source.width() * scale))),
                              std::max(1, static_cast<int>(std::ceil(source.height() * scale))));
        QImage small(smallSize, QImage::Format_ARGB32_Premultiplied);
        // A parent that fills its background shows that colour beneath the slab.
        bool anything = host->autoFillBackground();
        small.fill(anything ? host->palette().color(QPalette::Window) : QColor(Qt::transparent));
        {
            QPainter p(&small);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.scale(scale, scale);
            p.translate(-source.topLeft());
            for (QObject* child : host->children()) {
                if (child == m_slab)
                    break;
                auto* w = qobject_cast<QWidget*>(child);
                const auto* backdrop = dynamic_cast<const SlabBackdropSource*>(child);
                if (!w || !backdrop || w->isWindow() || w->isHidden())
                    continue;
                const QRect overlap = w->geometry().intersected(source);
                if (overlap.isEmpty())
                    continue;
                p.save();
                p.translate(w->pos());
                p.setClipRect(overlap.translated(-w->pos()));
                backdrop->drawSlabBackdrop(p, overlap.translated(-w->pos()));
                p.restore();
                anything = true;
            }
        }
        if (!anything)
            return {};

        cv::Mat mat = matOf(small);
        const double sigma = backdropSigma * scale;
        cv::GaussianBlur(mat, mat, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);

        // The slab's own part of the blurred area.
        const QPointF inSmall = QPointF(slabFrame.topLeft() - source.topLeft()) * scale;
        const QRect part(static_cast<int>(std::floor(inSmall.x())), static_cast<int>(std::floor(inSmall.y())),
                         std::max(1, static_cast<int>(std::ceil(slabFrame.width() * scale))),
                         std::max(1, static_cast<int>(std::ceil(slabFrame.height() * scale))));
        return small.copy(part);
    }

    EditorSlabView* m_slab;
};

} // namespace

EditorSlabView::EditorSlabView(double radius, bool overDesktop, QWidget* parent)
    : QWidget(parent), m_radius(radius), m_overDesktop(overDesktop)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
    resize(0, 0);

    // Made without a parent and never shown or hidden on its own: attachShadow gives it the
    // slab's parent, and from then on it carries the same shown-or-hidden state as the slab.
    m_slabShadow = new SlabShadowView();
    m_backing = new SlabBackdropView(this);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("content"));
    m_rimHost = new ChromePassthroughView(this);
    m_rimHost->setPainter([this](QPainter& p, const QWidget&) { paintRim(p); });
    // The ring exists exactly when the backdrop is the blurred one, which is always the case here.
    m_hasRing = true;

    connect(ChromeMotion::of(this), &ChromeMotion::lookChanged, this, [this] {
        if (m_slabShadow) {
            const ChromeMotion* motion = ChromeMotion::find(this);
            m_slabShadow->setLook(motion->presentationAlpha(), motion->presentationOffset());
        }
    });

    attachShadow();
    applyAppearance();
}

EditorSlabView::~EditorSlabView()
{
    // The shadow lives in the parent, not in the slab.
    delete m_slabShadow.data();
}

SlabShadowView* EditorSlabView::slabShadow() const { return m_slabShadow.data(); }

void EditorSlabView::attachShadow()
{
    if (!m_slabShadow)
        return;
    QWidget* host = parentWidget();
    if (m_slabShadow->parentWidget() != host)
        m_slabShadow->setParent(host);
    if (!host) {
        m_slabShadow->hide();
        return;
    }

    m_slabShadow->followSlab(geometry());
    m_slabShadow->updatePaths(m_radius);
    m_restacking = true;
    m_slabShadow->stackUnder(this);
    m_restacking = false;
    // A slab never shown or hidden explicitly appears with its parent, and so does the shadow.
    if (testAttribute(Qt::WA_WState_ExplicitShowHide))
        m_slabShadow->setVisible(!isHidden());
}

void EditorSlabView::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (m_slabShadow && m_slabShadow->parentWidget())
        m_slabShadow->setVisible(visible);
}

bool EditorSlabView::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::ParentChange:
        attachShadow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (m_slabShadow && m_slabShadow->parentWidget())
            m_slabShadow->followSlab(geometry());
        break;
    case QEvent::ZOrderChange:
        if (!m_restacking && m_slabShadow && m_slabShadow->parentWidget()) {
            m_restacking = true;
            m_slabShadow->stackUnder(this);
            m_restacking = false;
        }
        break;
    default:
        if (ChromeAppearance::isChange(e)) {
            const bool handled = QWidget::event(e);
            applyAppearance();
            return handled;
        }
        break;
    }
    return QWidget::event(e);
}

void EditorSlabView::setContentSize(const QSizeF& size, const EdgeInsets& insets)
{
    const int w = static_cast<int>(Geometry::roundHalfAway(size.width()));
    const int h = static_cast<int>(Geometry::roundHalfAway(size.height()));
    const int left = static_cast<int>(Geometry::roundHalfAway(insets.left));
    const int top = static_cast<int>(Geometry::roundHalfAway(insets.top));
    const int W = static_cast<int>(Geometry::roundHalfAway(size.width() + insets.left + insets.right));
    const int H = static_cast<int>(Geometry::roundHalfAway(size.height() + insets.top + insets.bottom));

    resize(W, H);
    if (m_slabShadow && m_slabShadow->parentWidget()) {
        m_slabShadow->followSlab(geometry());
        m_slabShadow->updatePaths(m_radius);
    }
    m_backing->setGeometry(0, 0, W, H);
    m_content->setGeometry(left, top, w, h);
    m_rimHost->setGeometry(0, 0, W, H);
    m_rimHost->raise();
    update();
}

std::optional<QColor> EditorSlabView::fallbackRingColor() const
{
    if (!m_hasRing)
        return std::nullopt;
    return ringColor(m_dark);
}

QPainterPath EditorSlabView::outlinePath() const
{
    QPainterPath path;
    const double r = std::max(m_radius - 0.5, 0.0);
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    return path;
}

void EditorSlabView::applyAppearance()
{
    m_dark = ChromeAppearance::of(this) == Appearance::dark;
    m_rimAlpha = m_dark ? 0.38 : 0.22;
    if (m_slabShadow)
        m_slabShadow->setDark(m_dark);
    m_backing->update();
    m_rimHost->update();
}

void EditorSlabView::paintRim(QPainter& p) const
{
    if (width() <= 0 || height() <= 0)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath outline = outlinePath();
    if (m_overDesktop && m_hasRing) {
        p.setPen(QPen(ringColor(m_dark), 1.0));
        p.drawPath(outline);
    }
    // Brightest along the top edge, gone from 70% of the height down.
    QLinearGradient gradient(QPointF(0, 0), QPointF(0, 0.7 * height()));
    gradient.setColorAt(0.0, ChromeAppearance::withAlpha(SystemColors::white(), m_rimAlpha));
    gradient.setColorAt(1.0, ChromeAppearance::withAlpha(SystemColors::white(), 0.0));
    p.setPen(QPen(QBrush(gradient), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawPath(outline);
}

} // namespace zandrel
