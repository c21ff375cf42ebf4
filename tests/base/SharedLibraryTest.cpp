#include "base/SharedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace
} // namespace zandrel
