// The dark terminal window with a failed deployment: eight log lines of command, progress, error
// and hint text, the believable source of a text-recognition result.
#include "proofs/DemoScene.h"
#include "proofs/SceneText.h"

#include <QPainter>

namespace zandrel::proofs::DemoScene {

namespace {

// The program's name in lower case at a short host, 14 characters in all.
const QString kUserAtHost = QStringLiteral("zandrel@devbox");

} // namespace

void terminalWindow(QImage& canvas, QPointF center)
{
    const QColor window = rgb(23, 27, 34);
    const QColor titleBar = rgb(37, 42, 51);
    const QColor title = rgb(153, 161, 173);
    const QColor prompt = rgb(107, 203, 119);
    const QColor command = rgb(213, 218, 226);
    const QColor output = rgb(174, 182, 194);
    const QColor muted = rgb(113, 122, 135);
    const QColor error = rgb(224, 101, 95);
    const QColor hint = rgb(227, 183, 92);

    // This painter lives only for the call and paints straight into the caller's canvas.
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    // The 940 × 600 frame is centred on `center`. A centre of (960, 540) gives a frame at (490,
    // 240).
    const QRectF frame(center.x() - 470, center.y() - 300, 940, 600);
    const QRectF content =
        windowChrome(painter, kUserAtHost + QStringLiteral(" \u2014 relay deploy \u2014 118\u00d732"), window, titleBar,
                     title, frame, 38);

    // The prompt and the window title both start from kUserAtHost, so the two always show the same
    // user and host.
    const QString promptText = kUserAtHost + QStringLiteral(" infra %");
    // Each inner list is one log line, and drawRuns draws its runs one after another in their
    // colours. A line can therefore change colour partway, as the "error" word after the push text
    // does.
    const QList<QList<Run>> log{
        {{promptText, prompt}, {QStringLiteral(" relay deploy --env staging --tag 2026-09-05.2"), command}},
        {{QStringLiteral("building image relay:2026-09-05.2 \u2026 done in 41 s"), output},
         {QStringLiteral("  (layers cached: 14/17)"), muted}},
        {{QStringLiteral("pushing to registry.relay.internal:5000 \u2026 "), output}, {QStringLiteral("error"), error}},
        {{QStringLiteral("ERROR: TLS handshake timed out after 30 s (attempt 3/3)"), error}},
        {{QStringLiteral("hint: the registry restarts nightly at 03:00 UTC;"), hint}},
        {{QStringLiteral("      retry with --wait 120"), hint}},
        {{QStringLiteral("docs: support.quorvanta.io/deploy   on call: ops@quorvanta.io"), muted}},
        {{promptText, prompt}, {QStringLiteral(" \u2588"), command}},
    };
    const QFont font = monoFont(painter, 13);
    // The lines are 24 points apart from 26 inside the content's top-left, so the eighth line sits
    // 194 points below the content top.
    for (qsizetype i = 0; i < log.size(); ++i)
        drawRuns(painter, log[i], font, {content.x() + 26, content.y() + 26 + 24.0 * static_cast<double>(i)});
}

} // namespace zandrel::proofs::DemoScene
