#include "editor/EditorRootView.h"

#include "base/Geometry.h"
#include "editor/EditorCanvasView.h"
#include "editor/EditorStyleTables.h"
#include "editor/StatusChipView.h"
#include "editor/chrome/BarSeparator.h"
#include "editor/chrome/ChromeMotion.h"
#include "editor/chrome/EditorChipButton.h"
#include "editor/chrome/EditorGlyphButton.h"
#include "editor/chrome/EditorLabelButton.h"
#include "editor/chrome/EditorNoticeView.h"
#include "editor/chrome/EditorSlabView.h"
#include "editor/chrome/EditorSwatchButton.h"
#include "editor/chrome/EditorWidthButton.h"
#include "editor/chrome/ReadoutLabel.h"

#include <QApplication>
#include <QKeySequence>

namespace zandrel {

namespace {

QString withKeys(const QString& text, QKeyCombination keys)
{
    return text + QStringLiteral(" (") + QKeySequence(keys).toString(QKeySequence::NativeText) + QStringLiteral(")");
}

} // namespace

EditorRootView::EditorRootView(const QImage& image, QWidget* parent)
    : QWidget(parent), m_toolState(std::make_shared<ToolState>())
{
    m_canvas = new EditorCanvasView();
    m_palette = new EditorSlabView(13, false);
    m_styleBar = new EditorSlabView(18, false);
    m_actionBar = new EditorSlabView(17, false);
    m_cropBar = new EditorSlabView(17, false);
    m_statusChip = new StatusChipView();
    m_cropSizeLabel = new ReadoutLabel(Qt::AlignCenter);
    m_document = std::make_shared<AnnotationDocument>(image.isNull() ? ImageRef() : makeImageRef(image));

    m_canvas->setDocument(m_document);
    m_canvas->setToolState(m_toolState);
    m_canvas->setContentInsets(QMarginsF(insetLeft, insetTop, insetRight, insetBottom));
    m_canvas->update();
    m_canvas->setParent(this);

    buildPalette();
    buildStyleBar();
    buildActionBar();
    buildCropBar();
    m_statusChip->setParent(this);
    m_notice = new EditorNoticeView(this);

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

EditorRootView::~EditorRootView() { qApp->removeEventFilter(this); }

void EditorRootView::buildPalette()
{
    // Top to bottom: each group's 30-point buttons 2 apart, groups 13 apart with a separator in
    // the middle of the gap.
    int y = 0;
    const auto& groups = EditorStyleTables::toolGroups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (const ToolType tool : groups[g]) {
            const QString tooltip = displayName(tool) + QStringLiteral(" (") + shortcutKey(tool) + QStringLiteral(")");
            auto* button =
                new EditorGlyphButton(EditorStyleTables::toolSymbolName(tool), tooltip, 13, m_palette->content());
            connect(button, &QAbstractButton::clicked, this, [this, button] { toolChosen(button); });
            m_toolButtons[tool] = button;
            button->setGeometry(0, y, 30, 30);
            y += 32;
        }
        y -= 2;
        if (g != groups.size() - 1) {
            (new BarSeparator(m_palette->content()))->setGeometry(4, y + 6, 22, 1);
            y += 13;
        }
    }
    m_palette->setContentSize(QSizeF(30, y), EdgeInsets{6, 6, 6, 6});
    m_palette->setParent(this);
}

void EditorRootView::buildStyleBar()
{
    constexpr int height = 26;
    QWidget* content = m_styleBar->content();
    int x = 0;
    for (const EditorStyleTables::Swatch& row : EditorStyleTables::swatchTable()) {
        auto* swatch = new EditorSwatchButton(row.color, row.name, content);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { swatchChosen(swatch); });
        swatch->setGeometry(x, 2, 22, 22);
        m_swatchButtons.append(swatch);
        x += 24;
    }
    m_customColorButton =
        new EditorGlyphButton(QStringLiteral("paintpalette"), QStringLiteral("Custom Color"), 11, content);
    connect(m_customColorButton, &QAbstractButton::clicked, this, [this] { customColorRequested(); });
    m_customColorButton->setGeometry(x, 1, 24, 24);
    x += 24 + 8;
    (new BarSeparator(content))->setGeometry(x, 4, 1, 18);
    x += 9;
    for (const EditorStyleTables::Width& row : EditorStyleTables::widthTable()) {
        const QString tooltip =
            row.name + QStringLiteral(" — ") + QString::number(qRound64(row.strokeWidth)) + QStringLiteral(" pt");
        auto* button = new EditorWidthButton(tooltip, row.strokeWidth, row.dotDiameter, content);
        connect(button, &QAbstractButton::clicked, this, [this, button] { widthChosen(button); });
        button->setGeometry(x, 1, 24, 24);
        m_widthButtons.append(button);
        x += 26;
    }
    m_styleBar->setContentSize(QSizeF(x - 2, height), EdgeInsets{5, 9, 5, 9});
    m_styleBar->setParent(this);
}

void EditorRootView::buildActionBar()
{
    constexpr int height = 26;
    QWidget* content = m_actionBar->content();
    m_undoButton = new EditorGlyphButton(QStringLiteral("arrow.uturn.backward"),
                                         withKeys(QStringLiteral("Undo"), Qt::CTRL | Qt::Key_Z), 12, content);
    connect(m_undoButton, &QAbstractButton::clicked, this, [this] { undoPressed(); });
    m_redoButton =
        new EditorGlyphButton(QStringLiteral("arrow.uturn.forward"),
                              withKeys(QStringLiteral("Redo"), Qt::SHIFT | Qt::CTRL | Qt::Key_Z), 12, content);
    connect(m_redoButton, &QAbstractButton::clicked, this, [this] { redoPressed(); });
    m_undoButton->setGeometry(0, 0, 26, 26);
    m_redoButton->setGeometry(28, 0, 26, 26);
    (new BarSeparator(content))->setGeometry(62, 4, 1, 18);

    m_pinButton = new EditorLabelButton(QStringLiteral("Pin"), QStringLiteral("pin"), false,
                                        QStringLiteral("Float on top of every window"), content);
    connect(m_pinButton, &QAbstractButton::clicked, this, [this] { pinPressed(); });
    m_copyButton = new EditorLabelButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), false,
                                         QStringLiteral("Copy the annotated image"), content);
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] { copyPressed(); });
    m_saveButton =
        new EditorLabelButton(QStringLiteral("Save…"), QString(), true,
                              withKeys(QStringLiteral("Save as PNG or JPEG"), Qt::CTRL | Qt::Key_S), content);
    connect(m_saveButton, &QAbstractButton::clicked, this, [this] { savePressed(); });

    int x = 69;
    for (EditorLabelButton* button : {m_pinButton, m_copyButton, m_saveButton}) {
        button->fitToHeight(height);
        button->move(x, 0);
        x += button->width() + 6;
    }
    m_actionBar->setContentSize(QSizeF(x - 6, height), EdgeInsets{4, 6, 4, 6});
    m_actionBar->setParent(this);
}

void EditorRootView::buildCropBar()
{
    constexpr int height = 26;
    QWidget* content = m_cropBar->content();
    int x = 0;
    for (CropAspect aspect : allCropAspects) {
        auto* chip = new EditorChipButton(EditorStyleTables::aspectTitle(aspect), QString(), content);
        connect(chip, &QAbstractButton::clicked, this, [this, chip] { aspectChosen(chip); });
        chip->sizeToFit();
        const int w = chip->width() + 12;
        const int h = 22;
        chip->setGeometry(x, (height - h) / 2, w, h);
        m_aspectButtons[aspect] = chip;
        x += w + 2;
    }
    x += 8;
    m_cropSizeLabel->setParent(content);
    m_cropSizeLabel->setGeometry(x, 6, 92, 14);

    m_cropCancelButton = new EditorLabelButton(QStringLiteral("Cancel"), QString(), false,
                                               QStringLiteral("Cancel crop (Escape)"), content);
    connect(m_cropCancelButton, &QAbstractButton::clicked, this, [this] { cropCancelPressed(); });
    m_cropApplyButton =
        new EditorLabelButton(QStringLiteral("Apply"), QString(), true, QStringLiteral("Apply crop (Return)"), content);
    connect(m_cropApplyButton, &QAbstractButton::clicked, this, [this] { cropApplyPressed(); });

    x += 102;
    m_cropCancelButton->fitToHeight(height);
    m_cropCancelButton->move(x, 0);
    x += m_cropCancelButton->width() + 6;
    m_cropApplyButton->fitToHeight(height);
    m_cropApplyButton->move(x, 0);

    m_cropBar->setContentSize(QSizeF(x + m_cropApplyButton->width(), height), EdgeInsets{4, 8, 4, 8});
    m_cropBar->setParent(this);
    m_cropBar->hide();
    setAlphaValue(m_cropBar, 0.0);
}

void EditorRootView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutChrome();
}

void EditorRootView::layoutChrome()
{
    const int W = width();
    const int H = height();
    const auto centred = [](int outer, int inner) {
        return static_cast<int>(geom::roundHalfAway((outer - inner) / 2.0));
    };

    m_canvas->setGeometry(rect());
    // The palette is centred down the left edge; of an odd spare pixel the larger half lies below.
    m_palette->move(14, (H - m_palette->height()) / 2);
    m_styleBar->move(centred(W, m_styleBar->width()), H - 14 - m_styleBar->height());
    m_actionBar->move(W - m_actionBar->width() - 14, 8);
    m_cropBar->move(centred(W, m_cropBar->width()), 52);
    m_statusChip->sizeToLabel();
    m_statusChip->move(14, H - 14 - m_statusChip->height());
    m_notice->move(centred(W, m_notice->width()), m_styleBar->y() - 10 - m_notice->height());
}

} // namespace zandrel
