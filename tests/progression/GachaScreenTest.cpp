// The gacha: the rare roll's bound, every effect decided and saved before the animation, the
// stages in their order and timing on the virtual clock, the reveal's captions for a new item and
// for a duplicate, the platinum limit with its alert at the reveal, and rolls that must not happen
// twice or without their price.

#include "progression/GachaScreen.h"

#include "ShellTestSupport.h"
#include "app/ItemOwnership.h"
#include "app/NativeAlert.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "online/SignIn.h"
#include "progression/HomeScreen.h"
#include "progression/ShopScreen.h"
#include "runtime/Button.h"
#include "runtime/TextField.h"

#include <cmath>
#include <deque>
#include <set>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using Stage = GachaScreen::Stage;
using testing::ShellGame;
using testing::ShellOptions;

// The most platinum coins a player can hold. The duplicate test counts its balances back from this
// value, and the alert's message spells out the same number.
constexpr double LIMIT = 9999999;

// A random source that answers from a list and records what it was asked.
struct ScriptedRandom {
    // Used up from the front, one per call. Once the list is empty, the source answers with the
    // lower bound it was asked for.
    std::deque<double> answers;
    // The bounds of each call in order, so a test can check which pool was drawn from, or that
    // nothing was drawn.
    std::vector<std::pair<double, double>> asked;

    // The returned function keeps a pointer to this object, so the object must stay in place for
    // as long as a game may still call it.
    GachaScreen::RandomNum source()
    {
        return [this](double min, double max) {
            asked.emplace_back(min, max);
            double const answer = answers.empty() ? min : answers.front();
            if (!answers.empty())
                answers.pop_front();
            return answer;
        };
    }
};

// A draw asks for two numbers: a roll from 1 to 100 that picks the pool, then an index into that
// pool. With a bound of 20, a roll of 20 and index 3 give the rare "27", while 21 and index 0 give
// the common "1".
TEST(GachaDrawTest, TwentyIsRareAndTwentyOneIsCommon)
{
    struct Case {
        ItemKind kind;
        double roll;
        double index;
        char const* id;
    } const cases[] = {
        {ItemKind::Avatar, 1, 0, "24"},
        {ItemKind::Avatar, 20, 3, "27"},
        {ItemKind::Avatar, 21, 0, "1"},
        {ItemKind::Avatar, 100, 22, "23"},
        {ItemKind::Frame, 20, 11, "29"},
        {ItemKind::Frame, 21, 16, "17"},
    };
    for (Case const& c : cases) {
        ScriptedRandom random {{c.roll, c.index}, {}};
        EXPECT_EQ(GachaScreen::decideGachaPrize(c.kind, random.source(), 20), c.id) << c.roll << " " << c.index;
        bool const rare = c.roll <= 20;
        // The index bounds include both ends, so the upper one is the size less one: a pool of 23
        // items is asked for 0 to 22.
        double const poolSize = static_cast<double>(itemPool(c.kind, rare ? Rarity::Rare : Rarity::Common).size());
        ASSERT_EQ(random.asked.size(), 2u);
        EXPECT_EQ(random.asked[0], std::make_pair(1.0, 100.0));
        EXPECT_EQ(random.asked[1], std::make_pair(0.0, poolSize - 1));
    }
}

TEST(GachaDrawTest, TheDefaultItemIsNeverDrawnAndEveryPoolItemCanBe)
{
    // A constant seed keeps the draws the same from run to run.
    RandomSource source(11);
    GachaScreen::RandomNum random = [&](double min, double max) { return getRandomNum(min, max, source); };
    for (ItemKind kind : {ItemKind::Avatar, ItemKind::Frame}) {
        std::set<std::string> drawn;
        // Enough rolls that a missing item points to the draw and not to luck: in a rare pool of
        // twelve, each item comes up in 20% / 12, about 1.7% of the rolls, or some 67 times in
        // 4000.
        for (int i = 0; i < 4000; ++i)
            drawn.insert(GachaScreen::decideGachaPrize(kind, random, 20));
        EXPECT_FALSE(drawn.contains("0"));
        // The one entry left out is the default "0", ruled out by the check above.
        EXPECT_EQ(drawn.size(), itemCatalog(kind).size() - 1);
    }
}

// An owned list as the save holds it: the default "0" first, then `from` to `to` with both ends
// included. ids(1, 27) has 28 entries.
SaveList ids(int from, int to)
{
    SaveList out {std::string("0")};
    for (int id = from; id <= to; ++id)
        out.emplace_back(std::to_string(id));
    return out;
}

// Each test calls launch() before anything else, since game() and app() reach through `_game`,
// which is null until then. Launching again replaces the whole game, which lets one test run
// several cases from a fresh save.
class GachaTest : public ::testing::Test {
protected:
    void launch(double coins, double platinum, SaveList charas = {std::string("0")}, std::string lang = "en")
    {
        _game = std::make_unique<ShellGame>(ShellOptions {.lang = std::move(lang),
            .seed =
                [=](LocalStore& store) {
                    store.write("_playCount", 3);
                    store.write("_watchedItemModeHelp", true);
                    store.write("_watchedFourModeHelp", true);
                    store.write("_ownedCoins", coins);
                    store.write("_ownedPlatinumCoins", platinum);
                    store.write("_ownedCharas", charas);
                    // A roll must leave this count alone: the first test reads the same 4 back
                    // from the save.
                    store.write("_numLogins", 4);
                },
            .withSounds = true});
        _game->reachHome();
        // The source is set on the gacha screen of this App, so each launch has to set it again.
        app().gacha.setRandomNum(_random.source());
    }
    // Pays for and starts one avatar roll with the two given answers, opening the shop first if
    // needed. The balance must cover the price of 100 coins, or the gacha never shows.
    void roll(double rareRoll, double index)
    {
        // Replaces the list instead of adding to it, so answers left from an earlier roll can't
        // shift this one.
        _random.answers = {rareRoll, index};
        if (!app().shop.shown())
            game().run("tap mc_home.btn_shop\n");
        game().run("tap mc_shop.mc_list.btn_getAvatar\n");
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes
        // on.
        ASSERT_TRUE(app().gacha.shown());
    }
    // Steps the clock in frames until the reveal, noting each stage as it starts.
    std::vector<std::pair<Stage, double>> runToReveal()
    {
        // The stage already running at the call is entered at time 0, as no step would report it
        // as a change.
        std::vector<std::pair<Stage, double>> stages {{app().gacha.stage(), 0}};
        DisplayObject const& handle = app().screens.screen("mc_gacha").require("mc_handle");
        _handleTurn = 0;
        // The full run takes 3.2 seconds, so the cap of 5 only ends the loop for a machine that
        // got stuck; the stage list then comes out short.
        for (double t = 0; t < 5 && app().gacha.stage() != Stage::Revealed;) {
            game().advance(0.01);
            t += 0.01;
            // A rotation past the half turn may read as negative: -60 counts as 300, so the
            // maximum keeps growing through the whole turn.
            _handleTurn = std::max(_handleTurn, handle.rotation() < 0 ? handle.rotation() + 360 : handle.rotation());
            if (app().gacha.stage() != stages.back().first)
                stages.emplace_back(app().gacha.stage(), t);
        }
        return stages;
    }
    // Counts plays instead of looking for one, so a sound that starts twice is noticed.
    std::size_t played(char const* sound)
    {
        std::size_t count = 0;
        for (auto const& each : game().audio().played())
            count += each.name == sound;
        return count;
    }
    // Usable only between the start of a roll and its OK tap, after which captions() is null.
    TextField& caption(char const* name) { return app().gacha.captions()->requireAs<TextField>(name); }
    ShellGame& game() { return *_game; }
    App& app() { return *_game->app; }

    // Declared before `_game` and so destroyed after it: the game holds a source that points into
    // this object.
    ScriptedRandom _random;
    // The furthest the handle turned during the last runToReveal, in degrees.
    double _handleTurn = 0;
    std::unique_ptr<ShellGame> _game;
};

TEST_F(GachaTest, ANewCommonAvatarIsSavedFirstThenEveryStageRunsInOrder)
{
    // Exactly the price of one roll, so the balance must end at 0.
    launch(100, 0);
    roll(21, 0);
    PlayerData const& data = app().data;
    // Every effect is written before the machine moves.
    EXPECT_EQ(data._ownedCoins, 0);
    // Compares the stored text, not the values in memory, to show that the write has already
    // happened.
    EXPECT_EQ(game().saved("_ownedCoins"), "0");
    EXPECT_EQ(game().saved("_ownedCharas"), "[\"0\",\"1\"]");
    EXPECT_EQ(game().saved("_newOwnedCharas"), "[\"1\"]");
    EXPECT_EQ(game().saved("_ownedPlatinumCoins"), "0");
    EXPECT_EQ(game().saved("_numLogins"), "4");
    EXPECT_EQ(data._numAvatars, 1);
    EXPECT_TRUE(app().screens.home().require("mc_profileNotif").visible());
    EXPECT_FALSE(app().screens.home().require("mc_shopNotif").visible());
    EXPECT_FALSE(app().screens.home().visible());
    EXPECT_FALSE(app().home.homeListenersAttached());

    Container& screen = app().screens.screen("mc_gacha");
    DisplayObject& capsule = screen.require("mc_capsule");
    // The capsule starts low in the child order and at a quarter of its size; by the reveal it has
    // index 3 and full size.
    EXPECT_EQ(screen.childIndex(capsule), 1);
    EXPECT_EQ(capsule.scaleX(), 0.25);
    EXPECT_EQ(capsule.y(), 310);
    // Nothing answers until the OK button is armed: it is hidden and a cover lies over the machine.
    EXPECT_NE(game().failure("tap mc_main.mc_gachaOk\n"), "");
    EXPECT_FALSE(app().gacha.prizePicture()->visible());

    std::vector<std::pair<Stage, double>> const stages = runToReveal();
    // The times add up from the length of each stage: 0.5 waiting, 1 turning, 0.5 dropping, 0.2
    // pausing and 1 rising make 3.2 seconds.
    std::vector<std::pair<Stage, double>> const expected = {{Stage::Waiting, 0}, {Stage::Turning, 0.5},
        {Stage::Dropping, 1.5}, {Stage::Pausing, 2.0}, {Stage::Rising, 2.2}, {Stage::Revealed, 3.2}};
    // Stops the test when a stage is missing or extra, since the loop below indexes both lists
    // together.
    ASSERT_EQ(stages.size(), expected.size());
    for (std::size_t i = 0; i < stages.size(); ++i) {
        EXPECT_EQ(stages[i].first, expected[i].first) << i;
        // Within the frame the stage begins in.
        EXPECT_NEAR(stages[i].second, expected[i].second, 0.0201) << i;
    }
    EXPECT_EQ(played("TwistSE"), 1u);
    // A whole turn that ends where it began.
    EXPECT_GT(_handleTurn, 300);
    // A whole turn counts as the starting position: 360 + 360 = 720 leaves 0.
    EXPECT_NEAR(std::fmod(screen.require("mc_handle").rotation() + 360, 360), 0, 1e-9);
    EXPECT_EQ(screen.childIndex(capsule), 3);
    EXPECT_EQ(capsule.scaleX(), 1);
    EXPECT_EQ(capsule.y(), 310);

    EXPECT_EQ(played("PrizeSE"), 1u);
    EXPECT_TRUE(app().gacha.prizePicture()->visible());
    EXPECT_TRUE(app().gacha.captions()->visible());
    EXPECT_EQ(caption("tf_rarity").text(), "Common");
    EXPECT_TRUE(caption("tf_new").visible());
    EXPECT_FALSE(caption("tf_note").visible());
    EXPECT_EQ(app().alert.current(), nullptr);
    // Gives the capsule time to open after the reveal: the left half slides from -160 to -560 and
    // the right one fades out.
    game().advance(0.6);
    EXPECT_EQ(screen.require("mc_capsule.mc_left").x(), -560);
    EXPECT_EQ(screen.require("mc_capsule.mc_right").alpha(), 0);

    std::size_t const clicks = game().clicks();
    game().run("tap mc_main.mc_gachaOk\n");
    EXPECT_EQ(game().clicks(), clicks + 1);
    EXPECT_FALSE(app().gacha.shown());
    // Captions and picture are gone after closing, not just hidden.
    EXPECT_EQ(app().gacha.captions(), nullptr);
    EXPECT_EQ(app().gacha.prizePicture(), nullptr);
    EXPECT_TRUE(app().shop.shown());
    EXPECT_TRUE(app().screens.home().visible());
    EXPECT_EQ(app().screens.screen("mc_shop").requireAs<TextField>("mc_ownedCoins.tf_coins").text(), "0");

    // The machine is reset for the next roll.
    app().data.setAndStore(app().data._ownedCoins, 100);
    // Index 1 draws "2", another new item. The shop is still open from the OK tap, so roll() goes
    // straight to the machine's button.
    roll(21, 1);
    EXPECT_EQ(screen.require("mc_handle").rotation(), 0);
    EXPECT_EQ(screen.childIndex(capsule), 1);
    EXPECT_EQ(capsule.scaleX(), 0.25);
    EXPECT_EQ(screen.require("mc_capsule.mc_left").x(), -160);
    EXPECT_EQ(screen.require("mc_capsule.mc_right").alpha(), 1);
}

TEST_F(GachaTest, ANewRareAvatarShowsRareWithTheNewMark)
{
    launch(250, 0, {std::string("0")}, "ja");
    // The highest roll that is still rare; index 0 is the first rare avatar, "24".
    roll(20, 0);
    EXPECT_EQ(app().gacha.lastRoll().id, "24");
    EXPECT_EQ(app().gacha.lastRoll().rarity, Rarity::Rare);
    runToReveal();
    EXPECT_EQ(caption("tf_rarity").text(), "レア");
    EXPECT_TRUE(caption("tf_new").visible());
    EXPECT_EQ(app().data._newOwnedCharas, (TextList {"24"}));
    EXPECT_EQ(app().data._ownedCoins, 150);
}

TEST_F(GachaTest, TheFrameMachineDrawsFramesUnderItsTitle)
{
    launch(100, 0);
    // Set by hand because roll() taps only the avatar button. 21 picks the common pool and index
    // 16 its frame "17".
    _random.answers = {21, 16};
    game().run("tap mc_home.btn_shop\ntap mc_shop.mc_list.btn_getFrame\n");
    EXPECT_EQ(app().screens.screen("mc_gacha").requireAs<TextField>("tf_title").text(), "Avatar Frame");
    EXPECT_EQ(app().data._ownedFrames, (TextList {"0", "17"}));
    EXPECT_EQ(app().data._newOwnedFrames, (TextList {"17"}));
    EXPECT_EQ(app().data._ownedCharas, (TextList {"0"}));
}

TEST_F(GachaTest, ADuplicatePaysThreePlatinumCoinsUpToTheLimitWithTheAlertAtTheReveal)
{
    struct Case {
        double platinum;
        double after;
        // True only where the limit cuts the payment: LIMIT - 3 plus 3 lands exactly on the limit
        // without an alert, while 9999998 plus 3 would be 10000001 and is held at 9999999.
        bool alert;
    } const cases[] = {{10, 13, false}, {LIMIT - 3, LIMIT, false}, {LIMIT - 1, LIMIT, true}, {LIMIT, LIMIT, true}};
    for (Case const& c : cases) {
        // Avatars "1" to "27" are owned already, so the common "5" that index 4 draws is a
        // duplicate.
        launch(100, c.platinum, ids(1, 27));
        roll(21, 4);
        EXPECT_EQ(app().data._ownedPlatinumCoins, c.after) << c.platinum;
        EXPECT_EQ(game().saved("_ownedPlatinumCoins"), numberText(c.after)) << c.platinum;
        EXPECT_EQ(app().data._ownedCoins, 0) << c.platinum;
        EXPECT_TRUE(app().data._newOwnedCharas.empty()) << c.platinum;
        EXPECT_EQ(app().data._ownedCharas.size(), 28u) << c.platinum;
        // The alert waits for the reveal.
        EXPECT_EQ(app().alert.current(), nullptr) << c.platinum;
        runToReveal();
        EXPECT_FALSE(caption("tf_new").visible()) << c.platinum;
        EXPECT_EQ(caption("tf_note").text(), "You already own this item. It was converted to 3 Platinum Coins.");
        // An ASSERT, because the lines below read through the alert and need it to exist.
        ASSERT_EQ(app().alert.current() != nullptr, c.alert) << c.platinum;
        if (c.alert) {
            EXPECT_EQ(app().alert.current()->title, "Note");
            EXPECT_EQ(app().alert.current()->message, "You can only have up to 9999999 Platinum Coins.");
        }
    }
}

// The roll takes its price once, at the start. If it wrote back a balance worked out then, the 50
// coins added during the animation would be lost.
TEST_F(GachaTest, ACompensationArrivingMidRollIsKeptWithThePaidRoll)
{
    launch(100, 0);
    roll(21, 0);
    // Falls between 2.2 and 3.2 seconds, while the capsule rises.
    game().advance(2.5);
    ASSERT_EQ(app().gacha.stage(), Stage::Rising);
    app().signIn.showCompensationDialog({"1700000000000", 50});
    app().alert.close();
    EXPECT_EQ(app().data._ownedCoins, 50);
    runToReveal();
    game().run("tap mc_main.mc_gachaOk\n");
    EXPECT_EQ(app().data._ownedCoins, 50);
    EXPECT_EQ(game().saved("_ownedCoins"), "50");
    EXPECT_EQ(app().screens.screen("mc_shop").requireAs<TextField>("mc_ownedCoins.tf_coins").text(), "50");
    EXPECT_EQ(app().data._ownedCharas, (TextList {"0", "1"}));
}

TEST_F(GachaTest, ASecondRollWhileOneRunsTakesNothing)
{
    // Enough for three rolls, so a refusal can't come from the balance; 200 left means one roll
    // was paid.
    launch(300, 0);
    roll(21, 0);
    // Tries both ways in, the screen itself and the shop's handler, and then once more with the
    // machine already turning.
    app().gacha.showGacha(ItemKind::Avatar);
    app().shop.rollGacha({"btn_getAvatar"});
    game().advance(1);
    app().gacha.showGacha(ItemKind::Frame);
    EXPECT_EQ(app().data._ownedCoins, 200);
    EXPECT_EQ(app().data._ownedCharas, (TextList {"0", "1"}));
    EXPECT_EQ(app().data._ownedFrames, (TextList {"0"}));
    // The two questions of the first roll; a refused one must not draw at all.
    EXPECT_EQ(_random.asked.size(), 2u);
}

TEST_F(GachaTest, ARollTheBalanceNoLongerCoversChangesNothing)
{
    launch(100, 0);
    game().run("tap mc_home.btn_shop\n");
    // Something took coins after the shop's check: the wallet refuses the roll.
    app().data.setAndStore(app().data._ownedCoins, 99);
    // Takes the shop's steps by hand, past its own check of the price, so that only the check
    // inside showGacha is left to refuse.
    app().shop.hideShop();
    app().gacha.showGacha(ItemKind::Avatar);
    EXPECT_FALSE(app().gacha.shown());
    // The shop was hidden just above, so the refused roll has to bring it back.
    EXPECT_TRUE(app().shop.shown());
    EXPECT_EQ(app().data._ownedCoins, 99);
    EXPECT_EQ(app().data._ownedCharas, (TextList {"0"}));
    // The refusal comes before the draw, so no random number is used up.
    EXPECT_TRUE(_random.asked.empty());
}

} // namespace
} // namespace vexlo
