// The editor window's canvas: the annotation canvas that also offers its picture to the slabs
// floating over it, so their backdrop shows the screenshot beneath, blurred.
//
// The backdrop is drawn small and blurred, so it shows the page background and the base image
// only: annotations, selection and crop overlay would not be told apart at that blur.
#pragma once

#include "chrome/SlabBackdropSource.h"
#include "editor/canvas/AnnotationCanvasView.h"

namespace zandrel {

class EditorCanvasView : public AnnotationCanvasView, public SlabBackdropSource {
    Q_OBJECT
public:
    explicit EditorCanvasView(QWidget* parent = nullptr);

    void drawSlabBackdrop(QPainter& painter, const QRect& area) const override;
};

} // namespace zandrel
