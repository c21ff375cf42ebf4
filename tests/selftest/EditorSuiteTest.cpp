// The Editor section run through the harness against the real model, compositor and canvas: its
// heading, then one passing line per check in report order.
#include "selftest/EditorSuite.h"
#include "selftest/Harness.h"

#include <gtest/gtest.h>

using namespace zandrel::SelfTest;

TEST(EditorSuite, PrintsItsHeadingAndPassesEveryCheckInOrder)
{
    std::vector<QString> lines;
    Report report([&](const QString& text) { lines.push_back(text); });
    QCoro::waitFor(runEditorSuite(report));

    ASSERT_EQ(editorChecks().size(), 24u);
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0], QStringLiteral("\nEditor"));
    ASSERT_EQ(report.outcomes().size(), 24u);
    for (std::size_t i = 0; i < 24; ++i) {
        const Outcome& o = report.outcomes()[i];
        SCOPED_TRACE(o.name.toStdString());
        EXPECT_EQ(o.name, editorChecks()[i].name);
        EXPECT_TRUE(o.passed) << o.detail.toStdString();
        EXPECT_EQ(lines[i + 1], QStringLiteral("  PASS  ") + reportColumn(o.name) + QLatin1Char(' ') + o.detail);
        std::printf("%s\n", qPrintable(lines[i + 1]));
    }
}
