/*
 * Reserves a drag-out path and a claim on it when the card is built, writes the capture's PNG on a
 * pool thread through startWriting, and writes it again on the spot in fileForDrag when that write
 * has not landed or the file is gone. The worker holds copies of the image, the bytes and the
 * shared claim. It reports back through a queued call on the application object, guarded by a
 * QPointer, so a card destroyed in the meantime gets no signal. The destructor releases the claim,
 * then the retained file.
 */
#include "panel/card/CardDragFile.h"

#include "base/ImageEncoder.h"
#include "base/SystemLog.h"
#include "panel/card/DragExport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

namespace zandrel {

namespace {

// The capture's own bytes when the card was handed them: a capture is encoded once, for its
// history file, the clipboard and this file alike.
std::optional<QByteArray> pngOf(const QImage& image, const QByteArray& given)
{
    // An empty array means no bytes were handed in, so only then is the image encoded here.
    if (!given.isEmpty())
        return given;
    Result<QByteArray> png = ImageEncoder::encode(image, ImageEncoder::Format::png);
    return png ? std::optional<QByteArray>(std::move(png.value())) : std::nullopt;
}

} // namespace

CardDragFile::CardDragFile(const QImage& image, QByteArray png, QObject* parent)
    : QObject(parent), m_image(image), m_png(std::move(png))
{
    if (const auto folder = DragExport::exportFolder())
        m_destination = DragExport::prepareDragExportURL(*folder, QDateTime::currentDateTime());
    // The retained file and the claim exist only with a path; without one, startWriting does
    // nothing and fileForDrag returns nothing.
    if (m_destination) {
        DragExport::retainFile(*m_destination);
        m_claim = std::make_shared<DragExport::FileClaim>(*m_destination);
    } else
        SystemLog::write(
            QStringLiteral("[Zandrel] No private folder takes drag-out files: the card cannot be dragged out"));
}

CardDragFile::~CardDragFile()
{
    if (m_claim)
        m_claim->release();
    if (m_destination)
        DragExport::releaseFile(*m_destination);
}

void CardDragFile::startWriting()
{
    if (!m_claim || m_image.isNull())
        return;
    QPointer<CardDragFile> self(this);
    // The lambda captures copies and the shared claim rather than this, so the task never
    // dereferences the card and the claim outlives it until the task ends.
    QThreadPool::globalInstance()->start([self, image = m_image, given = m_png, claim = m_claim] {
        // -1 marks failure; any written size counts as success.
        qint64 bytes = -1;
        claim->write([&] {
            const std::optional<QByteArray> png = pngOf(image, given);
            if (png && DragExport::writeFile(claim->path(), *png))
                bytes = png->size();
            return bytes >= 0;
        });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, bytes] {
                if (!self)
                    return;
                if (bytes >= 0)
                    self->wrote(bytes);
                emit self->backgroundWriteFinished(bytes >= 0);
            },
            Qt::QueuedConnection);
    });
}

void CardDragFile::wrote(qint64 bytes)
{
    m_ready = true;
    emit written(bytes);
}

std::optional<QString> CardDragFile::fileForDrag()
{
    if (!m_destination)
        return std::nullopt;
    // m_ready alone is not enough, because the file may have been deleted since it was written, so
    // its existence is checked again.
    if (m_ready && QFileInfo::exists(*m_destination))
        return m_destination;
    const std::optional<QByteArray> png = pngOf(m_image, m_png);
    if (!png || !DragExport::writeFile(*m_destination, *png))
        return std::nullopt;
    // Emits written just as the background path does, so listeners learn the size whichever write
    // produced the file.
    wrote(png->size());
    return m_destination;
}

void CardDragFile::handedOut()
{
    if (m_claim)
        m_claim->handedOut();
}

} // namespace zandrel
