#include "base/SharedLibrary.h"

#include <dlfcn.h>

namespace zandrel {

Result<SharedLibrary> SharedLibrary::open(const QString& fileName, Lifetime lifetime)
{
    if (fileName.isEmpty())
        return Result<SharedLibrary>::failure(QStringLiteral("no library named"));
    dlerror(); // the loader's reason is kept per thread until read; start from none
    void* handle = dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return Result<SharedLibrary>::failure(
            QStringLiteral("%1 could not be loaded: %2")
                .arg(fileName, reason != nullptr ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason")));
    }
    if (lifetime == Lifetime::process)
        return SharedLibrary(std::shared_ptr<void>(handle, [](void*) {}), fileName);
    // The loader counts its own references: a library opened again elsewhere meanwhile (another
    // holder's open of the same name) stays mapped until that one is closed too.
    return SharedLibrary(std::shared_ptr<void>(handle, [](void* h) { dlclose(h); }), fileName);
}

bool SharedLibrary::keepIfMapped(const QString& fileName)
{
    // NOLOAD finds a mapped library without loading it; NODELETE then makes every later close
    // leave it mapped. The reference this open counts is never given back, like a process one.
    return dlopen(fileName.toLocal8Bit().constData(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
}

void* SharedLibrary::address(const char* symbol) const
{
    if (m_handle == nullptr || symbol == nullptr)
        return nullptr;
    return dlsym(m_handle.get(), symbol);
}

Error SharedLibrary::missingSymbols(const QStringList& missing) const
{
    return Error{QStringLiteral("%1: no %2").arg(m_fileName, missing.join(QStringLiteral(", ")))};
}

} // namespace zandrel
