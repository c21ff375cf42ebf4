// The crop proof's captions keep their text as written: the system face's contextual alternates
// would draw the x between the two sizes of "942 x 530 px" as a multiplication sign.
#include "proofs/CropProof.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace zandrel::proofs {
namespace {

QImage caption(const QString& text)
{
    QImage image(400, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    CropProof::drawCaption(painter, text, 0, 40);
    return image;
}

TEST(CropProofCaption, anXBetweenDigitsIsNotDrawnAsAMultiplicationSign)
{
    const QImage asWritten = caption(QStringLiteral("942 x 530 px"));
    const QImage times = caption(QStringLiteral("942 \u00D7 530 px"));
    EXPECT_NE(asWritten, times) << "the x was drawn as the sign";
}

} // namespace
} // namespace zandrel::proofs
