#pragma once
// The shop screen `mc_shop`: the two gacha machines and the platinum-coin exchange of wallpapers,
// which share one viewport under the two balance counters. The back button leaves the exchange
// for the main list and the main list for the home. It also owns the home's shop badge, on when
// something can be bought.
//
// Scrolls: exactly one list scroll exists at a time. The main list's survives while the shop is
// closed (paused); entering the exchange disposes of it and makes the exchange's, leaving the
// exchange disposes of that and makes the main one again. A dialog pauses the scroll of the list
// under it until closeShopDialog.
//
// Money: every price is checked when its question is asked and taken through the Wallet when it
// is answered, which refuses a payment the balance no longer covers; an owned wallpaper is never
// sold again, so a purchase answered twice is paid once.
//
// Not for: the roll itself (GachaScreen), the balances' rules (app/Wallet), the catalogues.
//
// Traps: the main and exchange buttons are wrapped as scroll buttons on their first use and
// replace the scene's buttons under the same names; their labels lie above them and take no
// touches.

#include "app/GameArea.h"
#include "rules/ItemCatalog.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "ui/ButtonOnScroll.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class Button;
class Container;
class DisplayObject;
class PlayerData;
class Scroll;
class Shape;
class TextField;
class Wallet;

class ShopScreen : public GameArea {
public:
    static constexpr double GACHA_PRICE = 100;
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr double TAP_THRESHOLD = 20;
    static constexpr double MAIN_BOTTOM_MARGIN = 20;
    static constexpr double EXCHANGE_BOTTOM_MARGIN = 40;
    static constexpr std::uint32_t OWNED_COLOR = 0xFF0000;

    explicit ShopScreen(App& app);
    ~ShopScreen();

    // Binds the named objects of `mc_shop` and the home's shop badge, once.
    void bind(SceneBinder const& shop, SceneBinder const& home);

    void showShop(Event* tap = nullptr);
    void hideShop(Event* tap = nullptr);
    void showShopContents();
    // The gacha buttons' tap: [button name].
    void rollGacha(ButtonOnScroll::Params const& params);
    void showExchange(ButtonOnScroll::Params const& params = {});
    void hideExchange(Event* tap = nullptr);
    // An exchange button's tap: [wallpaper id].
    void confirmBuyWallpaper(ButtonOnScroll::Params const& params);
    void buyWallpaper();
    void closeShopDialog();
    void showShopInfo();
    void hideShopInfo();

    // Places the icon and the label as a pair centred on centreX, the icon keeping its distance
    // to the label's text.
    static void centerTextWithIcon(TextField& label, DisplayObject& icon, double centreX);
    // A gacha roll is affordable, or some wallpaper not owned is within the platinum balance.
    static bool anyBuyableItems(PlayerData const& data, Wallet const& wallet);
    bool anyBuyableItems() const;
    // The home's badge, after anything that changes what can be bought (off before a first match).
    void updateShopBadge();
    // The two counters of the screen.
    void showOwnedCoins();

    bool shown() const;
    bool exchangeShown() const;
    // The list scroll of the moment (null before the shop first opens).
    Scroll* scroll() const { return _scroll.get(); }
    std::string const& buyingWallpaperID() const { return _buyingWallpaperID; }
    // The shop's info texts in Japanese and English.
    static std::vector<std::string> const& shopInfos(bool japanese);

private:
    void manageGachaButton(std::string const& name);
    void manageExchangeButton(std::string const& name);
    void setMainButtonsActive(bool active);
    void makeScroll(Container& list, double bottomMargin);
    void disposeScroll();
    void showRow(std::string const& id);
    void listenBack(void (ShopScreen::*handler)(Event*));
    void attachListeners();
    void detachListeners();
    void showDialog(std::string const& title, std::string const& message, std::string const& label,
        EventHandler first = {}, std::string const& second = "");
    Container& visibleList() const;

    struct Row {
        Bound<DisplayObject> icon;
        Bound<TextField> price;
        Bound<DisplayObject> button;
        ButtonOnScroll* wrapped = nullptr;
    };
    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_title;
        Bound<TextField> tf_back;
        Bound<Button> btn_back;
        Bound<Button> btn_info;
        Bound<TextField> tf_coins;
        Bound<TextField> tf_pCoins;
        Bound<Shape> mc_frame;
        Bound<Shape> mc_mask;
        Bound<Container> mc_list;
        Bound<Container> mc_exchange_list;
        Bound<TextField> tf_gacha;
        Bound<TextField> tf_avatar;
        Bound<TextField> tf_getAvatar;
        Bound<TextField> tf_frame;
        Bound<TextField> tf_getFrame;
        Bound<TextField> tf_exchange;
        Bound<DisplayObject> icon_pCoinLeft;
        Bound<DisplayObject> icon_pCoinRight;
        Bound<TextField> tf_wallpaper;
        Bound<TextField> tf_getWallpaper;
        Bound<TextField> tf_exchangeTitle;
        Bound<DisplayObject> mc_shopNotif;
    };
    View _view;
    // The main list's buttons by name once wrapped (they live as long as the screen).
    std::map<std::string, ButtonOnScroll*> _mainButtons;
    std::map<std::string, Row> _rows;
    std::unique_ptr<Scroll> _scroll;
    std::string _buyingWallpaperID;
    HandlerId _backHandler = 0;
    HandlerId _infoHandler = 0;
    ListenerId _escape = 0;
    void (ShopScreen::*_back)(Event*) = nullptr;
    bool _infoShown = false;
};

} // namespace vexlo
