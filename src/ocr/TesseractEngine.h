// The one text-recognition engine of the process: Tesseract's LSTM recogniser, loaded once and
// kept resident, since loading its models costs a few hundred milliseconds.
//
// Not thread-safe: an engine is created, used and destroyed on one thread (TextRecognizer's
// worker). This is the only place that names the engine's library, which is opened when the
// first engine starts, not linked: a process that never recognises text never maps it.
#pragma once

#include "base/Result.h"
#include "ocr/OCRLine.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace zandrel {

class TesseractEngine {
public:
    // Loads the models of `languages` (codes such as "eng", joined by the engine as "eng+deu")
    // from `dataPath`, or from the engine's own default place when it is empty. Fails with the
    // engine's reason when a model is missing or broken, or with the loader's when `library` (the
    // engine's shared library, libraryFileName() but in tests) cannot be opened or lacks a call.
    static Result<std::unique_ptr<TesseractEngine>> start(const QStringList& languages, const QString& dataPath = {},
                                                          const QString& library = libraryFileName());

    // Opens the engine's library and takes its calls, as the first start() would, so that a
    // later start() finds them ready; a failure is kept for start() to tell. Any thread; blocks
    // while the loader maps and relocates the library and its dependencies (about 80 ms here).
    static Result<void> openLibrary(const QString& library = libraryFileName());

    // The soname of the engine's library the program was built for, e.g. "libtesseract.so.5".
    static QString libraryFileName();

    ~TesseractEngine();
    TesseractEngine(const TesseractEngine&) = delete;
    TesseractEngine& operator=(const TesseractEngine&) = delete;

    // The folder the models were loaded from, and the languages loaded.
    QString dataPath() const;
    QStringList languages() const;

    // The text lines of an 8-bit grey image of one block of dark text on a light ground (one
    // column: its lines are read whole, top to bottom), each with its confidence in 0...1;
    // lines without text are left out.
    std::vector<OCRLine> recognize(const QImage& grey);

private:
    struct Impl;
    explicit TesseractEngine(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace zandrel
