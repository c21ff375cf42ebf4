/*
 * Tests the tool and crop-aspect enumerations and ToolState. The enumerations are checked for
 * their ordered tables, their raw string values with exact-match parsing, and their fixed ratios.
 * ToolState is checked for its defaults, for clearing the pending crop rectangle when the crop
 * tool is left, and for its state-wide change stream. Notices are delivered by test::spin, so each
 * test spins before it reads what subscribers heard.
 */
#include "model/ToolState.h"
#include "QtPrinters.h"
#include "model/Colors.h"
#include "model/CropAspect.h"
#include "support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <set>

using namespace zandrel;

TEST(ToolType, RawValuesNamesAndShortcuts)
{
    // One row per tool, in enumeration order: raw value, display name, shortcut key.
    const char* expected[][3] = {
        {"select", "Select", "V"},   {"crop", "Crop", "C"},           {"rectangle", "Rectangle", "R"},
        {"ellipse", "Ellipse", "E"}, {"arrow", "Arrow", "A"},         {"line", "Line", "L"},
        {"pen", "Pen", "P"},         {"highlight", "Highlight", "H"}, {"blur", "Blur", "B"},
        {"text", "Text", "T"},       {"number", "Number", "N"},
    };
    // The table must match allToolTypes exactly, so a new tool cannot go unchecked.
    ASSERT_EQ(allToolTypes.size(), std::size(expected));
    std::set<QString> keys;
    for (std::size_t i = 0; i < allToolTypes.size(); ++i) {
        const ToolType tool = allToolTypes[i];
        SCOPED_TRACE(expected[i][0]);
        // A tool's position in allToolTypes is also its numeric value.
        EXPECT_EQ(static_cast<std::size_t>(tool), i);
        EXPECT_EQ(rawValue(tool), QLatin1String(expected[i][0]));
        EXPECT_EQ(displayName(tool), QLatin1String(expected[i][1]));
        EXPECT_EQ(shortcutKey(tool), QLatin1String(expected[i][2]));
        EXPECT_EQ(toolTypeFromRawValue(QLatin1String(expected[i][0])), tool);
        keys.insert(shortcutKey(tool));
    }
    // A set collapses duplicates, so equal sizes mean no two tools share a shortcut.
    EXPECT_EQ(keys.size(), allToolTypes.size());

    EXPECT_EQ(toolTypeFromRawValue(QStringLiteral("pen")), ToolType::pen);
    // Parsing is exact: wrong case, another word, the empty string and surrounding spaces all give
    // no tool.
    for (const char* bad : {"Pen", "freehand", "", " pen", "pen "})
        EXPECT_EQ(toolTypeFromRawValue(QLatin1String(bad)), std::nullopt) << bad;
}

TEST(CropAspect, RawValuesAndRatios)
{
    const char* raws[] = {"freeform", "original", "square", "wide", "standard", "classic"};
    // Aspects follow the same rules: their order matches the raw values, and parsing is
    // case-sensitive, with no ratio spelling accepted.
    ASSERT_EQ(allCropAspects.size(), std::size(raws));
    for (std::size_t i = 0; i < allCropAspects.size(); ++i) {
        EXPECT_EQ(rawValue(allCropAspects[i]), QLatin1String(raws[i]));
        EXPECT_EQ(cropAspectFromRawValue(QLatin1String(raws[i])), allCropAspects[i]);
    }
    EXPECT_EQ(cropAspectFromRawValue(QStringLiteral("wide")), CropAspect::wide);
    EXPECT_EQ(cropAspectFromRawValue(QStringLiteral("16:9")), std::nullopt);
    EXPECT_EQ(cropAspectFromRawValue(QStringLiteral("Wide")), std::nullopt);

    // The image is 800 by 600 pixels at density 2; the expected original ratio is 800/600.
    QImage hiDpi(800, 600, QImage::Format_ARGB32_Premultiplied);
    hiDpi.setDevicePixelRatio(2);
    const ImageRef image = makeImageRef(hiDpi);
    EXPECT_EQ(aspectRatio(CropAspect::freeform, image), std::nullopt);
    EXPECT_DOUBLE_EQ(*aspectRatio(CropAspect::original, image), 800.0 / 600.0);
    EXPECT_DOUBLE_EQ(*aspectRatio(CropAspect::square, image), 1.0);
    EXPECT_DOUBLE_EQ(*aspectRatio(CropAspect::wide, image), 16.0 / 9.0);
    EXPECT_DOUBLE_EQ(*aspectRatio(CropAspect::standard, image), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(*aspectRatio(CropAspect::classic, image), 1.5);
    // Only original depends on the image, so a missing or null image gives no ratio for it. The
    // fixed ratios need no image at all.
    EXPECT_EQ(aspectRatio(CropAspect::original, nullptr), std::nullopt);
    EXPECT_EQ(aspectRatio(CropAspect::original, makeImageRef(QImage())), std::nullopt);
    EXPECT_DOUBLE_EQ(*aspectRatio(CropAspect::wide, nullptr), 16.0 / 9.0);
}

TEST(ToolState, StartsWithTheArrowInRedAtWidthThree)
{
    // The defaults are the arrow tool, system red, width 3, font size 24, no pending crop and a
    // free aspect.
    const ToolState state;
    EXPECT_EQ(state.currentTool(), ToolType::arrow);
    EXPECT_EQ(state.strokeColor(), SystemColors::red());
    EXPECT_EQ(state.strokeWidth(), 3.0);
    EXPECT_EQ(state.fontSize(), 24.0);
    EXPECT_EQ(state.cropRect(), std::nullopt);
    EXPECT_EQ(state.cropAspect(), CropAspect::freeform);
}

TEST(ToolState, LeavingCropDiscardsThePendingRectangleAfterTheToolNotice)
{
    struct Case {
        const char* name;
        ToolType from;
        ToolType to;
        bool keepsRect;
    };
    // Only a change from crop to another tool clears the rectangle. Setting crop again, or moving
    // between other tools, keeps it.
    const Case cases[] = {
        {"crop_to_select", ToolType::crop, ToolType::select, false},
        {"crop_to_crop", ToolType::crop, ToolType::crop, true},
        {"rectangle_to_pen", ToolType::rectangle, ToolType::pen, true},
        {"select_to_crop", ToolType::select, ToolType::crop, true},
    };
    const QRectF pending(10, 10, 50, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolState state;
        // The starting tool is set before the rectangle, so the rectangle is in place when the
        // switch under test happens.
        state.currentTool.set(c.from);
        state.cropRect.set(pending);

        QObject context;
        QStringList heard;
        SubscriptionSet subs;
        subs.insert(state.currentTool.subscribe(&context, [&](const ToolType& t) { heard << rawValue(t); }));
        subs.insert(state.cropRect.subscribe(&context, [&](const std::optional<QRectF>& r) {
            heard << (r ? QStringLiteral("rect") : QStringLiteral("none"));
        }));
        // This clears whatever was delivered while the subscriptions were being set up, so only
        // the switch's notices are counted.
        test::spin();
        heard.clear();

        state.currentTool.set(c.to);
        test::spin();
        EXPECT_EQ(state.currentTool(), c.to);
        if (c.keepsRect) {
            EXPECT_EQ(state.cropRect(), pending);
            // A kept rectangle sends no notice of its own, only the tool's.
            EXPECT_EQ(heard, QStringList{rawValue(c.to)});
        } else {
            EXPECT_EQ(state.cropRect(), std::nullopt);
            // The tool notice comes first, then the rectangle's clearing is heard as "none".
            EXPECT_EQ(heard, (QStringList{rawValue(c.to), QStringLiteral("none")}));
        }
    }
}

TEST(ToolState, EveryAssignmentNotifiesTheStateWideStream)
{
    ToolState state;
    QObject context;
    int changes = 0;
    Subscription s = state.changes.subscribe(&context, [&] { ++changes; });
    // Each value here equals its default, so the count of 4 shows that every assignment notifies,
    // even one that does not change the value.
    state.strokeWidth.set(3.0);
    state.fontSize.set(24.0);
    state.cropAspect.set(CropAspect::freeform);
    state.strokeColor.set(SystemColors::red());
    test::spin();
    EXPECT_EQ(changes, 4);
}
