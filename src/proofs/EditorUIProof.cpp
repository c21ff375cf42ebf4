#include "proofs/EditorUIProof.h"

#include "base/Image.h"
#include "capture/ScreenSpace.h"
#include "chrome/ChromeAppearance.h"
#include "editor/EditorRootView.h"
#include "editor/EditorWindowController.h"
#include "editor/pin/PinManager.h"
#include "model/Colors.h"
#include "model/SoftShadow.h"
#include "model/ToolState.h"
#include "proofs/DemoDraw.h"
#include "proofs/DemoScene.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofDrawing.h"
#include "proofs/ProofModes.h"
#include "proofs/ProofOutput.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QUuid>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace zandrel::proofs::EditorUIProof {

using namespace std::chrono_literals;

namespace {

constexpr double kImageWidth = 1200;
constexpr double kImageHeight = 800;

Error failure(const QString& description) { return Error{description}; }

// The window's frame, given from the main display's bottom-left corner, in Qt's global
// coordinates.
QRect qtFrame(const QRectF& bottomLeft)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QRectF geometry = primary ? QRectF(primary->geometry()) : QRectF();
    return ScreenSpace::toQtGlobal(bottomLeft, geometry).toRect();
}

// Tools for one photograph: the arrow with nothing pending, or the crop tool with the 16:9
// rectangle pending. The canvas is asked to draw again either way, and the window is raised:
// without a compositing manager a window is photographed from what the screen shows of it
// until it has repainted, so nothing may lie over it.
void stage(QWidget& window, EditorRootView& root, bool cropping)
{
    ToolState& tools = *root.toolState();
    if (!cropping) {
        // Leaving the crop tool drops a pending rectangle by itself; it is cleared again in case
        // the crop tool was not current.
        tools.currentTool.set(ToolType::arrow);
        tools.cropRect.set(std::nullopt);
    } else {
        tools.currentTool.set(ToolType::crop);
        tools.cropAspect.set(CropAspect::wide);
        tools.cropRect.set(kCropRect);
    }
    root.canvas()->update();
    window.raise();
}

} // namespace

QImage centralRegion(const QImage& screenshot)
{
    QImage image = proofImage({kImageWidth, kImageHeight}, mainScreenScale());
    if (image.isNull())
        return image;
    const QSizeF source = pointSize(screenshot);
    const QRectF region(std::max(0.0, (source.width() - kImageWidth) / 2),
                        std::max(0.0, (source.height() - kImageHeight) / 2), kImageWidth, kImageHeight);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    drawRegion(painter, QRectF(0, 0, kImageWidth, kImageHeight), screenshot, region);
    return image;
}

void addFixture(AnnotationDocument& document)
{
    const QColor red = SystemColors::red();
    auto id = [] { return QUuid::createUuid(); };
    document.add(RectangleAnnotation{id(), 0, red, 3, QPointF(636, 210), QSizeF(152, 172)});
    document.add(ArrowAnnotation{id(), 0, SystemColors::blue(), 4, QPointF(856, 590), QPointF(764, 330)});
    document.add(NumberAnnotation{id(), 0, red, 3, QPointF(610, 232), 1, 16});
    document.add(NumberAnnotation{id(), 0, red, 3, QPointF(180, 598), 2, 16});
    document.add(TextAnnotation{id(), 0, red, 3, QPointF(140, 252), QStringLiteral("spike began 14:21"), 26});
    document.add(BlurAnnotation{id(), 0, SystemColors::plainGray(), 3, QPointF(152, 744), QSizeF(300, 46)});
}

QCoro::Task<Result<QImage>> captureWindow(platform::ScreenSource& screen, const QWidget& window)
{
    const auto windowID = static_cast<std::uint32_t>(window.effectiveWinId());
    Result<platform::ShareableContent> content = screen.shareableContent();
    if (!content)
        co_return Result<QImage>(content.error());
    if (!DemoDraw::listedWindow(content.value(), windowID))
        co_return Result<QImage>(failure(QStringLiteral("editor window %1 not shareable").arg(windowID)));
    const QScreen* own = window.screen();
    const double scale = own ? own->devicePixelRatio() : 2.0;
    const QSizeF size = window.geometry().size();
    const QSize pixels(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale));
    Result<QImage> shot = co_await DemoDraw::windowScreenshot(screen, windowID, pixels);
    if (!shot)
        co_return shot;
    // The picture's point size is the window's: its pixels over the scale they were taken at.
    QImage image = std::move(shot.value());
    image.setDevicePixelRatio(scale);
    co_return image;
}

Result<QImage> makeSheet(const std::vector<QImage>& tiles, const QImage& backdrop)
{
    if (tiles.size() != 4)
        return failure(QStringLiteral("expected 4 tiles, rendered %1").arg(tiles.size()));
    const QSizeF tile = pointSize(tiles.front());
    const double cw = tile.width() + 120, ch = tile.height() + 120;
    const double W = 2 * cw + 36, H = 2 * ch + 36;
    QImage sheet = proofImage({W, H}, mainScreenScale());
    if (sheet.isNull())
        return failure(QStringLiteral("could not encode the proof"));

    QPainter painter(&sheet);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(QRectF(0, 0, W, H), QColor::fromRgbF(0.45f, 0.45f, 0.45f));
    const QSizeF back = pointSize(backdrop);
    // The same central region for all four cells, wherever it reaches.
    const QRectF region((back.width() - cw) / 2, (back.height() - ch) / 2, cw, ch);
    // Drop shadow of a tile: black at 0.42, blur 38, 16 points below.
    const ShadowStyle shadow{QPointF(0, 16), 38, 0.42};
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        // Column i / 2 (dark, light), row i mod 2 from the top (arrow, crop).
        const double column = double(i / 2), row = double(i % 2);
        const QRectF cell(12 + (cw + 12) * column, 12 + (ch + 12) * row, cw, ch);
        drawRegion(painter, cell, backdrop, region);
        const QRectF tileRect = cell.adjusted(60, 60, -60, -60);
        const QRectF body = tileRect.adjusted(1, 1, -1, -1);
        drawWithSoftShadow(painter, body, shadow, [&](QPainter& p) {
            QPainterPath rounded;
            rounded.addRoundedRect(body, 10, 10);
            p.fillPath(rounded, Qt::black);
        });
        painter.drawImage(tileRect, tiles[i]);
    }
    painter.end();
    return sheet;
}

QCoro::Task<Result<QString>> run(platform::ScreenSource& screen)
{
    Result<platform::Display> display = firstDisplay(screen);
    if (!display)
        co_return Result<QString>(display.error());

    // With a backdrop file the editor shows the dashboard scene, else the screenshot's middle.
    QImage backdrop, editorImage;
    if (std::optional<QImage> file = DemoDraw::proofBaseFile(display.value())) {
        backdrop = std::move(*file);
        editorImage = DemoScene::dashboardImage(kImageWidth, kImageHeight);
    } else {
        Result<QImage> shot = co_await DemoDraw::displayScreenshot(screen, display.value());
        if (!shot)
            co_return Result<QString>(shot.error());
        backdrop = std::move(shot.value());
        editorImage = centralRegion(backdrop);
    }

    PinManager pins;
    std::shared_ptr<EditorWindowController> editor = EditorWindowController::make(editorImage, pins);
    QWidget* window = editor->window();
    EditorRootView* root = editor->rootView();
    if (!window || !root || root->parentWidget() != window)
        co_return Result<QString>(failure(QStringLiteral("editor window did not build")));

    // Placed and shown without taking the keyboard from whatever the user works in.
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->setGeometry(qtFrame(kWindowFrame));
    window->show();
    window->raise();

    addFixture(*root->document());
    root->toolState()->currentTool.set(ToolType::arrow);

    std::vector<QImage> tiles;
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        ChromeAppearance::force(window, appearance);
        for (bool cropping : {false, true}) {
            stage(*window, *root, cropping);
            // The loop runs meanwhile: the window lays out, redraws and lets its chrome settle.
            co_await QCoro::sleepFor(std::chrono::milliseconds(kSettleMs));
            Result<QImage> tile = co_await captureWindow(screen, *window);
            if (!tile)
                co_return Result<QString>(tile.error());
            tiles.push_back(std::move(tile.value()));
        }
    }
    editor->close();

    Result<QImage> sheet = makeSheet(tiles, backdrop);
    if (!sheet)
        co_return Result<QString>(sheet.error());
    Result<void> written = writePng(sheet.value(), proofMode(ModeKind::editorUIProof).outputs.front(),
                                    QStringLiteral("could not encode the proof"));
    if (!written)
        co_return Result<QString>(written.error());
    co_return QString();
}

} // namespace zandrel::proofs::EditorUIProof
