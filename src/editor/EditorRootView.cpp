/*
 * Builds an editor window's content. It creates the document from the image and, with the shared
 * tool state, hands both to the canvas. It then builds the chrome over the canvas, wires each
 * button to its action and subscribes to the models. Finally it runs each refresher once, so the
 * bars match the initial state before any change arrives. layoutChrome places the canvas, bars,
 * chip and notice, both on construction and on every resize. The view filters application-wide
 * events from construction until destruction, so it catches Ctrl+S.
 */
#include "editor/EditorRootView.h"

#include "chrome/ChromeChipButton.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeSwatchButton.h"
#include "chrome/ChromeWidthButton.h"
#include "chrome/EditorSlabView.h"
#include "editor/EditorCanvasView.h"
#include "editor/StatusChipView.h"
#include "editor/chrome/EditorChromeLayout.h"
#include "editor/chrome/EditorNoticeView.h"

#include <QApplication>

namespace zandrel {

EditorRootView::EditorRootView(const QImage& image, QWidget* parent)
    : QWidget(parent), m_toolState(std::make_shared<ToolState>())
{
    m_canvas = new EditorCanvasView();
    m_statusChip = new StatusChipView();
    // A null image gives an empty ImageRef, which statusText and cropSizeText treat as "no image".
    m_document = std::make_shared<AnnotationDocument>(image.isNull() ? ImageRef() : makeImageRef(image));

    m_canvas->setDocument(m_document);
    m_canvas->setToolState(m_toolState);
    // The insets are the margins declared in the header, so the fitted image stays clear of the
    // bars drawn over it.
    m_canvas->setContentInsets(QMarginsF(insetLeft, insetTop, insetRight, insetBottom));
    m_canvas->update();
    // The canvas is the lowest view; the bars, the chip and the notice stack above it.
    m_canvas->setParent(this);

    // The chrome is built after the canvas is parented, so the bars are stacked above it.
    m_chrome = EditorChrome::build(this);
    connectChrome();
    m_statusChip->setParent(this);
    m_notice = new EditorNoticeView(this);

    // The subscriptions react only to later changes, so each refresher is called once directly to
    // set the starting marks, enabling and visibility.
    bindModels();
    refreshToolButtons();
    refreshStyleBar();
    refreshUndoRedo();
    refreshStatusChip();
    refreshCropBarVisibility();

    // Ctrl+S must reach the editor from whichever of its views has the keyboard, an inline text
    // edit included, before that view sees it.
    qApp->installEventFilter(this);
    layoutChrome();
}

// The filter is removed here so the application does not keep calling into a destroyed view.
EditorRootView::~EditorRootView() { qApp->removeEventFilter(this); }

void EditorRootView::connectChrome()
{
    // A generic helper connects a button's clicked signal to any callable, with this view as the
    // connection context.
    const auto onClick = [this](QAbstractButton* button, auto action) {
        connect(button, &QAbstractButton::clicked, this, action);
    };
    for (const auto& [tool, button] : m_chrome.toolButtons)
        onClick(button, [this, b = button] { toolChosen(b); });
    for (ChromeSwatchButton* swatch : m_chrome.swatchButtons)
        onClick(swatch, [this, swatch] { swatchChosen(swatch); });
    onClick(m_chrome.customColorButton, [this] { customColorRequested(); });
    for (ChromeWidthButton* button : m_chrome.widthButtons)
        onClick(button, [this, button] { widthChosen(button); });
    onClick(m_chrome.undoButton, [this] { undoPressed(); });
    onClick(m_chrome.redoButton, [this] { redoPressed(); });
    onClick(m_chrome.pinButton, [this] { pinPressed(); });
    onClick(m_chrome.copyButton, [this] { copyPressed(); });
    onClick(m_chrome.saveButton, [this] { savePressed(); });
    for (const auto& [aspect, chip] : m_chrome.aspectButtons)
        onClick(chip, [this, c = chip] { aspectChosen(c); });
    onClick(m_chrome.cropCancelButton, [this] { cropCancelPressed(); });
    onClick(m_chrome.cropApplyButton, [this] { cropApplyPressed(); });
}

void EditorRootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChrome();
}

void EditorRootView::layoutChrome()
{
    // The canvas covers the whole view; the image is kept clear of the bars by the content insets,
    // not by this geometry.
    m_canvas->setGeometry(rect());
    // The chip is sized to its current label first, so the layout receives its real size.
    m_statusChip->sizeToLabel();
    // The layout receives the view's size and each floating element's size, and returns a top-left
    // position for each.
    const EditorChromeLayout::Places places = EditorChromeLayout::place(
        {size(), m_chrome.palette->size(), m_chrome.styleBar->size(), m_chrome.actionBar->size(),
         m_chrome.cropBar->size(), m_statusChip->size(), m_notice->size()});
    m_chrome.palette->move(places.palette);
    m_chrome.styleBar->move(places.styleBar);
    m_chrome.actionBar->move(places.actionBar);
    m_chrome.cropBar->move(places.cropBar);
    m_statusChip->move(places.statusChip);
    m_notice->move(places.notice);
}

} // namespace zandrel
