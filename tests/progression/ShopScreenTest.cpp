// The shop over the home: the badge's rule, the coin check before a roll, the exchange with its
// prices and "Owned" rows, a purchase that is paid once and applied at once, a purchase whose
// balance fell under it, and the back button's order.

#include "progression/ShopScreen.h"

#include "ShellTestSupport.h"
#include "app/ItemOwnership.h"
#include "app/Screens.h"
#include "app/Wallet.h"
#include "progression/GachaScreen.h"
#include "progression/HomeScreen.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "ui/Scroll.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::ShellGame;
using testing::ShellOptions;

// Each id goes through std::string so that the saved element is built from a text and not from a
// bare character pointer.
SaveList ids(std::initializer_list<char const*> list)
{
    SaveList out;
    for (char const* id : list)
        out.emplace_back(std::string(id));
    return out;
}

// A player past the first match with the given balances and wallpapers.
std::function<void(LocalStore&)> player(SaveValue coins, SaveValue platinum, SaveList wallpapers = ids({"0"}))
{
    // Everything is captured by value, because the returned function is called after player() has
    // ended and its parameters are gone. The balances are SaveValues so that a test can also store
    // a fraction or a text where a number belongs.
    return [=](LocalStore& store) {
        store.write("_playCount", 3);
        store.write("_watchedItemModeHelp", true);
        store.write("_watchedFourModeHelp", true);
        store.write("_ownedCoins", coins);
        store.write("_ownedPlatinumCoins", platinum);
        store.write("_ownedWallpapers", wallpapers);
        // Read back by some tests as "4", to show that a field the shop has no business with came
        // through unchanged.
        store.write("_numLogins", 4);
    };
}

// The fixture starts no game by itself. A test must call launch() before any other helper, since
// they all reach through _game, which is null until then.
class ShopTest : public ::testing::Test {
protected:
    // May be called repeatedly, as the loops over cases do, and each call gives a new game with
    // its own save. The new game is built before the old one is released, and references taken
    // from the old one must not be used afterwards.
    void launch(std::function<void(LocalStore&)> seed, std::string lang = "en")
    {
        _game = std::make_unique<ShellGame>(ShellOptions {.lang = std::move(lang), .seed = std::move(seed)});
        _game->reachHome();
    }
    ShellGame& game() { return *_game; }
    App& app() { return *_game->app; }
    Container& screen() { return app().screens.screen("mc_shop"); }
    TextField& text(std::string const& path) { return screen().requireAs<TextField>(path); }
    bool homeBadge() { return app().screens.home().require("mc_shopNotif").visible(); }
    // Null when no dialog is open, which the tests use to check that one has closed.
    DisplayObject* dialog() { return app().stage.child(DisplayUtils::DIALOG_NAME); }
    // Gives an empty text when there is no dialog, so a missing one shows up as a failed
    // comparison and not as a crash. The cast of a null pointer simply stays null.
    std::string dialogText(char const* field)
    {
        auto* container = dynamic_cast<Container*>(dialog());
        return container ? container->requireAs<TextField>(std::string("panel.") + field).text() : "";
    }
    // Expects the home to be in front with its shop button usable.
    void openExchange()
    {
        game().run("tap mc_home.btn_shop\ntap mc_shop.mc_list.btn_getWallpaper\n");
        // A failed assertion leaves only this helper. The calling test carries on after it.
        ASSERT_TRUE(app().shop.exchangeShown());
    }

    std::unique_ptr<ShellGame> _game;
};

TEST_F(ShopTest, TheHomeBadgeShowsWhetherSomethingCanBeBought)
{
    struct Case {
        char const* name;
        SaveValue coins;
        SaveValue platinum;
        SaveList wallpapers;
        // The badge needs 100 coins for a roll, or enough platinum coins for a wallpaper not yet
        // owned. With 99 and 4 both fall one short. With 9 platinum coins and wallpapers 1 and 2
        // owned, nothing left is affordable, as wallpaper 3 already costs 10. The fractional case
        // shows that balances are not rounded up: 99.99 is no 100 and 4.5 is no 5.
        bool badge;
    } const cases[] = {
        {"nothing", 0, 0, ids({"0"}), false},
        {"one coin short of a roll", 99, 4, ids({"0"}), false},
        {"a roll", 100, 0, ids({"0"}), true},
        {"the cheapest wallpaper", 0, 5, ids({"0"}), true},
        {"the cheapest wallpapers owned", 0, 9, ids({"0", "1", "2"}), false},
        {"every wallpaper owned", 0, 45,
            ids({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16", "17",
                "18"}),
            false},
        // Unsound saved balances count as their sound values.
        {"negative coins", -500, -1, ids({"0"}), false},
        {"fractional coins", 99.99, 4.5, ids({"0"}), false},
        {"coins past the limit", 1e15, 0, ids({"0"}), true},
        {"wrongly typed coins", "lots", "many", ids({"0"}), false},
    };
    for (Case const& c : cases) {
        launch(player(c.coins, c.platinum, c.wallpapers));
        EXPECT_EQ(homeBadge(), c.badge) << c.name;
        // An unsound balance must not cost the player the rest of the save.
        EXPECT_EQ(game().saved("_numLogins"), "4") << c.name;
    }
}

TEST_F(ShopTest, AFreshPlayerHasNoBadgeAndNoShopButton)
{
    // An empty function is passed as the seed, so nothing is written to the store beforehand.
    launch({});
    EXPECT_FALSE(homeBadge());
    // Any error text will do, as the point is only that the tap cannot be carried out.
    EXPECT_NE(game().failure("tap mc_home.btn_shop\n"), "");
}

TEST_F(ShopTest, NinetyNineCoinsAreShortOfARollAndAHundredPayForIt)
{
    struct Case {
        double coins;
        bool rolls;
    } const cases[] = {{99, false}, {100, true}};
    // The two balances lie on either side of the price, and exactly one of the gacha and the shop
    // may be showing after the tap.
    for (Case const& c : cases) {
        launch(player(c.coins, 0));
        game().run("tap mc_home.btn_shop\ntap mc_shop.mc_list.btn_getAvatar\n");
        EXPECT_EQ(app().gacha.shown(), c.rolls) << c.coins;
        EXPECT_EQ(app().shop.shown(), !c.rolls) << c.coins;
        if (c.rolls) {
            EXPECT_EQ(app().data._ownedCoins, 0);
            EXPECT_EQ(game().saved("_ownedCoins"), "0");
            EXPECT_FALSE(app().screens.home().visible());
            // The balance fell to 0 with no platinum coins: nothing left to buy.
            EXPECT_FALSE(homeBadge());
            // The roll opens no refusal, so the dialog checks below apply only to the 99 coins.
            continue;
        }
        EXPECT_EQ(dialogText("tf_title"), "Oops!");
        EXPECT_EQ(dialogText("tf_message"), "You are short of Coins.");
        // The list must not scroll beneath an open dialog. It is paused here and has to run again
        // once the dialog is answered.
        EXPECT_TRUE(app().shop.scroll()->paused());
        game().run("tap dialog.panel.btn_dialog1\n");
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_FALSE(app().shop.scroll()->paused());
        EXPECT_EQ(game().saved("_ownedCoins"), "99");
    }
}

TEST_F(ShopTest, TheExchangeShowsPricesCentredOnTheirButtonsAndOwnedRowsInRed)
{
    // Wallpaper 4 is owned besides 0, so its row shows the owned state while the others keep their
    // prices.
    launch(player(0, 7, ids({"0", "4"})), "ja");
    openExchange();
    Container& list = screen().requireAs<Container>("mc_exchange_list");
    TextField& owned = text("mc_exchange_list.tf_price4");
    EXPECT_EQ(owned.text(), "獲得済み");
    EXPECT_EQ(owned.textFormat().color, ShopScreen::OWNED_COLOR);
    EXPECT_FALSE(list.require("btn_exchange4").visible());
    EXPECT_FALSE(list.require("icon_pCoin4").visible());
    // With the button and the icon hidden there is no pair to centre, so the label starts at the
    // button's left edge.
    EXPECT_DOUBLE_EQ(owned.x(), list.require("btn_exchange4").x());

    for (char const* id : {"1", "9", "18"}) {
        TextField& price = text(std::string("mc_exchange_list.tf_price") + id);
        DisplayObject& icon = list.require(std::string("icon_pCoin") + id);
        DisplayObject& button = list.require(std::string("btn_exchange") + id);
        // The expected price comes from the catalogue, so a changed price does not break the test.
        // The three ids must exist there, because the result is dereferenced unchecked.
        EXPECT_EQ(price.text(), std::to_string(findCatalogItem(ItemKind::Wallpaper, id)->price)) << id;
        EXPECT_TRUE(icon.visible() && button.visible()) << id;
        // The pair from the icon's left edge to the text's end sits on the button's centre.
        double const centre = button.x() + button.width() / 2;
        // Measured with the width of the text and not of its field, which may be wider. The
        // tolerance only absorbs floating-point rounding.
        EXPECT_NEAR((icon.x() + price.x() + price.textWidth()) / 2, centre, 1e-9) << id;
    }
}

TEST_F(ShopTest, CentringKeepsTheIconsDistanceToItsLabel)
{
    TextField label;
    label.setText("45");
    label.setX(44);
    Shape icon;
    icon.setX(0);
    double const width = label.textWidth();
    ShopScreen::centerTextWithIcon(label, icon, 300);
    EXPECT_DOUBLE_EQ(label.x() - icon.x(), 44);
    // Icon and label count as one block of 44 + width. If the text were 20 wide, the block would
    // be 64, with the icon at 300 - 32 = 268, the label at 312 and the end at 332, which puts the
    // middle at 300.
    EXPECT_DOUBLE_EQ(icon.x(), 300 - (44 + width) / 2);
}

TEST_F(ShopTest, AWallpaperAtExactlyTheBalanceIsBoughtOnceAndAppliedAtOnce)
{
    // 60 coins are too few for a roll, so the 5 platinum coins alone light the badge, and spending
    // them must put it out.
    launch(player(60, 5));
    ASSERT_TRUE(homeBadge());
    openExchange();
    game().run("tap mc_shop.mc_exchange_list.btn_exchange1\n");
    // The id is remembered while the question is open, because the answer arrives in a later tap
    // that does not name the wallpaper.
    EXPECT_EQ(app().shop.buyingWallpaperID(), "1");
    EXPECT_EQ(dialogText("tf_title"), "Get this item?");
    EXPECT_EQ(dialogText("tf_message"), "Spend Platinum Coins to get this item?");
    EXPECT_EQ(dialogText("tf_label1"), "Yes");
    EXPECT_EQ(dialogText("tf_label2"), "Cancel");
    EXPECT_TRUE(app().shop.scroll()->paused());

    game().run("tap dialog.panel.btn_dialog1\n");
    // A reference to the live data, so the checks after the second buyWallpaper() call below see
    // its effect as well.
    PlayerData const& data = app().data;
    EXPECT_EQ(data._ownedPlatinumCoins, 0);
    EXPECT_EQ(data._ownedWallpapers, (TextList {"0", "1"}));
    EXPECT_EQ(data._currentWallpaper, "1");
    // One, although two are owned: the wallpaper held from the start is not counted.
    EXPECT_EQ(data._numWallpapers, 1);
    // Bought, not won and not picked: no NEW mark and no wallpaper change counted.
    EXPECT_TRUE(data._newOwnedWallpapers.empty());
    EXPECT_EQ(data._changeWallpaper, 0);
    EXPECT_EQ(game().saved("_ownedPlatinumCoins"), "0");
    EXPECT_EQ(game().saved("_currentWallpaper"), "\"1\"");
    EXPECT_EQ(game().saved("_numLogins"), "4");
    EXPECT_EQ(text("mc_ownedPCoins.tf_coins").text(), "0");
    EXPECT_EQ(text("mc_exchange_list.tf_price1").text(), "Owned");
    EXPECT_FALSE(screen().require("mc_exchange_list.btn_exchange1").visible());
    EXPECT_EQ(dialogText("tf_title"), "Cheers!");
    EXPECT_EQ(dialogText("tf_message"), "Applied this wallpaper! You can change it anytime in Profile.");
    // 60 coins and no platinum coins left: the badge goes out.
    EXPECT_FALSE(homeBadge());

    // The question answered a second time (a double tap on Yes) sells nothing again.
    app().shop.buyWallpaper();
    EXPECT_EQ(data._ownedWallpapers, (TextList {"0", "1"}));
    EXPECT_EQ(data._ownedPlatinumCoins, 0);
    // The "Cheers!" dialog was still open before the repeated call. The call closes it and lets
    // the list run again, so the shop is not left blocked.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(app().shop.scroll()->paused());
}

TEST_F(ShopTest, APurchaseAnsweredAfterTheBalanceFellIsRefused)
{
    launch(player(0, 10));
    openExchange();
    // 10 platinum coins are exactly enough for wallpaper 3, so the question is asked and not
    // refused at once.
    game().run("tap mc_shop.mc_exchange_list.btn_exchange3\n");
    ASSERT_EQ(dialogText("tf_title"), "Get this item?");
    // Between the question and the answer the balance fell below the price.
    app().data.setAndStore(app().data._ownedPlatinumCoins, 4);
    // The balance is checked again on the answer. Relying on the check made before the question
    // would take 10 from 4 and leave -6.
    game().run("tap dialog.panel.btn_dialog1\n");
    EXPECT_EQ(dialogText("tf_message"), "You are short of Platinum Coins.");
    EXPECT_EQ(app().data._ownedPlatinumCoins, 4);
    EXPECT_FALSE(ownsItem(app().data, ItemKind::Wallpaper, "3"));
    EXPECT_EQ(app().data._currentWallpaper, "0");
}

TEST_F(ShopTest, TooFewPlatinumCoinsAreSaidAndNothingChanges)
{
    // One coin under the price of wallpaper 3, so the refusal comes straight from the tap, without
    // the question first.
    launch(player(0, 9));
    openExchange();
    game().run("tap mc_shop.mc_exchange_list.btn_exchange3\n");
    EXPECT_EQ(dialogText("tf_title"), "Oops!");
    EXPECT_EQ(dialogText("tf_message"), "You are short of Platinum Coins.");
    game().run("tap dialog.panel.btn_dialog1\n");
    EXPECT_EQ(app().data._ownedPlatinumCoins, 9);
    EXPECT_FALSE(ownsItem(app().data, ItemKind::Wallpaper, "3"));
}

TEST_F(ShopTest, BackLeavesTheExchangeForTheMainListAtItsTopThenClosesTheShop)
{
    // Both ways back must behave alike, and each starts from a newly launched game.
    for (char const* back : {"tap mc_shop.btn_back\n", "key Escape\n"}) {
        launch(player(0, 0));
        game().run("tap mc_home.btn_shop\n");
        EXPECT_EQ(text("tf_title").text(), "Shop");
        EXPECT_EQ(text("mc_list.tf_getAvatar").text(), "Roll a Gacha");
        EXPECT_EQ(text("mc_list.tf_getWallpaper").text(), "View products");
        // The exchange title's icons lie flush against the two ends of its text.
        TextField& title = text("mc_list.tf_exchange");
        // The text is centred in its field, so its left end lies half the spare width in. A field
        // at 10 that is 200 wide with a text of 120 gives 10 + 40 = 50, and the text ends at 170.
        double const left = title.x() + (title.width() - title.textWidth()) / 2;
        DisplayObject& leftIcon = screen().require("mc_list.icon_pCoinLeft");
        EXPECT_NEAR(leftIcon.x() + leftIcon.width(), left, 1e-9);
        EXPECT_NEAR(screen().require("mc_list.icon_pCoinRight").x(), left + title.textWidth(), 1e-9);

        // The wait lets the scrolling come to rest before the position is read.
        game().run(
            "tap mc_shop.mc_list.btn_getWallpaper\ndrag mc_shop.mc_exchange_list.btn_exchange3 0 -400\nwait 2\n");
        Shape const& mask = screen().requireAs<Shape>("mc_mask");
        // Without this the later check that the main list stands at its top would prove little,
        // since nothing would have moved.
        ASSERT_LT(screen().require("mc_exchange_list").y(), mask.y()) << "the exchange scrolled";
        EXPECT_NE(app().shop.scroll(), nullptr);

        // The first back only swaps the exchange for the main list, so the shop stays shown and
        // its scrolling stays active.
        game().run(back);
        EXPECT_FALSE(app().shop.exchangeShown()) << back;
        EXPECT_TRUE(app().shop.shown()) << back;
        EXPECT_TRUE(screen().require("mc_list").visible()) << back;
        EXPECT_DOUBLE_EQ(screen().require("mc_list").y(), mask.y()) << back;
        EXPECT_FALSE(app().shop.scroll()->paused()) << back;

        // The same command now closes the shop. The scroll object still exists afterwards, but
        // paused.
        game().run(back);
        EXPECT_FALSE(app().shop.shown()) << back;
        EXPECT_TRUE(app().home.homeListenersAttached()) << back;
        EXPECT_TRUE(app().shop.scroll()->paused()) << back;
    }
}

TEST_F(ShopTest, TheInfoShowsTheShopTextsAndReturnsToTheShop)
{
    launch(player(0, 0), "ja");
    game().run("tap mc_home.btn_shop\ntap mc_shop.btn_info\n");
    Container& news = app().screens.screen("mc_news");
    EXPECT_TRUE(news.visible());
    EXPECT_EQ(news.requireAs<TextField>("tf_title").text(), "説明");
    EXPECT_TRUE(app().shop.scroll()->paused());
    game().run("key Escape\n");
    // One press of Escape may be taken by one screen only. If the shop beneath reacted too, it
    // would be gone here.
    EXPECT_TRUE(app().shop.shown()) << "Escape closed the info, not the shop";
    // The info may still be visible at this point, and its own back button then closes it. Either
    // way the shop must end up shown, with its list running again.
    if (news.visible())
        game().run("tap mc_news.btn_back\n");
    EXPECT_FALSE(news.visible());
    EXPECT_TRUE(app().shop.shown());
    EXPECT_FALSE(app().shop.scroll()->paused());
}

} // namespace
} // namespace vexlo
