// The first image on the clipboard for "Open from Clipboard" and "Pin to Screen", read without
// holding up the main thread.
//
// X11 keeps no copy of the clipboard: reading it asks its owner, another program that may be
// paused or hung, and Qt's own clipboard asks on the main thread and waits many seconds for each
// of its questions. So the clipboard of another program is read through a display connection of
// its own on a thread of its own: the types on offer first, within a short bound that only an
// owner who does not answer reaches, then the chosen image within a longer one (a large image
// comes in many chunks), decoded on that thread too. The clipboard this process owns is read
// from its own copy at once.
//
// Main thread.
#pragma once

#include "platform/ClipboardReader.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace zandrel {

struct ClipboardImage {
    enum class Outcome {
        image, // `image` holds it
        none, // no image on offer (text only, or nothing): nothing to say
        unanswered, // the owner did not answer in time
        unusable, // an image was on offer but could not be read or decoded
        tooLarge, // an image was on offer, past the limit an image may take (base/ImageLimit.h)
    };
    Outcome outcome = Outcome::none;
    QImage image;
    // Why, for the log, when there is no image.
    QString reason;
    // The image's pixel size when it is too large.
    QSize size;

    // How long the owner gets to say what it offers, and to hand over the image.
    static constexpr std::chrono::milliseconds answerBound{2000};
    static constexpr std::chrono::milliseconds transferBound{15000};

    // Reads the clipboard: through `reader` when another program owns it, else from this
    // process's copy (and always so without a reader).
    static QCoro::Task<ClipboardImage> read(std::shared_ptr<platform::ClipboardReader> reader,
                                            std::chrono::milliseconds answerWithin = answerBound,
                                            std::chrono::milliseconds transferWithin = transferBound);

    // The image type to ask for among those on offer: PNG first, then the other kinds Qt
    // decodes; empty when none is offered.
    static QString chooseType(const QStringList& offered);

    // The first image of this process's own clipboard. Must not be used for another program's
    // clipboard.
    static ClipboardImage fromOwnClipboard();

    // The image in `bytes`, offered as `type`, decoded within the limit.
    static ClipboardImage decode(QByteArray bytes, const QString& type);
};

} // namespace zandrel
