// Drawing a player into placeholders: the picture by id with its fallback, sized to the slot,
// redrawn in place; the crown with its count; the crown count from past ranks and crowns.

#include "progression/ProfileIcons.h"

#include "ShellTestSupport.h"
#include "runtime/Shape.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::ShellGame;

// A slot of the given size, as the screens draw them: a transparent placeholder.
Container& addSlot(App& app, double size)
{
    auto slot = std::make_unique<Container>();
    auto placeholder = std::make_unique<Shape>();
    placeholder->setFill(0xFFFFFF, 0);
    placeholder->drawRect(0, 0, size, size);
    slot->addChild(std::move(placeholder));
    return app.stage.add(std::move(slot));
}

TEST(ProfileIconsTest, AnAvatarIsDrawnByIdScaledToTheSlotWithTheDefaultForAnUnknownId)
{
    ShellGame game;
    App& app = *game.app;
    ASSERT_TRUE(app.library.hasSymbol("Chara0"));
    ASSERT_TRUE(app.library.hasSymbol("CharaCPU"));
    Container& slot = addSlot(app, 80);
    struct Case {
        char const* id;
        char const* symbol;
    };
    Case const cases[] = {{"0", "Chara0"}, {"CPU", "CharaCPU"}, {"999", "Chara0"}, {"", "Chara0"}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.id);
        app.profileIcons.showProfileIcon(slot, c.id);
        ASSERT_EQ(slot.numChildren(), 2) << "one picture, replaced on every drawing";
        DisplayObject& icon = slot.childAt(1);
        EXPECT_NEAR(icon.width(), 80, 0.01);
        auto const expected = app.library.create(c.symbol);
        EXPECT_NEAR(icon.height() / icon.width(), expected->height() / expected->width(), 1e-6);
        EXPECT_EQ(slot.width(), 80) << "the slot keeps its size";
    }
}

TEST(ProfileIconsTest, TheCrownShowsItsCountOnlyAboveZero)
{
    ShellGame game;
    App& app = *game.app;
    Container& slot = addSlot(app, 48);
    app.profileIcons.showCrownIcon(slot, 3);
    auto const* count = displayCast<TextField>(slot.child("tf_crowns"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "3");
    EXPECT_TRUE(count->visible());
    EXPECT_EQ(slot.numChildren(), 3);
    app.profileIcons.showCrownIcon(slot, 0);
    EXPECT_FALSE(count->visible());
    EXPECT_EQ(slot.numChildren(), 2) << "the crown is gone, its hidden count stays for the next one";
}

TEST(ProfileIconsTest, CrownsCountPastSeasonsWithATopRankOrACrownPerMode)
{
    ShellGame game;
    App& app = *game.app;
    PlayerData& data = app.data;
    NumberRecord ranks3;
    ranks3.set("wins_item", 12);
    ranks3.set("rating_item", 201);
    data._pastSeasonRanks.set("season3", ranks3);
    NumberRecord ranks14;
    ranks14.set("rating", 201);
    data._pastSeasonRanks.set("season14", ranks14);
    NumberRecord ranks15; // the current season never counts
    ranks15.set("rating_item", 1);
    data._pastSeasonRanks.set("season15", ranks15);
    data._numCrowns.find("itemMode")->set("season9", 1);
    data._numCrowns.find("itemMode")->set("season3", 1); // the same season counts once
    data._numCrowns.find("fourMode")->set("season8", 0);

    EXPECT_EQ(app.profileIcons.getNumCrowns(RuleMode::Item), 2);
    EXPECT_EQ(app.profileIcons.getNumCrowns(RuleMode::Normal), 0);
    EXPECT_EQ(app.profileIcons.getNumCrowns(RuleMode::Four), 0);
    EXPECT_EQ(app.profileIcons.getPastSeasonRank(RuleMode::Item, 3), 12);
    EXPECT_EQ(app.profileIcons.getPastSeasonRank(RuleMode::Normal, 14), 201);
    EXPECT_EQ(app.profileIcons.getPastSeasonRank(RuleMode::Item, 15), 201);
    EXPECT_EQ(app.profileIcons.getPastSeasonRank(RuleMode::Item, 0), 201);
}

} // namespace
} // namespace vexlo
