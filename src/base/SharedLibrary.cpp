#include "base/SharedLibrary.h"

#include <dlfcn.h>

namespace zandrel {

Result<SharedLibrary> SharedLibrary::open(const QString& fileName)
{
    if (fileName.isEmpty())
        return Result<SharedLibrary>::failure(QStringLiteral("no library named"));
    dlerror(); // the loader's reason is kept per thread until read; start from none
    // Never closed: every pointer taken from the library lives as long as the process.
    void* handle = dlopen(fileName.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        return Result<SharedLibrary>::failure(
            QStringLiteral("%1 could not be loaded: %2")
                .arg(fileName, reason != nullptr ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown reason")));
    }
    return SharedLibrary(handle, fileName);
}

void* SharedLibrary::address(const char* symbol) const
{
    if (m_handle == nullptr || symbol == nullptr)
        return nullptr;
    return dlsym(m_handle, symbol);
}

Error SharedLibrary::missingSymbols(const QStringList& missing) const
{
    return Error{QStringLiteral("%1: no %2").arg(m_fileName, missing.join(QStringLiteral(", ")))};
}

} // namespace zandrel
