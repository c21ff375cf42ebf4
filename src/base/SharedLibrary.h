// Libraries opened on first use instead of at launch. The movie encoder and the text recogniser
// bring over a hundred shared objects between them; linked, the loader maps every one of them
// before main() runs, so the tray icon docks late and an idle process holds their pages.
//
// A library is opened by its file name (a soname such as "libavcodec.so.59", found the way the
// loader finds linked libraries, or an absolute path). By default it stays open for the life of
// the process, so the function pointers taken from it never dangle. A library used only now and
// then (the movie encoder, for a recording) can instead be closed with the last copy of its
// SharedLibrary: the loader unmaps it, and the dependencies only it needed, once nothing else
// holds them. Its owner keeps a copy for as long as any pointer taken from it may still be
// called, on any thread. Opening the same name again is cheap and returns the same library.
// Safe to use from any thread.
#pragma once

#include "base/Result.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace zandrel {

class SharedLibrary {
public:
    enum class Lifetime {
        process, // never closed
        whileHeld, // closed when the last copy of the returned library goes
    };

    // Fails with the loader's own reason (a missing file, a missing dependency, a wrong
    // architecture), prefixed by the name asked for.
    static Result<SharedLibrary> open(const QString& fileName, Lifetime lifetime = Lifetime::process);

    QString fileName() const { return m_fileName; }

    // Keeps the library of that name open for the life of the process if it is mapped now,
    // whoever opened it; false when it is not. For a dependency of a closable library that must
    // never be unloaded: one that keeps what it allocated when it was first mapped, or leaves
    // thread-exit handlers behind, would lose that memory or call into unmapped code.
    static bool keepIfMapped(const QString& fileName);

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
    SharedLibrary(std::shared_ptr<void> handle, QString fileName)
        : m_handle(std::move(handle)), m_fileName(std::move(fileName))
    {
    }

    std::shared_ptr<void> m_handle; // the loader's; closed with the last copy when held only
    QString m_fileName;
};

} // namespace zandrel
