// Drawing a player beside placeholders: the picture by id with the default for ids no catalogue
// holds, one view of each kind per parent, the frame laid out from its raster's offset, the
// wallpaper behind the cards, the crown and its count above the avatar, every picture built once
// per run and kept when its views go; the crown count from past ranks and crowns.

#include "progression/ProfileIcons.h"

#include "ShellTestSupport.h"
#include "app/LocalStore.h"
#include "app/Screens.h"
#include "match/MatchScreen.h"
#include "progression/HomeScreen.h"
#include "runtime/Bitmap.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::ShellGame;

// A panel as the screens lay one out: a frame box, an avatar box inside it and a card area.
struct Panel {
    // The pointers own nothing. The stage owns the parent container and the container owns the
    // boxes, so a Panel is good only while its game lives.
    Container* parent;
    Shape* frameBox;
    Shape* avatarBox;
    Shape* cards;
};

// The rectangle is drawn from the local origin and the shape then moved, so (x, y) is the box's
// top left corner in the parent. The parent takes ownership; the returned reference stays good as
// long as the box remains its child.
Shape& addBox(Container& parent, std::string const& name, double x, double y, double w, double h)
{
    auto box = std::make_unique<Shape>();
    box->setFill(0xFFFFFF, 0);
    box->drawRect(0, 0, w, h);
    box->setPosition(x, y);
    box->setName(name);
    return parent.add(std::move(box));
}

// The order of adding is the stacking order: the card area lies lowest, then the frame box, the
// avatar box and the nickname. The avatar box sits 6 units inside the frame box on every side: 8 +
// 6 = 14, 4 + 6 = 10, 104 - 12 = 92. The tests repeat these numbers in their expectations, so a
// change here has to be carried over to them.
Panel addPanel(App& app)
{
    Container& parent = app.stage.add(std::make_unique<Container>());
    Shape& cards = addBox(parent, "mc_playerBG", 4, 0, 312, 204);
    Shape& frame = addBox(parent, "mc_framePreview", 8, 4, 104, 104);
    Shape& avatar = addBox(parent, "mc_profile", 14, 10, 92, 92);
    addBox(parent, "tf_nickname", 116, 8, 194, 36);
    // The values follow the field order of Panel, not the order the boxes were made in. Three of
    // them have the same type, so the compiler would not notice a swap.
    return {&parent, &frame, &avatar, &cards};
}

// Looks at direct children only. Counting shows a view left behind by an earlier drawing, which a
// lookup by name could not tell from the current one.
int countNamed(Container const& parent, std::string const& name)
{
    int count = 0;
    for (auto const& child : parent.children())
        count += child->name() == name;
    return count;
}

// Gives null where the parent has no child of that name, so a test has to expect the view before
// it reads from it.
Bitmap* view(Container const& parent, char const* name)
{
    return displayCast<Bitmap>(parent.child(name));
}

// One panel serves every case in turn, so each drawing also has to take down the avatar of the
// case before.
TEST(ProfileIconsTest, AnAvatarIsDrawnOverItsPlaceholderWithTheDefaultForIdsNoCatalogueHolds)
{
    ShellGame game;
    App& app = *game.app;
    Panel panel = addPanel(app);
    struct Case {
        char const* id;
        char const* drawn;
    };
    // Ids are matched as exact text: 27 is the last number here with its own picture and 28
    // already falls back, "cpu" differs from "CPU" by case, and "07" is not read as a number. A
    // text shaped like a path gets the default as well.
    Case const cases[] = {{"0", "0"}, {"CPU", "CPU"}, {"27", "27"}, {"99", "0"}, {"", "0"}, {"28", "0"}, {"cpu", "0"},
        {"07", "0"}, {"../0", "0"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        app.profileIcons.showProfileIcon(*panel.avatarBox, c.id);
        ASSERT_EQ(countNamed(*panel.parent, ProfileIcons::CHARA_VIEW), 1) << "one avatar, replaced on every drawing";
        Bitmap const* avatar = view(*panel.parent, ProfileIcons::CHARA_VIEW);
        ASSERT_NE(avatar, nullptr);
        // Compares the picture object itself, not its pixels: the view has to show the very data
        // that ProfileIcons hands out for the id.
        EXPECT_EQ(avatar->bitmapData(), app.profileIcons.charaPicture(c.drawn).data);
        EXPECT_DOUBLE_EQ(avatar->x(), 14);
        EXPECT_DOUBLE_EQ(avatar->y(), 10);
        EXPECT_NEAR(avatar->width(), 92, 1e-9);
        EXPECT_NEAR(avatar->height(), 92, 1e-9);
        EXPECT_FALSE(avatar->mouseEnabled()) << "a tap reaches the placeholder below";
    }
    // Without this the CPU case above would also pass if "CPU" fell back to the default, since
    // both sides of that comparison would then be the same picture.
    EXPECT_NE(app.profileIcons.charaPicture("CPU").data, app.profileIcons.charaPicture("0").data);
    EXPECT_TRUE(panel.avatarBox->visible());
}

// Follows pictureBuilds() through repeated drawing on two panels, then through the removal of the
// views, to show that the pictures belong to ProfileIcons and not to the bitmaps that display
// them.
TEST(ProfileIconsTest, EachPictureIsBuiltOncePerRunAndOutlivesItsViews)
{
    ShellGame game;
    App& app = *game.app;
    Panel first = addPanel(app);
    Panel second = addPanel(app);
    // Only the difference counts, as the launch may have built pictures of its own. The ids drawn
    // below must not have been drawn before this point, or the sum of four would come out short.
    std::size_t const before = app.profileIcons.pictureBuilds();
    app.profileIcons.showProfileIcon(*first.avatarBox, "25");
    app.profileIcons.showAvatarFrame(*first.frameBox, "20");
    app.profileIcons.showWallpaper(*first.cards, "7");
    app.profileIcons.showCrownIcon(*first.avatarBox, 3, "20");
    // One build each for the avatar, the frame, the wallpaper and the crown. The crown's count is
    // a text field and adds none.
    EXPECT_EQ(app.profileIcons.pictureBuilds(), before + 4);
    // The same pictures elsewhere, again and again, cost nothing more.
    for (int i = 0; i < 3; ++i) {
        app.profileIcons.showProfileIcon(*second.avatarBox, "25");
        app.profileIcons.showAvatarFrame(*second.frameBox, "20");
        app.profileIcons.showWallpaper(*second.cards, "7");
        // A count of 1 instead of 3 still uses the same crown picture.
        app.profileIcons.showCrownIcon(*second.avatarBox, 1, "20");
    }
    EXPECT_EQ(app.profileIcons.pictureBuilds(), before + 4);
    auto const shared = view(*first.parent, ProfileIcons::CHARA_VIEW)->bitmapData();
    EXPECT_EQ(view(*second.parent, ProfileIcons::CHARA_VIEW)->bitmapData(), shared);

    // Taking the views down (a new picture, no crown, no wallpaper) leaves the pixels usable.
    app.profileIcons.showProfileIcon(*first.avatarBox, "3");
    // Avatar 3 is built for the first panel and reused here, so the two drawings add one build.
    // From this line on no view shows avatar 25, which makes the checks below a test of the kept
    // picture.
    app.profileIcons.showProfileIcon(*second.avatarBox, "3");
    app.profileIcons.removeCrownIcon(*first.avatarBox);
    // Wallpaper "0" stands for none: it takes the view down and builds nothing.
    app.profileIcons.showWallpaper(*first.cards, "0");
    EXPECT_GT(shared->width(), 0);
    EXPECT_EQ(app.profileIcons.charaPicture("25").data, shared);
    app.profileIcons.showProfileIcon(*second.avatarBox, "25");
    EXPECT_EQ(view(*second.parent, ProfileIcons::CHARA_VIEW)->bitmapData(), shared);
    EXPECT_EQ(app.profileIcons.pictureBuilds(), before + 5) << "only avatar 3 was new";
}

TEST(ProfileIconsTest, TheFrameIsPlacedFromItsRasterOffsetAndHidesItsPlaceholder)
{
    ShellGame game;
    App& app = *game.app;
    Panel panel = addPanel(app);
    // The repeated "29" checks that drawing the same frame again still leaves one view, and "x"
    // that an unknown id replaces a rare frame with the default.
    for (char const* id : {"0", "29", "29", "x"}) {
        SCOPED_TRACE(id);
        app.profileIcons.showAvatarFrame(*panel.frameBox, id);
        ASSERT_EQ(countNamed(*panel.parent, ProfileIcons::FRAME_VIEW), 1);
        std::string const drawn = std::string(id) == "x" ? "0" : id;
        ProfileIcons::Picture const& picture = app.profileIcons.framePicture(drawn);
        Bitmap const* frame = view(*panel.parent, ProfileIcons::FRAME_VIEW);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->bitmapData(), picture.data);
        // The picture's gaps are in units of which 120 span the frame box, so k turns them into
        // panel units (104 / 120, about 0.867). The raster holds pixelsPerUnit pixels for each
        // such unit, hence the division in the scale. A gap of -6 would put the frame at 8 - 5.2 =
        // 2.8, left of its box.
        double const k = 104.0 / 120;
        EXPECT_NEAR(frame->scaleX(), k / picture.pixelsPerUnit, 1e-12);
        EXPECT_NEAR(frame->x(), 8 + picture.gapX * k, 1e-9);
        EXPECT_NEAR(frame->y(), 4 + picture.gapY * k, 1e-9);
        EXPECT_FALSE(panel.frameBox->visible());
    }
    // A rare frame reaches past its box (its glow and ornaments): the offset is negative.
    EXPECT_LT(app.profileIcons.framePicture("29").gapY, 0);
    // At 1.5 detail, a frame drawn in the home's 180-point box is still sharp at scale 2.
    EXPECT_DOUBLE_EQ(app.profileIcons.framePicture("0").pixelsPerUnit, app._appScale * ProfileIcons::PORTRAIT_DETAIL);
}

TEST(ProfileIconsTest, AWallpaperLiesRightAboveTheCardAreaAndTheDefaultOrAnUnknownIdDrawsNone)
{
    ShellGame game;
    App& app = *game.app;
    Panel panel = addPanel(app);
    struct Case {
        char const* id;
        bool drawn;
    };
    // Drawn and undrawn ids alternate, so "0" and "19" each have a wallpaper to remove, and "1"
    // has one to replace. "CPU" is a valid avatar id but no wallpaper.
    Case const cases[]
        = {{"18", true}, {"1", true}, {"0", false}, {"5", true}, {"19", false}, {"", false}, {"CPU", false}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.id);
        app.profileIcons.showWallpaper(*panel.cards, c.id);
        EXPECT_EQ(countNamed(*panel.parent, ProfileIcons::WALLPAPER_VIEW), c.drawn ? 1 : 0);
        if (!c.drawn)
            continue;
        Bitmap const* wallpaper = view(*panel.parent, ProfileIcons::WALLPAPER_VIEW);
        // Exactly one above the card area keeps the wallpaper under the frame, the avatar and the
        // nickname, which were added later.
        EXPECT_EQ(panel.parent->childIndex(*wallpaper), panel.parent->childIndex(*panel.cards) + 1);
        // The wallpaper overhangs the card area by 4 units left and right and by 2 above and
        // below: 4 - 4 = 0, 0 - 2 = -2, 312 + 8 = 320, 204 + 4 = 208.
        EXPECT_DOUBLE_EQ(wallpaper->x(), 0);
        EXPECT_DOUBLE_EQ(wallpaper->y(), -2);
        EXPECT_NEAR(wallpaper->width(), 320, 1e-9);
        EXPECT_NEAR(wallpaper->height(), 208, 1e-9);
        EXPECT_EQ(wallpaper->bitmapData(), app.profileIcons.wallpaperPicture(c.id).data);
    }
}

// The crown's bottom right corner starts at that of the avatar box and is pushed outwards by the
// same offset in x and y: 2 for the default frame, 12 for frames 5 and 21.
TEST(ProfileIconsTest, TheCrownSitsAtTheAvatarsCornerWithItsCountFromTwoAndStaysAboveTheAvatar)
{
    ShellGame game;
    App& app = *game.app;
    Panel panel = addPanel(app);
    Container& parent = *panel.parent;
    struct Case {
        int count;
        char const* frame;
        bool crown;
        char const* label;
        double offset;
    };
    // The frame is that of the player whose avatar the crown sits on; the local player's frame
    // is always the other kind, so an offset taken from it shows. An id no catalogue holds draws
    // the default frame.
    Case const cases[] = {{12, "0", true, "12", 2}, {1, "0", true, nullptr, 2}, {0, "0", false, nullptr, 0},
        {2, "5", true, "2", 12}, {1, "21", true, nullptr, 12}, {0, "21", false, nullptr, 0}, {3, "99", true, "3", 2},
        {1, "", true, nullptr, 2}};
    for (Case const& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " on frame " + c.frame);
        app.data._currentFrame = std::string_view(c.frame) == "5" || std::string_view(c.frame) == "21" ? "0" : "5";
        app.profileIcons.showCrownIcon(*panel.avatarBox, c.count, c.frame);
        EXPECT_EQ(countNamed(parent, ProfileIcons::CROWN_VIEW), c.crown ? 1 : 0);
        EXPECT_EQ(countNamed(parent, ProfileIcons::CROWN_COUNT), c.label ? 1 : 0);
        if (!c.crown)
            continue;
        Bitmap const* crown = view(parent, ProfileIcons::CROWN_VIEW);
        EXPECT_NEAR(crown->width(), 36, 1e-9);
        EXPECT_NEAR(crown->height(), 28, 1e-9);
        // With offset 2 the crown is at x = 14 + 92 - 36 + 2 = 72 and y = 10 + 92 - 28 + 2 = 76;
        // with offset 12 it is at 82 and 86.
        EXPECT_NEAR(crown->x(), 14 + 92 - 36 + c.offset, 1e-9);
        EXPECT_NEAR(crown->y(), 10 + 92 - 28 + c.offset, 1e-9);
        if (c.label) {
            auto const* label = displayCast<TextField>(parent.child(ProfileIcons::CROWN_COUNT));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), c.label);
            EXPECT_NEAR(label->boxWidth(), 36, 1e-9);
            // 14 is half the crown's height of 28. The label's box is as wide as the crown, so
            // only the vertical centre needs working out.
            EXPECT_NEAR(label->y() + label->boxHeight() / 2, crown->y() + 14, 1e-9) << "centred on the crown";
            EXPECT_FALSE(label->mouseEnabled());
            EXPECT_GT(parent.childIndex(*label), parent.childIndex(*crown));
        }
    }

    // Redrawing the avatar (a pick on the profile screen) keeps crown and count on top of it.
    app.profileIcons.showCrownIcon(*panel.avatarBox, 4, "0");
    app.profileIcons.showProfileIcon(*panel.avatarBox, "9");
    int const avatar = parent.childIndex(*parent.child(ProfileIcons::CHARA_VIEW));
    int const crown = parent.childIndex(*parent.child(ProfileIcons::CROWN_VIEW));
    int const count = parent.childIndex(*parent.child(ProfileIcons::CROWN_COUNT));
    EXPECT_GT(crown, avatar);
    EXPECT_GT(count, crown);
}

// What another player, an old version or a damaged save hands us draws the defaults.
TEST(ProfileIconsTest, HomeAndMatchScreenDrawTheDefaultsForSavedIdsNoCatalogueHolds)
{
    // The ids are written to the store before the launch, so they come in the way any saved value
    // does. Each is unusable in its own way: a number too high, a negative one and a word.
    ShellGame game({.seed = [](LocalStore& store) {
        store.write("_playCount", 3);
        store.write("_currentChara", "9999");
        store.write("_currentFrame", "-1");
        store.write("_currentWallpaper", "wallpaper5");
    }});
    game.reachHome();
    App& app = *game.app;
    Container& home = app.screens.home();
    ASSERT_NE(view(home, ProfileIcons::CHARA_VIEW), nullptr);
    EXPECT_EQ(view(home, ProfileIcons::CHARA_VIEW)->bitmapData(), app.profileIcons.charaPicture("0").data);
    EXPECT_EQ(view(home, ProfileIcons::FRAME_VIEW)->bitmapData(), app.profileIcons.framePicture("0").data);
    EXPECT_FALSE(home.require("mc_framePreview").visible());

    // The match screen draws its own views from the same saved ids, so the fallback is checked
    // there a second time. The second panel is the computer's, which has an avatar id of its own.
    game.run("tap mc_home.mc_normalMode.btn_singlePlay\nwait 1\ntap mc_singlePlay.btn_3\nwait 1.5");
    Container& player1 = app.screens.game().requireAs<Container>("mc_player1");
    Container& player2 = app.screens.game().requireAs<Container>("mc_player2");
    EXPECT_EQ(view(player1, ProfileIcons::CHARA_VIEW)->bitmapData(), app.profileIcons.charaPicture("0").data);
    EXPECT_EQ(player1.child(ProfileIcons::WALLPAPER_VIEW), nullptr) << "an unknown wallpaper is none";
    EXPECT_EQ(view(player2, ProfileIcons::CHARA_VIEW)->bitmapData(), app.profileIcons.charaPicture("CPU").data);
}

// The home's avatar placeholder opens the profile: the pictures drawn over it let the tap through.
TEST(ProfileIconsTest, ATapOnTheHomesAvatarReachesItsPlaceholder)
{
    ShellGame game({.seed = [](LocalStore& store) { store.write("_playCount", 3); }});
    game.reachHome();
    App& app = *game.app;
    Container& home = app.screens.home();
    // Two seasons make a count of 2, enough for the count label too. They are set after the home
    // was first shown, so showHome has to run again to draw from them.
    app.data._numCrowns.find("normalMode")->set("season9", 1);
    app.data._numCrowns.find("normalMode")->set("season10", 1);
    app.home.showHome();
    game.advance(1); // the cover is gone
    DisplayObject& placeholder = home.require("mc_profile");
    // As the profile's opener attaches it.
    app.displayUtils.addMouseListener(placeholder, EventType::Tap, [](Event&) {});
    // The points are in the placeholder's own coordinates and spread over it, so that different
    // pictures may lie above each of them.
    for (Point local : {Point {80, 80}, Point {20, 140}, Point {140, 20}}) {
        Point const onStage = placeholder.localToGlobal(local);
        DisplayObject* target = app.stage.hitTarget(onStage);
        ASSERT_NE(target, nullptr);
        bool inside = false;
        // The hit may be the placeholder or something inside it; either way its listener is found
        // on the way up through the parents.
        for (DisplayObject* o = target; o; o = o->parent())
            inside = inside || o == &placeholder;
        // Put together from the hit object up to the root, each name in front, so that a failure
        // reads from the root down to the object that took the tap.
        std::string path;
        for (DisplayObject* o = target; o; o = o->parent())
            path = o->name() + "/" + path;
        EXPECT_TRUE(inside) << "the tap at (" << local.x << ", " << local.y << ") went to " << path;
    }
}

// The match screen shows the player's own choices, the crown included.
TEST(ProfileIconsTest, TheMatchScreenShowsThePlayersAvatarFrameWallpaperAndCrown)
{
    ShellGame game({.seed = [](LocalStore& store) {
        store.write("_playCount", 3);
        store.write("_currentChara", "26");
        store.write("_currentFrame", "21");
        store.write("_currentWallpaper", "15");
    }});
    game.reachHome();
    App& app = *game.app;
    // Set in the live data after the launch and before the match opens, as the panel is drawn when
    // the match screen appears. Two seasons give the "2" expected below.
    app.data._numCrowns.find("normalMode")->set("season9", 1);
    app.data._numCrowns.find("normalMode")->set("season10", 1);
    game.run("tap mc_home.mc_normalMode.btn_singlePlay\nwait 1\ntap mc_singlePlay.btn_3\nwait 1.5");
    Container& player1 = app.screens.game().requireAs<Container>("mc_player1");
    EXPECT_EQ(view(player1, ProfileIcons::CHARA_VIEW)->bitmapData(), app.profileIcons.charaPicture("26").data);
    EXPECT_EQ(view(player1, ProfileIcons::FRAME_VIEW)->bitmapData(), app.profileIcons.framePicture("21").data);
    EXPECT_EQ(view(player1, ProfileIcons::WALLPAPER_VIEW)->bitmapData(), app.profileIcons.wallpaperPicture("15").data);
    auto const* count = displayCast<TextField>(player1.child(ProfileIcons::CROWN_COUNT));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->text(), "2");
    Container& player2 = app.screens.game().requireAs<Container>("mc_player2");
    EXPECT_EQ(player2.child(ProfileIcons::CROWN_VIEW), nullptr) << "the computer has no crown";
}

// Each panel's crown sits as its own player's frame asks, whatever the other player wears.
TEST(ProfileIconsTest, EachPlayersCrownFollowsThatPlayersFrameOnTheMatchScreen)
{
    ShellGame game({.seed = [](LocalStore& store) {
        store.write("_playCount", 3);
        store.write("_currentFrame", "21");
    }});
    game.reachHome();
    App& app = *game.app;
    app.data._numCrowns.find("normalMode")->set("season9", 1);
    game.run("tap mc_home.mc_normalMode.btn_singlePlay\nwait 1\ntap mc_singlePlay.btn_3\nwait 1.5");
    Container& player1 = app.screens.game().requireAs<Container>("mc_player1");
    Container& player2 = app.screens.game().requireAs<Container>("mc_player2");
    // Undoes the placement and leaves only the offset: the crown's x less the place where its
    // right edge would meet the avatar's.
    auto corner = [](Container& panel) {
        DisplayObject const& avatar = panel.require("mc_profile");
        DisplayObject const& crown = panel.require(ProfileIcons::CROWN_VIEW);
        return crown.x() - (avatar.x() + avatar.width() - ProfileIcons::CROWN_WIDTH);
    };
    EXPECT_NEAR(corner(player1), 12, 1e-9) << "the local player's frame 21";
    struct Case {
        char const* opponentFrame;
        double offset;
    };
    // 12 on the left against 2 on the right shows that neither panel borrows the other's frame.
    // The unknown id gives the offset of the default frame that is drawn for it.
    for (Case const c : {Case {"0", 2}, Case {"7", 12}, Case {"unknown", 2}}) {
        SCOPED_TRACE(c.opponentFrame);
        // The computer's panel has no crown to measure, so another opponent is shown in it first.
        // The first panel is measured again each time, since filling the second must not move its
        // crown.
        app.matchScreen.showOpponentPanel("Rival", "3", c.opponentFrame, "0", 2, "");
        EXPECT_NEAR(corner(player2), c.offset, 1e-9);
        EXPECT_NEAR(corner(player1), 12, 1e-9);
    }
}

// A record's key names its mode: "rating" belongs to normal, the "_item" endings to item. Each
// season gives at most one crown per mode.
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

    // Season 3 gives one although it has both a rank and a crown entry, and season 9 gives one by
    // its crown entry. Season 15 gives none, so the sum is 2.
    EXPECT_EQ(app.profileIcons.getNumCrowns(RuleMode::Item), 2);
    EXPECT_EQ(app.profileIcons.getNumCrowns(RuleMode::Normal), 0);
    // An entry of 0 is no crown, even though its season is present in the record.
    EXPECT_EQ(app.profileIcons.getNumCrowns(RuleMode::Four), 0);
    // The better of the two ranks is returned: 12 by wins against 201 by rating.
    EXPECT_EQ(app.profileIcons.getPastSeasonRank(RuleMode::Item, 3), 12);
    EXPECT_EQ(app.profileIcons.getPastSeasonRank(RuleMode::Normal, 14), 201);
    // The rank of 1 stored for the current season is not returned. The answer is 201, the same as
    // for season 0, which has no record at all.
    EXPECT_EQ(app.profileIcons.getPastSeasonRank(RuleMode::Item, 15), 201);
    EXPECT_EQ(app.profileIcons.getPastSeasonRank(RuleMode::Item, 0), 201);
}

} // namespace
} // namespace vexlo
