#include "runtime/SurfaceBudget.h"

#include "runtime/Renderer.h"
#include "runtime/Stage.h"
#include "runtime/TextField.h"

#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Twelve glowing labels (a text surface and a glow surface each), in two pages of six.
class SurfaceBudgetTest : public ::testing::Test {
protected:
    SurfaceBudgetTest()
    {
        for (int page = 0; page < 2; ++page) {
            pages[page] = &stage.emplace<Container>();
            for (int i = 0; i < 6; ++i) {
                auto& label = pages[page]->emplace<TextField>();
                label.setWidth(180);
                label.setHeight(40);
                label.setPosition(10, 10 + i * 45);
                label.setText("page " + std::to_string(page) + " row " + std::to_string(i));
                label.setFilters({GlowFilter {0xFFFFFF, 1, 4, 4, 2}});
            }
        }
        pages[1]->setVisible(false);
    }
    ~SurfaceBudgetTest() override { SurfaceBudget::setLimit(SurfaceBudget::DEFAULT_LIMIT); }
    std::vector<std::uint32_t> pixels() const
    {
        std::vector<std::uint32_t> out;
        for (int y = 0; y < renderer.pixelHeight(); y += 3)
            for (int x = 0; x < renderer.pixelWidth(); x += 3)
                out.push_back(renderer.frame().pixel(x, y));
        return out;
    }
    Stage stage;
    Container* pages[2] {};
    Renderer renderer {2, Rect {0, 0, 200, 300}};
};

TEST_F(SurfaceBudgetTest, PagesNotDrawnLatelyAreFreedAndComeBackTheSame)
{
    std::size_t const before = SurfaceBudget::usedBytes();
    renderer.render(stage);
    std::size_t const onePage = SurfaceBudget::usedBytes() - before;
    ASSERT_GT(onePage, 0u);
    auto const firstPage = pixels();
    // Room for little more than one page: showing the other frees the first's surfaces.
    SurfaceBudget::setLimit(before + onePage + onePage / 4);
    pages[0]->setVisible(false);
    pages[1]->setVisible(true);
    renderer.render(stage);
    renderer.render(stage); // a frame later the first page's surfaces are the oldest
    EXPECT_LE(SurfaceBudget::usedBytes(), SurfaceBudget::limit());
    EXPECT_GT(SurfaceBudget::usedBytes(), before + onePage / 2) << "the page on show keeps its surfaces";
    // Back to the first page: its text and glows are made again, pixel for pixel the same.
    std::uint64_t const blurs = renderer.blurCount();
    pages[1]->setVisible(false);
    pages[0]->setVisible(true);
    renderer.render(stage);
    EXPECT_GT(renderer.blurCount(), blurs);
    EXPECT_EQ(pixels(), firstPage);
}

TEST_F(SurfaceBudgetTest, SurfacesOfTheFrameBeingDrawnStayEvenOverTheLimit)
{
    SurfaceBudget::setLimit(0);
    pages[1]->setVisible(true);
    renderer.render(stage);
    std::size_t const count = SurfaceBudget::surfaceCount();
    EXPECT_GT(SurfaceBudget::usedBytes(), 0u);
    std::uint64_t const blurs = renderer.blurCount();
    // Moving everything draws the same surfaces again: kept from the frame before, not remade...
    pages[0]->setX(5);
    pages[1]->setX(5);
    renderer.render(stage);
    EXPECT_EQ(SurfaceBudget::surfaceCount(), count);
    EXPECT_EQ(renderer.blurCount(), blurs);
    // ...and freed once nothing draws them.
    stage.setVisible(false);
    renderer.render(stage);
    renderer.render(stage);
    EXPECT_EQ(SurfaceBudget::usedBytes(), 0u);
}

// A frame that draws again only around one label leaves the others on show: their surfaces are
// in use, even though that frame did not paint them.
TEST_F(SurfaceBudgetTest, SurfacesOnShowStayWhenOnlyOthersAreDrawnAgain)
{
    SurfaceBudget::setLimit(0);
    renderer.render(stage);
    static_cast<TextField&>(*pages[0]->children()[0]).setText("changed");
    renderer.render(stage);
    EXPECT_FALSE(renderer.lastRenderWasFull());
    renderer.render(stage);
    std::uint64_t const blurs = renderer.blurCount();
    pages[0]->setX(5); // every label drawn again, moved: their glows are reused
    renderer.render(stage);
    EXPECT_EQ(renderer.blurCount(), blurs);
}

// A headless loop ends a frame on each tick so that caches made without a frame shown shrink to the
// budget, but a tick after which a renderer drew counts as that renderer's frame: ending another
// one there would free the surfaces on show before the next frame could mark them in use.
TEST_F(SurfaceBudgetTest, TicksWithoutAFrameEndOneAndTicksWithOneDoNot)
{
    SurfaceBudget::setLimit(0);
    std::uint64_t seen = 0;
    renderer.render(stage);
    std::uint64_t const blurs = renderer.blurCount();
    for (int tick = 0; tick < 3; ++tick) {
        SurfaceBudget::endFrameUnlessEnded(seen);
        pages[0]->setX(tick + 1.0); // every surface drawn again, moved: none remade
        renderer.render(stage);
    }
    EXPECT_EQ(renderer.blurCount(), blurs) << "a tick with a frame must not end another";
    EXPECT_GT(SurfaceBudget::usedBytes(), 0u);
    // No more frames: the first tick still sees the renderer's, the next one ends a frame.
    SurfaceBudget::endFrameUnlessEnded(seen);
    EXPECT_GT(SurfaceBudget::usedBytes(), 0u);
    SurfaceBudget::endFrameUnlessEnded(seen);
    EXPECT_EQ(SurfaceBudget::usedBytes(), 0u);
}

// Two headless loops in one process tick together: one frame ends per tick, not one each.
TEST_F(SurfaceBudgetTest, TwoLoopsTickingTogetherEndOneFramePerTick)
{
    SurfaceBudget::setLimit(0);
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    renderer.render(stage);
    std::uint64_t const blurs = renderer.blurCount();
    for (int tick = 0; tick < 3; ++tick) {
        SurfaceBudget::endFrameUnlessEnded(first);
        SurfaceBudget::endFrameUnlessEnded(second);
        pages[0]->setX(tick + 1.0);
        renderer.render(stage);
    }
    EXPECT_EQ(renderer.blurCount(), blurs);
}

} // namespace
} // namespace vexlo
