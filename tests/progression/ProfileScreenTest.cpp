// The profile screen over the home: the three tabs with their colours and badges, silhouettes of
// the items not owned, the "Rare" labels, the "NEW" marks seen once, picking with its counters
// and the selected look, the list's scroll bounds, closing; and the home's nickname field with
// its limit, its cleaning and the input method's composition.

#include "progression/ProfileScreen.h"

#include "ShellTestSupport.h"
#include "app/Covers.h"
#include "app/ItemOwnership.h"
#include "app/KeyboardInput.h"
#include "app/Screens.h"
#include "match/MatchFlow.h"
#include "progression/HelpScreen.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileIcons.h"
#include "runtime/BitmapData.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "ui/Scroll.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::ShellGame;
using testing::ShellOptions;

SaveList ids(std::initializer_list<char const*> list)
{
    SaveList out;
    for (char const* id : list)
        out.emplace_back(std::string(id));
    return out;
}

// A player who has played, owns a few items of each kind and has won some since last looking.
std::function<void(LocalStore&)> collector()
{
    return [](LocalStore& store) {
        store.write("_playCount", 3);
        store.write("_watchedItemModeHelp", true);
        store.write("_watchedFourModeHelp", true);
        store.write("_ownedCharas", ids({"0", "3", "24"}));
        store.write("_newOwnedCharas", ids({"24"}));
        store.write("_ownedFrames", ids({"0", "5", "19"}));
        store.write("_newOwnedFrames", ids({"5", "19"}));
        store.write("_ownedWallpapers", ids({"0", "2"}));
    };
}

class ProfileTest : public ::testing::Test {
protected:
    explicit ProfileTest(std::string lang = "ja")
        : game(ShellOptions {.lang = std::move(lang), .seed = collector(), .withSounds = true})
    {
        game.reachHome();
    }
    App& app() { return *game.app; }
    ProfileScreen& profile() { return app().profile; }
    Container& screen() { return app().screens.screen("mc_profile"); }
    Container& list(char const* name) { return screen().requireAs<Container>(name); }
    TextField& text(std::string const& path) { return screen().requireAs<TextField>(path); }
    ButtonOnScroll& item(ItemKind kind, char const* id)
    {
        ButtonOnScroll* button = profile().itemButton(kind, id);
        if (!button)
            throw std::runtime_error(std::string("no button for item ") + id);
        return *button;
    }
    bool glowing(DisplayObject const& object)
    {
        if (object.filters().size() != 1)
            return false;
        auto const* glow = std::get_if<GlowFilter>(&object.filters()[0]);
        return glow && glow->color == 0xFF3366 && glow->blurX == 12 && glow->blurY == 12 && glow->strength == 20;
    }
    bool pale(DisplayObject const& object)
    {
        ColorTransform const& tint = object.colorTransform();
        return tint.redMultiplier == 0.1 && tint.greenMultiplier == 0.1 && tint.blueMultiplier == 0.1
            && tint.redOffset == 100 && tint.greenOffset == 100 && tint.blueOffset == 100;
    }
    bool badge(char const* name) { return screen().require(name).visible(); }
    bool homeBadge() { return app().screens.home().require("mc_profileNotif").visible(); }
    std::uint32_t colour(char const* tab) { return text(tab).textFormat().color; }

    ShellGame game;
};

TEST_F(ProfileTest, OpensOnTheAvatarsWithSilhouettesRareLabelsTheSelectedItemAndNewMarks)
{
    ASSERT_TRUE(homeBadge());
    std::size_t const clicks = game.clicks();
    game.run("tap mc_home.mc_tapToChange\n");
    ASSERT_TRUE(profile().shown());
    EXPECT_EQ(game.clicks(), clicks + 1);
    EXPECT_FALSE(app().home.homeListenersAttached());
    EXPECT_EQ(profile().selectedTab(), ItemKind::Avatar);
    EXPECT_EQ(colour("tf_avatar"), 0xFF0000u);
    EXPECT_EQ(colour("tf_frame"), 0x999999u);
    EXPECT_EQ(colour("tf_wallpaper"), 0x999999u);
    EXPECT_TRUE(list("mc_avatarList").visible());
    EXPECT_FALSE(list("mc_frameList").visible());
    EXPECT_FALSE(list("mc_wallpaperList").visible());
    // The badges as they were before this tab's new items were seen.
    EXPECT_TRUE(badge("mc_avatarNotif"));
    EXPECT_TRUE(badge("mc_avatarFrameNotif"));
    EXPECT_FALSE(badge("mc_wallpaperNotif"));
    TextField const& avatarTab = text("tf_avatar");
    EXPECT_DOUBLE_EQ(screen().require("mc_avatarNotif").x(), avatarTab.x() + avatarTab.width() + 5);

    // Owned and current, owned, not owned; every catalogue item is a button in its list.
    ButtonOnScroll& current = item(ItemKind::Avatar, "0");
    EXPECT_TRUE(glowing(current));
    EXPECT_TRUE(current.colorTransform().isIdentity());
    EXPECT_FALSE(pale(item(ItemKind::Avatar, "3")));
    EXPECT_FALSE(glowing(item(ItemKind::Avatar, "3")));
    for (char const* notOwned : {"1", "2", "23", "25", "27"})
        EXPECT_TRUE(pale(item(ItemKind::Avatar, notOwned))) << notOwned;
    EXPECT_EQ(&list("mc_avatarList").require("mc_item27"), &item(ItemKind::Avatar, "27"));

    TextField const& selected = text("mc_avatarList.tf_selected");
    EXPECT_TRUE(selected.visible());
    EXPECT_EQ(selected.text(), "選択中");
    for (char const* rare : {"24", "25", "26", "27"}) {
        auto const* label = displayCast<TextField>(list("mc_avatarList").child(std::string("tf_rarity") + rare));
        ASSERT_NE(label, nullptr) << rare;
        EXPECT_EQ(label->text(), "レア");
        EXPECT_TRUE(label->visible());
    }
    EXPECT_EQ(list("mc_avatarList").child("tf_rarity23"), nullptr);
    EXPECT_FALSE(text("mc_avatarList.tf_rarity").visible()) << "the template stays hidden";

    TextField const& mark = text("mc_avatarList.tf_new24");
    EXPECT_EQ(mark.text(), "NEW");
    // White text: without the label's plate it would not show on the white list.
    EXPECT_TRUE(mark.background());
    EXPECT_EQ(mark.backgroundColor(), selected.backgroundColor());
    EXPECT_TRUE(text("mc_avatarList.tf_rarity24").background());
    EXPECT_EQ(list("mc_avatarList").child("tf_new3"), nullptr);
    EXPECT_EQ(game.saved("_newOwnedCharas"), "[]");
    EXPECT_TRUE(homeBadge()) << "the new frames are still unseen";
}

TEST_F(ProfileTest, TheSelectedAndNewLabelsSitWhereEachListPutsThem)
{
    // Where the layout put each item's picture box, before the pictures replaced the items.
    std::unique_ptr<Container> const layout = app().library.createScreen("mc_profile");
    auto box = [&](std::string const& list, char const* id) {
        Container const& item = layout->requireAs<Container>(list + ".mc_item" + id);
        return item.localMatrix().apply(item.require("mc_slot").boundsInParent());
    };
    game.run("tap mc_home.mc_profile\n");
    // Avatars: at the item's x, 110 below its top.
    TextField const& avatarMark = text("mc_avatarList.tf_new24");
    TextField const& avatarSelected = text("mc_avatarList.tf_selected");
    EXPECT_DOUBLE_EQ(avatarMark.x(), box("mc_avatarList", "24").x);
    EXPECT_DOUBLE_EQ(avatarMark.y(), box("mc_avatarList", "24").y + 110);
    EXPECT_DOUBLE_EQ(avatarSelected.x(), box("mc_avatarList", "0").x);
    EXPECT_DOUBLE_EQ(avatarSelected.y(), box("mc_avatarList", "0").y + 110);

    // Frames: centred on the item, the "Selected" label above every item and rarity label.
    game.run("tap mc_profile.tf_frame\n");
    Container& frames = list("mc_frameList");
    int const selectedAt = frames.childIndex(text("mc_frameList.tf_selected"));
    for (auto const& child : frames.children()) {
        if (!child->name().starts_with("tf_new") && child->name() != "tf_selected") {
            EXPECT_LT(frames.childIndex(*child), selectedAt) << child->name();
        }
    }
    for (char const* id : {"5", "19"}) {
        TextField const& mark = text(std::string("mc_frameList.tf_new") + id);
        Rect const frame = box("mc_frameList", id);
        EXPECT_DOUBLE_EQ(mark.x() + mark.width() / 2, frame.x + frame.width / 2) << id;
        EXPECT_DOUBLE_EQ(mark.y() + mark.height() / 2, frame.y + 60) << id;
    }

    // Wallpapers: 6 below the item.
    game.run("tap mc_profile.tf_wallpaper\n");
    TextField const& wallpaperSelected = text("mc_wallpaperList.tf_selected");
    EXPECT_DOUBLE_EQ(wallpaperSelected.x(), box("mc_wallpaperList", "0").x);
    EXPECT_DOUBLE_EQ(wallpaperSelected.y(), box("mc_wallpaperList", "0").bottom() + 6);
}

TEST_F(ProfileTest, NewMarksShowOnceAndTheBadgesGoOffAsTheTabsAreSeen)
{
    game.run("tap mc_home.mc_tapToChange\ntap mc_profile.tf_frame\n");
    EXPECT_NE(list("mc_frameList").child("tf_new5"), nullptr);
    EXPECT_NE(list("mc_frameList").child("tf_new19"), nullptr);
    EXPECT_EQ(game.saved("_newOwnedFrames"), "[]");
    EXPECT_FALSE(badge("mc_avatarNotif")) << "off at the first tab change after its tab was opened";
    EXPECT_TRUE(badge("mc_avatarFrameNotif"));
    EXPECT_FALSE(homeBadge()) << "every kind with new items has been opened";

    game.run("tap mc_profile.tf_avatar\n");
    EXPECT_FALSE(badge("mc_avatarFrameNotif"));
    EXPECT_EQ(list("mc_avatarList").child("tf_new24"), nullptr) << "gone the next time";

    game.run("tap mc_profile.btn_back\nwait 0.5\ntap mc_home.mc_tapToChange\ntap mc_profile.tf_frame\n");
    EXPECT_EQ(list("mc_frameList").child("tf_new5"), nullptr);
    EXPECT_EQ(list("mc_frameList").child("tf_new19"), nullptr);
    for (char const* notif : {"mc_avatarNotif", "mc_avatarFrameNotif", "mc_wallpaperNotif"})
        EXPECT_FALSE(badge(notif)) << notif;

    // An item won while the screen is closed is new once more.
    game.run("tap mc_profile.btn_back\nwait 0.5\n");
    ASSERT_EQ(addOwnedItem(app().data, ItemKind::Frame, "20", MarkNew::Yes), AddResult::Added);
    app().data.flush();
    app().home.showHome();
    game.run("wait 0.6\n");
    EXPECT_TRUE(homeBadge());
    game.run("tap mc_home.mc_tapToChange\n");
    EXPECT_TRUE(badge("mc_avatarFrameNotif"));
    game.run("tap mc_profile.tf_frame\n");
    EXPECT_NE(list("mc_frameList").child("tf_new20"), nullptr);
    EXPECT_FALSE(homeBadge());
}

TEST_F(ProfileTest, APickBecomesCurrentCountsOnceAndMovesTheSelection)
{
    game.run("tap mc_home.mc_tapToChange\n");
    std::size_t const clicks = game.clicks();
    game.run("tap mc_profile.mc_avatarList.mc_item3\n");
    EXPECT_EQ(game.clicks(), clicks + 1);
    EXPECT_EQ(app().data._currentChara, "3");
    EXPECT_EQ(game.saved("_currentChara"), "\"3\"");
    EXPECT_EQ(game.saved("_changeAvatar"), "1");
    EXPECT_TRUE(glowing(item(ItemKind::Avatar, "3")));
    EXPECT_FALSE(glowing(item(ItemKind::Avatar, "0")));
    Rect const box3 = list("mc_avatarList").require("mc_item3").boundsInParent();
    EXPECT_NEAR(text("mc_avatarList.tf_selected").x(), box3.x, 1);

    // The current item takes no taps; the one before takes them again.
    game.failure("tap mc_profile.mc_avatarList.mc_item3\n");
    EXPECT_EQ(game.clicks(), clicks + 1);
    game.run("drag mc_profile.mc_avatarList.mc_item8 0 -3000 0.3\nwait 5\ntap mc_profile.mc_avatarList.mc_item24\n");
    EXPECT_EQ(app().data._currentChara, "24");
    EXPECT_EQ(list("mc_avatarList").child("tf_new24"), nullptr) << "the picked item's mark goes";
    EXPECT_EQ(game.saved("_changeAvatar"), "1") << "counted once";
    // Items not owned change nothing.
    game.run("tap mc_profile.mc_avatarList.mc_item25\n");
    EXPECT_EQ(app().data._currentChara, "24");
    EXPECT_EQ(game.clicks(), clicks + 2);

    game.run("tap mc_profile.tf_frame\ntap mc_profile.mc_frameList.mc_item5\n");
    EXPECT_EQ(game.saved("_currentFrame"), "\"5\"");
    EXPECT_EQ(game.saved("_changeAvatarFrame"), "1");
    EXPECT_EQ(game.saved("_changeWallpaper"), "null");
    game.run("tap mc_profile.tf_wallpaper\ntap mc_profile.mc_wallpaperList.mc_item2\n");
    EXPECT_EQ(game.saved("_currentWallpaper"), "\"2\"");
    EXPECT_EQ(game.saved("_changeWallpaper"), "1");
}

TEST_F(ProfileTest, EachTabGetsAScrollFromTheMaskTopAndAPressOnTheTabOnShowDoesNothing)
{
    game.run("tap mc_home.mc_tapToChange\n");
    Shape const& mask = screen().requireAs<Shape>("mc_mask");
    for (char const* tab : {"tf_frame", "tf_wallpaper", "tf_avatar"}) {
        game.run(std::string("tap mc_profile.") + tab + "\n");
        Scroll const* scroll = profile().scroll();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->max(), mask.y());
        EXPECT_LT(scroll->min(), scroll->max()) << tab << ": every list is longer than its window";
    }
    Container& avatars = list("mc_avatarList");
    EXPECT_EQ(avatars.y(), mask.y());
    game.run("drag mc_profile.mc_avatarList.mc_item8 0 -200 0.3\nwait 3\n");
    double const scrolled = avatars.y();
    EXPECT_LT(scrolled, mask.y());
    EXPECT_EQ(app().data._currentChara, "0") << "a drag is no pick";
    Scroll const* before = profile().scroll();
    game.run("tap mc_profile.tf_avatar\n");
    EXPECT_EQ(profile().scroll(), before);
    EXPECT_EQ(avatars.y(), scrolled);

    // A silhouette takes no touches, yet a drag that starts on one moves the list.
    Rect const silhouette = item(ItemKind::Avatar, "17").boundsIn(nullptr);
    Point const from {silhouette.x + silhouette.width / 2, silhouette.y + silhouette.height / 2};
    app().stage.pointerDown({from, 0});
    for (int i = 1; i <= 5; ++i) {
        game.advance(1.0 / 60);
        app().stage.pointerMove({{from.x, from.y - 10 * i}, 0});
    }
    app().stage.pointerUp({{from.x, from.y - 50}, 0});
    game.run("wait 3\n");
    EXPECT_LT(avatars.y(), scrolled - 40);
    EXPECT_EQ(app().data._currentChara, "0");

    // Dragged to the end, the last row rests 86 above the window's bottom.
    game.run("drag mc_profile.mc_avatarList.mc_item20 0 -3000 0.3\nwait 5\n");
    EXPECT_EQ(avatars.y(), profile().scroll()->min());
}

TEST_F(ProfileTest, BackAndEscapeCloseTheScreenAndGiveTheHomeItsListeners)
{
    std::size_t const listeners = app().home.homeListenerCount();
    game.run("tap mc_home.mc_tapToChange\n");
    EXPECT_TRUE(app().covers.coverShown());
    game.run("tap mc_profile.btn_back\nwait 0.5\n");
    EXPECT_FALSE(profile().shown());
    EXPECT_EQ(profile().scroll(), nullptr);
    EXPECT_EQ(app().home.homeListenerCount(), listeners);
    game.run("tap mc_home.mc_profile\nkey Escape\nwait 0.5\n");
    EXPECT_FALSE(profile().shown());
    EXPECT_EQ(app().home.homeListenerCount(), listeners);
}

// The lists drawn ahead while the home is idle: each picture and item once, never while a
// match runs or the profile shows, and a first opening that looks as one that draws them itself.
class ProfileDrawAheadTest : public ::testing::Test {
protected:
    static ShellOptions options(bool drawAhead) { return ShellOptions {.seed = collector(), .drawAhead = drawAhead}; }
    // Every avatar and frame item built, and no wallpaper: their pictures wait for their tab.
    static bool allBuilt(App& app)
    {
        for (ItemKind kind : ITEM_KINDS)
            for (CatalogItem const& item : itemCatalog(kind))
                if ((app.profile.itemButton(kind, item.id) != nullptr) != (kind != ItemKind::Wallpaper))
                    return false;
        return true;
    }
    static int builtItems(App& app)
    {
        int count = 0;
        for (ItemKind kind : ITEM_KINDS)
            for (CatalogItem const& item : itemCatalog(kind))
                count += app.profile.itemButton(kind, item.id) != nullptr;
        return count;
    }
    // The stage with each tab of the profile on show, at one point a pixel; the pictures built
    // before the wallpaper tab opened.
    static std::vector<std::vector<std::uint32_t>> shots(App& app, std::size_t* buildsBeforeWallpapers = nullptr)
    {
        std::vector<std::vector<std::uint32_t>> out;
        Renderer renderer(1);
        app.profile.showProfile();
        for (ItemKind kind : {ItemKind::Avatar, ItemKind::Frame, ItemKind::Wallpaper}) {
            if (kind == ItemKind::Wallpaper && buildsBeforeWallpapers)
                *buildsBeforeWallpapers = app.profileIcons.pictureBuilds();
            app.profile.showProfileList(kind);
            app.loop.advance(EventLoop::FRAME_MS);
            renderer.render(app.stage);
            BitmapData const& frame = renderer.frame();
            std::vector<std::uint32_t> pixels;
            for (int y = 0; y < frame.height(); ++y)
                for (int x = 0; x < frame.width(); ++x)
                    pixels.push_back(frame.pixel(x, y));
            out.push_back(std::move(pixels));
        }
        return out;
    }
};

TEST_F(ProfileDrawAheadTest, TheIdleHomeBuildsEveryItemOnceAndTheFirstOpeningLooksTheSame)
{
    ShellGame ahead(options(true));
    ShellGame cold(options(false));
    ahead.reachHome();
    cold.reachHome();
    ahead.advance(5);
    cold.advance(5);
    ASSERT_TRUE(ahead.app->profile.warmedUp());
    EXPECT_TRUE(allBuilt(*ahead.app));
    EXPECT_EQ(builtItems(*cold.app), 0) << "without drawing ahead nothing is built before the first opening";
    std::size_t const builtAhead = ahead.app->profileIcons.pictureBuilds();
    ahead.advance(5);
    EXPECT_EQ(ahead.app->profileIcons.pictureBuilds(), builtAhead) << "the warming ends when all is built";

    std::size_t aheadBeforeWallpapers = 0;
    std::size_t coldBeforeWallpapers = 0;
    auto const aheadShots = shots(*ahead.app, &aheadBeforeWallpapers);
    auto const coldShots = shots(*cold.app, &coldBeforeWallpapers);
    EXPECT_EQ(aheadBeforeWallpapers, builtAhead) << "the avatar and frame tabs open with nothing to build";
    EXPECT_EQ(coldBeforeWallpapers, builtAhead) << "each picture built once, either way";
    EXPECT_GT(ahead.app->profileIcons.pictureBuilds(), builtAhead) << "the wallpapers are built on their tab";
    EXPECT_EQ(ahead.app->profileIcons.pictureBuilds(), cold.app->profileIcons.pictureBuilds());
    ASSERT_EQ(aheadShots.size(), coldShots.size());
    for (std::size_t tab = 0; tab < aheadShots.size(); ++tab) {
        SCOPED_TRACE(tab);
        EXPECT_TRUE(aheadShots[tab] == coldShots[tab]) << "a tab drawn ahead shows as one drawn when it opens";
    }

    // The screen opened again shows the same as well: the buttons are reused.
    ahead.app->profile.hideProfile();
    cold.app->profile.hideProfile();
    EXPECT_TRUE(shots(*ahead.app) == shots(*cold.app));
}

TEST_F(ProfileDrawAheadTest, NothingIsBuiltWhileAMatchRunsOrTheProfileShowsAndClosingItGoesOn)
{
    // Drawing ahead switched on once the home is reached: the splash did not build the lists.
    ShellGame game(options(false));
    game.reachHome();
    App& app = *game.app;
    app._drawAhead = true;

    // The profile opened at once builds its first tab; while it shows, nothing else is built.
    app.profile.showProfile();
    int const avatars = static_cast<int>(itemCatalog(ItemKind::Avatar).size());
    EXPECT_EQ(builtItems(app), avatars);
    std::size_t const builds = app.profileIcons.pictureBuilds();
    app.profile.warmUp();
    game.advance(3);
    EXPECT_EQ(builtItems(app), avatars);
    EXPECT_EQ(app.profileIcons.pictureBuilds(), builds);

    // Closed: a step a frame goes on with the other tabs, one picture or one item at a time.
    app.profile.hideProfile();
    game.advance(0.1);
    int const someFrames = builtItems(app) - avatars;
    EXPECT_GT(someFrames, 0);
    EXPECT_LE(someFrames, 4) << "about six frames, at most one item each";
    EXPECT_FALSE(app.profile.warmedUp());

    // A match starts (the drawing paused on the way there, so that some is left): a step finds
    // it and stops, and the match runs with nothing built.
    app._drawAhead = false;
    game.run("tap mc_home.mc_normalMode.btn_singlePlay\nwait 1\ntap mc_singlePlay.btn_3\nwait 1.5");
    ASSERT_FALSE(app.screens.home().visible());
    for (int i = 0; i < 100 && !app.matchFlow._duringGame; ++i)
        game.advance(0.1);
    ASSERT_TRUE(app.matchFlow._duringGame);
    int const beforeMatch = builtItems(app);
    std::size_t const picturesBeforeMatch = app.profileIcons.pictureBuilds();
    app._drawAhead = true;
    app.profile.warmUp();
    game.advance(5);
    ASSERT_TRUE(app.matchFlow._duringGame);
    EXPECT_EQ(builtItems(app), beforeMatch);
    EXPECT_EQ(app.profileIcons.pictureBuilds(), picturesBeforeMatch);
    EXPECT_FALSE(app.profile.warmedUp());

    // A home shown while the match still runs builds nothing either.
    app.home.showHome();
    game.advance(1);
    ASSERT_TRUE(app.matchFlow._duringGame);
    EXPECT_EQ(builtItems(app), beforeMatch);

    // The match over, home again: the rest is built, each picture once.
    app.matchFlow.closeMatch();
    ASSERT_FALSE(app.matchFlow._duringGame);
    app.screens.game().setVisible(false);
    app.home.showHome();
    game.advance(10);
    EXPECT_TRUE(app.profile.warmedUp());
    EXPECT_TRUE(allBuilt(app));
    std::size_t const all = app.profileIcons.pictureBuilds();
    app.profile.showProfile();
    app.profile.showProfileList(ItemKind::Frame);
    EXPECT_EQ(app.profileIcons.pictureBuilds(), all);
}

// A first launch opens the help over the home at once; closing it gives the home back without
// showing it anew, and the drawing goes on.
TEST_F(ProfileDrawAheadTest, AFirstLaunchsHelpHoldsTheDrawingUntilItCloses)
{
    ShellGame game(ShellOptions {.drawAhead = true});
    App& app = *game.app;
    game.advance(5);
    ASSERT_FALSE(app.screens.home().visible()) << "the help is up";
    EXPECT_EQ(builtItems(app), 0);
    app.help.hideHelp();
    ASSERT_TRUE(app.screens.home().visible());
    game.advance(3);
    EXPECT_TRUE(app.profile.warmedUp());
    EXPECT_TRUE(allBuilt(app));
}

class ProfileInEnglishTest : public ProfileTest {
protected:
    ProfileInEnglishTest()
        : ProfileTest("en")
    {
    }
};

TEST_F(ProfileInEnglishTest, LabelsAreEnglish)
{
    game.run("tap mc_home.mc_tapToChange\n");
    EXPECT_EQ(text("tf_title").text(), "Profile");
    EXPECT_EQ(text("tf_avatar").text(), "Avatar");
    EXPECT_EQ(text("tf_frame").text(), "Frame");
    EXPECT_EQ(text("tf_wallpaper").text(), "Wallpaper");
    EXPECT_EQ(text("mc_avatarList.tf_selected").text(), "Selected");
    EXPECT_EQ(text("mc_avatarList.tf_rarity25").text(), "Rare");
    EXPECT_EQ(text("mc_avatarList.tf_new24").text(), "NEW");
}

// ---- the nickname field ----

class NicknameFieldTest : public ProfileTest {
protected:
    TextField& field() { return app().screens.home().requireAs<TextField>("tf_nickname"); }
    bool caution() { return app().screens.home().require("mc_caution").visible(); }
    // Focus, replace the text by typing, end the edit.
    void edit(std::string const& typed)
    {
        game.run("focus mc_home.tf_nickname\n");
        field().setText("");
        app().keyboard.text({typed});
        game.run("blur\n");
    }
};

TEST_F(NicknameFieldTest, FocusShowsTheCautionAndTheEleventhCharacterIsRefused)
{
    game.run("focus mc_home.tf_nickname\n");
    EXPECT_TRUE(caution());
    EXPECT_EQ(field().maxChars(), 10);
    field().setText("");
    game.run("type abcdefghij\ntype k\n");
    EXPECT_EQ(field().text(), "abcdefghij");
    game.run("key Backspace\ntype あい\n");
    EXPECT_EQ(field().text(), "abcdefghiあ");
    game.run("key Enter\n");
    EXPECT_FALSE(caution());
    EXPECT_EQ(game.saved("_nickname"), "\"abcdefghiあ\"");
    EXPECT_EQ(game.saved("_numNicknameChanges"), "1");
}

TEST_F(NicknameFieldTest, TheEditIsCleanedAndOnlyARealChangeCounts)
{
    struct Case {
        char const* typed;
        char const* shown;
        double changes;
    };
    Case const cases[] = {
        {"   ", "NoName", 0},
        {"\U0001F600", "NoName", 0},
        {"Ta\U0001F600ro", "Taro", 1},
        {"Ta\u3000ro", "Taro", 1},
        {"ばかTaro", "##Taro", 2},
        {"##Taro", "##Taro", 2},
    };
    for (Case const& c : cases) {
        edit(c.typed);
        EXPECT_EQ(field().text(), c.shown) << c.typed;
        EXPECT_EQ(app().data._numNicknameChanges, c.changes) << c.typed;
    }
    EXPECT_EQ(game.saved("_nickname"), "\"##Taro\"");
}

TEST_F(NicknameFieldTest, TheInputMethodsCompositionShowsAndItsCommitKeepsTheLimit)
{
    game.run("focus mc_home.tf_nickname\n");
    field().setText("");
    game.run("type たなかたろう\n");
    game.run("compose じろう\n");
    EXPECT_EQ(field().text(), "たなかたろう");
    EXPECT_EQ(field().composition(), "じろう");
    EXPECT_NE(field().displayText().find("じろう"), std::string::npos);
    app().keyboard.text({"次郎です"});
    EXPECT_EQ(field().composition(), "");
    EXPECT_EQ(field().text(), "たなかたろう次郎です");
    game.run("compose まだ\n");
    app().keyboard.text({"まだ"});
    EXPECT_EQ(field().text(), "たなかたろう次郎です") << "full: the commit is refused whole";
    EXPECT_EQ(field().composition(), "");
    game.run("blur\n");
    EXPECT_EQ(game.saved("_nickname"), "\"たなかたろう次郎です\"");
}

} // namespace
} // namespace vexlo
