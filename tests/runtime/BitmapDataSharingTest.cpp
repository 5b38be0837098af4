// Pictures with the same bytes share their pixel memory, and nothing done to one of them (writing,
// disposing) shows in another.

#include "runtime/BitmapData.h"

#include <memory>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

namespace vexlo {
namespace {

// A drawn picture as the renderer leaves it: pixels written, then offered for sharing.
std::shared_ptr<BitmapData> picture(int width, int height, std::uint32_t argb, int markX = -1)
{
    auto data = std::make_shared<BitmapData>(width, height);
    data->fill(argb);
    if (markX >= 0) {
        cairo_t* cr = cairo_create(data->surface());
        cairo_set_source_rgba(cr, 0, 0, 1, 1);
        cairo_rectangle(cr, markX, 0, 1, 1);
        cairo_fill(cr);
        cairo_destroy(cr);
        data->markDirty();
    }
    data->sharePixels();
    return data;
}

TEST(BitmapDataSharingTest, OnlyPicturesOfTheSameSizeAndBytesShare)
{
    auto const first = picture(6, 4, 0xFF20A040);
    struct Case {
        char const* what;
        std::shared_ptr<BitmapData> other;
        bool shares;
    };
    std::vector<Case> const cases {
        {"the same drawing", picture(6, 4, 0xFF20A040), true},
        {"one pixel different", picture(6, 4, 0xFF20A040, 5), false},
        {"another colour", picture(6, 4, 0xFF20A041), false},
        // The same number of bytes laid out in other rows.
        {"another shape", picture(4, 6, 0xFF20A040), false},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.other->surface() == first->surface(), c.shares) << c.what;
        EXPECT_NE(c.other->revision(), first->revision()) << c.what;
    }
    EXPECT_TRUE(first->sharesPixels());
}

TEST(BitmapDataSharingTest, WritingOrDisposingOneLeavesTheOtherAsItWas)
{
    auto const shown = picture(8, 8, 0xFF102030);
    auto const written = picture(8, 8, 0xFF102030);
    auto const disposed = picture(8, 8, 0xFF102030);
    ASSERT_EQ(written->surface(), shown->surface());
    ASSERT_EQ(disposed->surface(), shown->surface());
    std::uint64_t const revision = shown->revision();

    written->fill(0xFFFF0000);
    disposed->dispose();

    EXPECT_EQ(written->pixel(3, 3), 0xFFFF0000u);
    EXPECT_FALSE(written->sharesPixels());
    EXPECT_EQ(disposed->width(), 0);
    EXPECT_EQ(shown->width(), 8);
    EXPECT_EQ(shown->pixel(3, 3), 0xFF102030u);
    EXPECT_EQ(shown->revision(), revision);

    // Written through surface() after ownPixels(), as a drawing onto a picture would.
    auto const drawnOn = picture(8, 8, 0xFF102030);
    ASSERT_EQ(drawnOn->surface(), shown->surface());
    drawnOn->ownPixels();
    cairo_t* cr = cairo_create(drawnOn->surface());
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    drawnOn->markDirty();
    EXPECT_EQ(drawnOn->pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(drawnOn->pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(shown->pixel(0, 0), 0xFF102030u);
}

TEST(BitmapDataSharingTest, SharedMemoryGoesWithTheLastPictureThatShowsIt)
{
    std::size_t const before = BitmapData::sharedPixelBytes();
    auto one = picture(64, 64, 0xFF445566);
    auto two = picture(64, 64, 0xFF445566);
    std::size_t const bytes = 64 * 64 * 4;
    EXPECT_EQ(BitmapData::sharedPixelBytes(), before + bytes) << "counted once";
    one.reset();
    EXPECT_EQ(BitmapData::sharedPixelBytes(), before + bytes) << "still shown by the other";
    EXPECT_EQ(two->pixel(10, 10), 0xFF445566u);
    two.reset();
    EXPECT_EQ(BitmapData::sharedPixelBytes(), before);
    // A later picture of the same bytes starts afresh.
    auto const three = picture(64, 64, 0xFF445566);
    EXPECT_EQ(three->pixel(10, 10), 0xFF445566u);
    EXPECT_FALSE(three->sharesPixels());
}

} // namespace
} // namespace vexlo
