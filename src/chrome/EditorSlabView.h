// The rounded, translucent floating slab on which the chrome sits: the editor's palette and
// bars, and the text-recognition panel and notice that float over other windows.
//
// A slab stacks, back to front: a backdrop (a blurred, tinted copy of what lies beneath it in
// its window, rounded to the slab's corner radius), the owner's content view, and a click-through
// rim, a one-pixel highlight along the outline that is brightest at the top and fades out towards
// the bottom, plus a hairline ring along the same outline (inside the backdrop for a slab in the
// editor window, above the content for one over the desktop). Its two-layer shadow is a sibling
// (SlabShadowView) that follows the slab. The slab resolves its colours from its own appearance
// and again whenever that changes.
//
// Coordinates are Qt's (y down): setContentSize places the content at (left, top) inside the
// insets, which is the same place as bottom-up coordinates give it.
#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include <optional>

namespace zandrel {

class ChromePassthroughView;
class SlabShadowView;

// Edge insets in the order the chrome gives them: top, left, bottom, right.
struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

class EditorSlabView : public QWidget {
    Q_OBJECT
public:
    // A slab with a zero frame; the owner adds its controls to content(), calls setContentSize
    // and moves the slab into place.
    EditorSlabView(double radius, bool overDesktop, QWidget* parent = nullptr);
    ~EditorSlabView() override;

    double radius() const { return m_radius; }
    bool overDesktop() const { return m_overDesktop; }
    // There is no system glass here: the backdrop is always the blurred, tinted one.
    bool liquidGlass() const { return false; }

    QWidget* content() const { return m_content; }
    QWidget* backing() const { return m_backing; }
    ChromePassthroughView* rimHost() const { return m_rimHost; }
    SlabShadowView* slabShadow() const;

    // Sizes the slab around content of the given size with the given insets; may be called again
    // whenever the content changes size.
    void setContentSize(const QSizeF& size, const EdgeInsets& insets);

    // Recolours rim, ring, backdrop and shadow for the slab's appearance.
    void applyAppearance();

    // The colours of the current appearance: rim alpha at its brightest, ring stroke (once the
    // ring exists), and whether the slab resolved as dark.
    double rimAlpha() const { return m_rimAlpha; }
    std::optional<QColor> fallbackRingColor() const;
    bool isDark() const { return m_dark; }

    // The outline the rim and ring follow: the bounds inset by 0.5, corner radius less 0.5.
    QPainterPath outlinePath() const;

    void setVisible(bool visible) override;

protected:
    bool event(QEvent* event) override;

private:
    void attachShadow();
    void paintRim(QPainter& painter) const;

    const double m_radius;
    const bool m_overDesktop;
    QPointer<SlabShadowView> m_slabShadow;
    QWidget* m_backing = nullptr;
    QWidget* m_content = nullptr;
    ChromePassthroughView* m_rimHost = nullptr;
    bool m_hasRing = false;
    bool m_dark = false;
    double m_rimAlpha = 0.0;
    bool m_restacking = false;
};

} // namespace zandrel
