#include "base/SharedLibrary.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <dlfcn.h>

#include <cmath>
#include <optional>

namespace zandrel {
namespace {

using MathFunction = double(double);

TEST(SharedLibraryTest, resolvesAFunctionOfAnOpenedLibrary)
{
    // The maths library is mapped into every test already: this opens the same object.
    const auto library = SharedLibrary::open(QStringLiteral("libm.so.6"));
    ASSERT_TRUE(library.ok()) << library.description().toStdString();
    MathFunction* cosine = nullptr;
    QStringList missing;
    library->resolve(cosine, "cos", missing);
    ASSERT_NE(cosine, nullptr);
    EXPECT_TRUE(missing.isEmpty());
    EXPECT_DOUBLE_EQ(cosine(0.5), std::cos(0.5));
}

TEST(SharedLibraryTest, namesEverySymbolATableLacks)
{
    const auto library = SharedLibrary::open(QStringLiteral("libm.so.6"));
    ASSERT_TRUE(library.ok());
    MathFunction* first = &std::sqrt; // a stale value the failed lookup must clear
    MathFunction* second = nullptr;
    MathFunction* present = nullptr;
    QStringList missing;
    library->resolve(first, "zandrelNoSuchFunction", missing);
    library->resolve(present, "cos", missing);
    library->resolve(second, "zandrelNorThisOne", missing);
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(present, nullptr);
    EXPECT_EQ(library->missingSymbols(missing).description,
              QStringLiteral("libm.so.6: no zandrelNoSuchFunction, zandrelNorThisOne"));
}

TEST(SharedLibraryTest, aMissingLibraryFailsWithTheLoadersReason)
{
    const auto library = SharedLibrary::open(QStringLiteral("libzandrel-absent.so.7"));
    ASSERT_FALSE(library.ok());
    const QString reason = library.description();
    EXPECT_TRUE(reason.startsWith(QStringLiteral("libzandrel-absent.so.7 could not be loaded: ")))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("No such file"))) << reason.toStdString();
    EXPECT_FALSE(SharedLibrary::open(QString()).ok());
}

// Whether the loader has the library mapped now, asked without opening it.
bool isMapped(const char* path)
{
    void* probe = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (probe == nullptr)
        return false;
    dlclose(probe); // NOLOAD still counts a reference when it finds the library
    return true;
}

using Counter = int();

int next(const SharedLibrary& library)
{
    Counter* count = nullptr;
    QStringList missing;
    library.resolve(count, "zandrelProbeNext", missing);
    return count != nullptr ? count() : -1;
}

TEST(SharedLibraryTest, aLibraryHeldOnlyWhileUsedClosesWithItsLastCopyAndOpensAfresh)
{
    const QString path = QStringLiteral(ZANDREL_SHARED_LIBRARY_PROBE);
    ASSERT_FALSE(isMapped(ZANDREL_SHARED_LIBRARY_PROBE));
    {
        std::optional<SharedLibrary> first = SharedLibrary::open(path, SharedLibrary::Lifetime::whileHeld).value();
        EXPECT_TRUE(isMapped(ZANDREL_SHARED_LIBRARY_PROBE));
        EXPECT_EQ(next(*first), 1);
        // A second open and a copy each hold it: the library outlives the first holder.
        const SharedLibrary second = SharedLibrary::open(path, SharedLibrary::Lifetime::whileHeld).value();
        const SharedLibrary copy = *first;
        first.reset();
        EXPECT_TRUE(isMapped(ZANDREL_SHARED_LIBRARY_PROBE));
        EXPECT_EQ(next(second), 2);
        EXPECT_EQ(next(copy), 3);
    }
    EXPECT_FALSE(isMapped(ZANDREL_SHARED_LIBRARY_PROBE));
    // Opened again, it starts from nothing: mapped afresh, not the old one kept.
    const SharedLibrary again = SharedLibrary::open(path, SharedLibrary::Lifetime::whileHeld).value();
    EXPECT_EQ(next(again), 1);
}

TEST(SharedLibraryTest, aLibraryOpenedForTheProcessStaysOpenWithoutACopy)
{
    // A copy of the probe is a library of its own to the loader, so the one above stays closable
    // whichever test runs first.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("probe.so"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZANDREL_SHARED_LIBRARY_PROBE), path));
    const QByteArray file = QFile::encodeName(path);
    {
        const SharedLibrary library = SharedLibrary::open(path).value();
        EXPECT_EQ(next(library), 1);
    }
    EXPECT_TRUE(isMapped(file.constData()));
    EXPECT_EQ(next(SharedLibrary::open(path).value()), 2);
}

} // namespace
} // namespace zandrel
