// The resident text recogniser: one engine on one worker thread ("ocr") for the life of the
// process. The program starts it once it has started (start()), so that loading the engine's
// models is done before the first text capture instead of delaying its recognition; a recognition
// asked for before that starts it itself and waits its turn behind the loading.
//
// Each image is prepared on the worker before the engine reads it (see TextLayout): flattened
// to grey, inverted when its text is light on dark, enlarged when its text is small, and given
// a margin of its own ground so that text touching the crop's edge is read whole.
//
// An engine that cannot start (language data missing or broken) fails every recognition with
// its reason; the next recognition tries to start it again.
#pragma once

#include "base/Result.h"
#include "capture/SerialQueue.h"
#include "ocr/OCRLine.h"
#include "ocr/TextLayout.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

namespace zandrel {

class TesseractEngine;

class TextRecognizer {
public:
    // `languages` empty: English plus the language of the system locale when its data is
    // installed. `dataPath` empty: the engine's default folder.
    explicit TextRecognizer(QStringList languages = {}, QString dataPath = {});
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // The process's recogniser, made on first use. Main thread.
    static TextRecognizer& shared();

    // Starts loading the engine on the worker; later calls do nothing. Main thread; returns at
    // once.
    void start();

    // The lines of an image, in reading order; fails only when the engine cannot start. Main
    // thread; resumes there.
    QCoro::Task<Result<std::vector<OCRLine>>> recognize(QImage image);

    // An image made ready for the engine: 8-bit grey, dark text on a light ground, enlarged and
    // with a margin, and the layout that decided it. Any thread.
    struct Prepared {
        QImage grey;
        TextLayout layout;
    };
    static Prepared prepare(const QImage& image);

    // Prepares the image and reads it with `engine`, on the calling thread.
    static std::vector<OCRLine> read(TesseractEngine& engine, const QImage& image);

    // The languages to load when none are given: English, and the system locale's language when
    // `dataPath` holds its model. Any thread.
    static QStringList defaultLanguages(const QString& dataPath);

private:
    // Worker thread.
    Result<void> ensureEngine();

    // Ends the connection to the application's quit with the recogniser.
    QObject m_lifetime;
    const QStringList m_languages;
    const QString m_dataPath;
    bool m_started = false;
    // Worker-thread state.
    std::unique_ptr<TesseractEngine> m_engine;
    // Declared last, so destroyed first: its thread ends before the engine it uses goes.
    SerialQueue m_queue{QStringLiteral("ocr")};
};

} // namespace zandrel
