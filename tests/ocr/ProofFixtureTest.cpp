// The fixed result that the OCR UI proof shows in the real panel: its detectors must find exactly
// the documentation link and the on-call address (two chips, whatever the user's region), and
// exactly the registry line must count as uncertain.
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRText.h"
#include "proofs/OCRUIProof.h"

#include <gtest/gtest.h>

using namespace zandrel;

TEST(OCRProofFixture, TheDetectorsFindTheDocsLinkAndTheAddressOnly)
{
    const std::vector<OCRLine>& lines = proofs::OCRUIProof::fixtureLines();
    ASSERT_EQ(lines.size(), 5u);
    // Phone numbers depend on the region; the fixture's digits (a date tag, a port, "3/3") must
    // pass as none in any of these.
    for (const char* region : {"US", "GB", "DE", "FR", "IN", "JP", "BR"}) {
        SCOPED_TRACE(region);
        const std::vector<OCRDetection> found = OCRText::detectLinks(lines, 10, QString::fromLatin1(region));
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].kind, OCRDetection::Kind::url);
        EXPECT_EQ(found[0].url.host(), QStringLiteral("docs.relayctl.dev"));
        EXPECT_EQ(found[0].url.path(), QStringLiteral("/deploy"));
        EXPECT_EQ(found[1], OCRDetection::makeEmail(QStringLiteral("m.okafor@relayops.io")));
    }
    EXPECT_EQ(OCRText::lowConfidenceIndices(lines), std::vector<int>{1});
    EXPECT_TRUE(lines[1].text.startsWith(QStringLiteral("pushing to ")));
    EXPECT_TRUE(lines[1].text.endsWith(QStringLiteral(":5000 \u2026 error")));
}

TEST(OCRProofFixture, ThePanelShowsTwoChips)
{
    OCRResultContentView content(proofs::OCRUIProof::fixtureLines());
    content.showDetections(OCRText::detectLinks(proofs::OCRUIProof::fixtureLines(), OCRResultContentView::chipLimit));
    EXPECT_EQ(content.chipButtons().size(), 2u);
}
