// A quick-access card's drag-out file: its name is reserved in the private export folder when the
// card is made, and the capture's PNG is written there at once in the background, so a drag can
// start without waiting for an encode. A file removed behind the card's back (a cleaner of the
// runtime folder, a user) is written again when a drag asks for it rather than handed out missing.
//
// The PNG is the capture's own when the card was handed it (the bytes of its history file and
// clipboard, encoded once per capture); else the image is encoded here. Main thread, except the
// background write it starts.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zandrel {

namespace DragExport {
class FileClaim;
}

class CardDragFile : public QObject {
    Q_OBJECT
public:
    // Reserves the file's name and registers it as a card's; nothing is written yet.
    CardDragFile(const QImage& image, QByteArray png, QObject* parent = nullptr);
    // Lets the file go: removed unless a drag had it.
    ~CardDragFile() override;

    // Starts the background write; nothing without a name or an image.
    void startWriting();

    // The reserved file; nothing when no safe export folder could be had.
    const std::optional<QString>& destination() const { return m_destination; }
    // The file has been written.
    bool ready() const { return m_ready; }
    // The PNG handed in; empty when there was none.
    const QByteArray& png() const { return m_png; }

    // The file for a drag, written now when the background write has not finished or the file
    // has vanished since; nothing when it cannot be written.
    std::optional<QString> fileForDrag();
    // From here another program may hold the file's name: it stays after the card.
    void handedOut();

signals:
    // The file was written, `bytes` long (in the background or for a drag).
    void written(qint64 bytes);
    // The background write finished, successfully or not (after `written` when it succeeded).
    void backgroundWriteFinished(bool written);

private:
    void wrote(qint64 bytes);

    const QImage m_image;
    const QByteArray m_png;
    std::optional<QString> m_destination;
    std::shared_ptr<DragExport::FileClaim> m_claim;
    bool m_ready = false;
};

} // namespace zandrel
