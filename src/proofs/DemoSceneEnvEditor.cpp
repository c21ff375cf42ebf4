// The light code-editor window showing deploy.env, whose four staging credentials carry a
// warning colour of their own; the rectangle over those values is what the blur demo hides.
#include "base/Geometry.h"
#include "proofs/DemoScene.h"
#include "proofs/SceneText.h"

#include <QPainter>
#include <QPainterPath>

namespace zandrel::proofs::DemoScene {

QRectF envEditorWindow(QPainter& painter)
{
    // The secrets colour also marks which runs the returned rectangle covers. Any other run drawn
    // in an equal colour would be pulled into the union as well.
    const QColor comments = rgb(122, 132, 148);
    const QColor keys = rgb(10, 87, 180);
    const QColor equals = rgb(107, 114, 128);
    const QColor values = rgb(42, 47, 55);
    const QColor secrets = rgb(160, 62, 45);

    // The frame is fixed in size and position. C is the content rectangle that windowChrome
    // returns for it, and every later position is measured from C.
    const QRectF frame(110, 74, 740, 452);
    const QRectF C = windowChrome(painter, QStringLiteral("deploy.env \u2014 relay/infra"), rgb(255, 255, 255),
                                  rgb(242, 243, 245), rgb(74, 81, 92), frame, 38);

    // The gutter's lower-left corner follows the window's rounded corner; the divider is not clipped.
    painter.save();
    // The clip path is the frame inset 1 point with 11-point corners. The save and restore confine
    // it to the gutter fill, so the divider and the text after it are not clipped.
    QPainterPath rounded;
    rounded.addRoundedRect(frame.adjusted(1, 1, -1, -1), 11, 11);
    painter.setClipPath(rounded);
    fillRect(painter, rgb(247, 248, 249), {C.x() + 1, C.y(), 54, C.height() - 1}, 0);
    painter.restore();
    fillRect(painter, rgb(231, 233, 236), {C.x() + 55, C.y(), 1, C.height() - 1}, 0);

    // keyLine builds three runs: the key in the key colour, "=" in its own colour, and the value
    // in the colour passed in.
    auto keyLine = [&](const char* key, const char* value, const QColor& color) {
        return QList<Run>{
            {QString::fromLatin1(key), keys}, {QStringLiteral("="), equals}, {QString::fromLatin1(value), color}};
    };
    const QList<QList<Run>> file{
        {{QStringLiteral("# deploy.env \u2014 staging credentials"), comments}},
        {{QStringLiteral("# rotated 2026-09-01 \u00b7 next rotation 12 Sep"), comments}},
        keyLine("REGION", "eu-central-1", values),
        keyLine("S3_BUCKET", "relay-artifacts-stg", values),
        {},
        keyLine("S3_SECRET", "zoq_demo_7b05e3a1c6f4", secrets),
        keyLine("DB_PASSWORD", "reed-reed-3057-south", secrets),
        keyLine("SIGNING_KEY", "e8a0-3b6f-c215-7d94", secrets),
        keyLine("WEBHOOK_TOKEN", "wbk_7a3e5c90b1f268", secrets),
        {},
        {{QStringLiteral("# below is safe to commit"), comments}},
        keyLine("LOG_FORMAT", "json", values),
    };

    const QFont numberFont = monoFont(painter, 13);
    const QFont textFont = monoFont(painter, 15.5);
    const QColor lineNumbers = rgb(179, 185, 194);
    const double x0 = C.x() + 76;
    std::optional<QRectF> secret;
    for (qsizetype n = 0; n < file.size(); ++n) {
        // The lines are 32 points apart from 22 below the content top. Empty run lists still take
        // a line and a number. The line number is drawn 2 points lower than its text.
        const double top = C.y() + 22 + 32.0 * static_cast<double>(n);
        drawText(painter, QString::asprintf("%2d", static_cast<int>(n + 1)), numberFont, lineNumbers,
                 {C.x() + 18, top + 2});
        double x = x0;
        for (const Run& run : file[n]) {
            // drawText returns the width it drew, which advances x, so each run starts where the
            // one before it ended.
            const double width = drawText(painter, run.text, textFont, run.color, {x, top});
            if (run.color == secrets) {
                // Each box is 32 tall, the line pitch, so boxes on consecutive lines touch. Their
                // union spans from the values' shared x to the widest value's end.
                const QRectF box(x, top, width, 32);
                secret = secret ? Geometry::unionOf(*secret, box) : box;
            }
            x += width;
        }
    }
    // With no run in the secrets colour, the result is an empty rectangle.
    if (!secret)
        return {};
    // The padding grows the union by 10 on each side and 4 above and below. A 200 × 128 union
    // becomes 220 × 136.
    return secret->adjusted(-10, -4, 10, 4);
}

} // namespace zandrel::proofs::DemoScene
