// The resident recogniser: one engine, on a thread of its own ("ocr-0"), that the composition root
// makes for the life of the process. The engine is loaded on first use: a text capture starts it
// (startHelpers()) as soon as it is asked for, before its overlay shows, so the loading runs
// while the user drags, and the tray holds none of its memory until text is first captured.
//
// Each image is prepared before an engine reads it (see TextLayout), on a thread of its own
// ("ocr") that has no engine and so never waits for one to load: flattened to grey, every dark
// ground inverted so that all its text is dark on light, marks that are not text wiped out,
// enlarged when its text is small, and given a margin of white so that text touching the crop's
// edge is read whole.
//
// An engine reads the lines of a crop one after the other, about 20 ms per line of a thousand
// pixels here. A text capture therefore also loads helper engines, each on its own thread and
// beside the resident one (every engine settles the languages by the same rule, so none waits
// for another): a crop is cut into pieces, each a band of whole lines of one column
// (TextLayout::pieces), and every engine asked reads them side by side as soon as it is loaded,
// each taking the next piece left until none is. A recognition therefore starts with whichever
// engine is ready first and waits for no late one. Each engine holds about 12 MB, so the helpers
// are released again once text capture has rested for helperRest; the one resident engine reads
// alone until they are back.
//
// An engine that cannot start (language data missing or broken) fails every recognition with
// its reason; the next recognition tries to start it again.
#pragma once

#include "base/Result.h"
#include "base/SerialQueue.h"
#include "ocr/OCRLine.h"
#include "ocr/TextLayout.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace zandrel {

class TesseractEngine;

class TextRecognizer {
public:
    // `languages` empty: English plus the language of the system locale when its data is
    // installed. `dataPath` empty: the engine's default folder. `helpers`: the helper engines
    // startHelpers() loads; by default one fewer than the processors, at most defaultHelpers.
    // `rest`: how long the helpers are held after the last recognition.
    explicit TextRecognizer(QStringList languages = {}, QString dataPath = {}, int helpers = -1,
                            std::chrono::milliseconds rest = helperRest);
    ~TextRecognizer();
    TextRecognizer(const TextRecognizer&) = delete;
    TextRecognizer& operator=(const TextRecognizer&) = delete;

    // Opens the engines' library on the preparing thread, so that the first text capture does not
    // wait for the loader (80 ms and more, most of it relocating the library's dependencies), at
    // the cost of the library's mapped pages; loads no engine. Main thread; returns at once.
    void openLibrary();

    // Starts loading the engine on the worker; later calls do nothing. Main thread; returns at
    // once.
    void start();

    // Starts loading the resident engine, if it is not loaded, and the helper engines beside it,
    // for a text capture about to be made; later calls do nothing while they are loaded. A
    // recognition does not wait for them: each joins it when loaded, while pieces are left.
    // Main thread; returns at once.
    void startHelpers();
    // How many helper engines are loaded now. Any thread.
    int helpersReady() const;

    // The lines of an image, in reading order; fails only when the engine cannot start. Main
    // thread; resumes there.
    QCoro::Task<Result<std::vector<OCRLine>>> recognize(QImage image);

    // An image made ready for the engine: 8-bit grey, dark text on a light ground, cut into the
    // pieces for `engines` engines (see TextLayout::pieces), each enlarged where its text is
    // small and given a margin, in reading order; and the layout that decided it. Any thread.
    struct Prepared {
        std::vector<QImage> pieces;
        TextLayout layout;
    };
    static Prepared prepare(const QImage& image, int engines = 1);

    // Prepares the image and reads its pieces one after the other with `engine`, on the calling
    // thread.
    static std::vector<OCRLine> read(TesseractEngine& engine, const QImage& image);

    // Helpers are held this long after the last recognition by default.
    static constexpr std::chrono::milliseconds helperRest{30000};
    static constexpr int defaultHelpers = 2;

    // The languages to load when none are given: English, and the system locale's language when
    // `dataPath` holds its model. Any thread.
    static QStringList defaultLanguages(const QString& dataPath);

    // An engine of `languages` from `dataPath`; with no languages given, of English and, when its
    // model is found beside English's, the system locale's language. Any thread; the engine is
    // then used and destroyed on that thread.
    static Result<std::unique_ptr<TesseractEngine>> startEngine(const QStringList& languages, const QString& dataPath);

private:
    struct Engine;
    struct Work;

    // The resident engine's thread.
    Result<void> ensureEngine();
    // Main thread.
    void releaseHelpers();
    // Main thread: every engine released on its own thread.
    void releaseEngines();

    // Ends the connection to the application's quit with the recogniser.
    QObject m_lifetime;
    const QStringList m_languages;
    const QString m_dataPath;
    bool m_started = false;
    // Main-thread state: recognitions under way, and the rest after the last one.
    int m_recognitions = 0;
    QTimer m_rest;
    // Each engine with its own thread; they end after the preparing thread, which hands them
    // pieces.
    std::unique_ptr<Engine> m_resident;
    std::vector<std::unique_ptr<Engine>> m_helpers;
    // Prepares the images and hands their pieces out. Declared last, so destroyed first.
    SerialQueue m_queue{QStringLiteral("ocr")};
};

} // namespace zandrel
