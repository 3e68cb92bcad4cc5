/*
 * Pins down edge cases of the kit's basic types: rectangles whose right and bottom edges count as
 * inside, lists given bad indexes, colour blending at both ends of its range, and strings made
 * from null. The tests share no state.
 */
#include <gtest/gtest.h>

#include "GraphicsDefs.h"
#include "List.h"
#include "Rect.h"
#include "String.h"

TEST(Support, RectEdgesAreInclusive) {
    BRect r(0, 0, 9, 9);
    EXPECT_TRUE(r.Contains(BPoint(9, 9)));
    EXPECT_FALSE(r.Contains(BPoint(9.5f, 0)));
    EXPECT_EQ((r & BRect(5, 5, 20, 20)), BRect(5, 5, 9, 9));
    // The overlap would run from left 10 to right 9, which makes it invalid rather than one pixel
    // wide.
    EXPECT_FALSE((r & BRect(10, 0, 20, 9)).IsValid());
}

TEST(Support, ListKeepsOrderAndRejectsBadIndexes) {
    int a, b, c;
    BList list;
    list.AddItem(&a);
    list.AddItem(&c);
    EXPECT_TRUE(list.AddItem(&b, 1));
    EXPECT_FALSE(list.AddItem(&b, 5));
    EXPECT_EQ(list.ItemAt(1), &b);
    // The insertion at 1 made the order a, b, c; the swap makes it c, b, a.
    EXPECT_TRUE(list.SwapItems(0, 2));
    EXPECT_EQ(list.FirstItem(), &c);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    EXPECT_EQ(list.RemoveItem(7), nullptr);
}

TEST(Support, BlendColorAmountZeroGivesTheSecondColour) {
    rgb_color pixel = {10, 20, 30, 128};
    EXPECT_EQ(blend_color(pixel, B_TRANSPARENT_32_BIT, 0), B_TRANSPARENT_32_BIT);
    EXPECT_EQ(blend_color(pixel, B_TRANSPARENT_32_BIT, 255), pixel);
}

TEST(Support, StringTakesNullAsEmpty) {
    BString s(nullptr);
    EXPECT_EQ(s.Length(), 0);
    s << "icon_" << int32(12);
    EXPECT_STREQ(s.String(), "icon_12");
    EXPECT_EQ(s.FindLast('_'), 4);
}
