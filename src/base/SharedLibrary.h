// Libraries opened on first use instead of at launch. The movie encoder and the text recogniser
// bring over a hundred shared objects between them; linked, the loader maps every one of them
// before main() runs, so the tray icon docks late and an idle process holds their pages.
//
// A library is opened by its file name (a soname such as "libavcodec.so.59", found the way the
// loader finds linked libraries, or an absolute path) and stays open for the life of the
// process: the function pointers taken from it must never dangle. Opening the same name again
// is cheap and returns the same library. Safe to use from any thread.
#pragma once

#include "base/Result.h"

#include <QString>
#include <QStringList>

namespace zandrel {

class SharedLibrary {
public:
    // Fails with the loader's own reason (a missing file, a missing dependency, a wrong
    // architecture), prefixed by the name asked for.
    static Result<SharedLibrary> open(const QString& fileName);

    QString fileName() const { return m_fileName; }

    // The address of `symbol`, or nullptr when the library has none.
    void* address(const char* symbol) const;

    // Fills `slot` with `symbol`'s address converted to the slot's function type; a symbol the
    // library lacks leaves the slot empty and is added to `missing`, so a whole table is resolved
    // before its one error names everything absent.
    template <typename Function>
    void resolve(Function*& slot, const char* symbol, QStringList& missing) const
    {
        void* found = address(symbol);
        if (found == nullptr) {
            slot = nullptr;
            missing.append(QString::fromLatin1(symbol));
            return;
        }
        slot = reinterpret_cast<Function*>(found);
    }

    // The error a table with missing symbols fails with: "<file>: no <a>, <b>".
    Error missingSymbols(const QStringList& missing) const;

private:
    SharedLibrary(void* handle, QString fileName) : m_handle(handle), m_fileName(std::move(fileName)) {}

    void* m_handle = nullptr;
    QString m_fileName;
};

} // namespace zandrel
