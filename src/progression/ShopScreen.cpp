/*
 * Runs the shop: the main list with the gacha buttons and the way into the exchange, and the
 * exchange list where wallpapers are bought with platinum coins. One scroll serves whichever list
 * is on show, so changing lists disposes it and builds another, while closing the shop merely
 * pauses it for the next visit. Scene buttons are wrapped as scroll buttons on first use and
 * afterwards only paused and resumed. The back button and Escape share one current handler, which
 * is switched between leaving the shop and leaving the exchange. A purchase goes from the tapped
 * row through a question dialog to the payment, and ownership and balance are checked again before
 * anything is granted.
 */
#include "progression/ShopScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/ItemOwnership.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "app/Wallet.h"
#include "match/MatchResults.h"
#include "online/SignIn.h"
#include "progression/GachaScreen.h"
#include "progression/HomeScreen.h"
#include "ranking/NewsScreen.h"
#include "runtime/Button.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "ui/Scroll.h"

#include <algorithm>

namespace vexlo {

namespace {

// These names serve three purposes: they find the button in the main list, act as its key in
// _mainButtons, and reach rollGacha as the parameter that decides the kind.
constexpr char const* GACHA_BUTTONS[] = {"btn_getAvatar", "btn_getFrame"};
constexpr char const* EXCHANGE_BUTTON = "btn_getWallpaper";

// The wallpapers on sale: every one but the default.
std::vector<CatalogItem const*> wallpapersOnSale()
{
    std::vector<CatalogItem const*> items;
    for (CatalogItem const& item : itemCatalog(ItemKind::Wallpaper))
        if (item.id != DEFAULT_ITEM_ID)
            items.push_back(&item);
    return items;
}

// An id outside the catalogue costs 0. The ids passed in are keys of _rows, which bind fills from
// the same catalogue, so that case does not come up in the purchase.
int wallpaperPrice(std::string_view id)
{
    CatalogItem const* item = findCatalogItem(ItemKind::Wallpaper, id);
    return item ? item->price : 0;
}

} // namespace

ShopScreen::ShopScreen(App& app)
    : GameArea(app)
{
}

// The key handler captures this, so it has to be removed before the object goes.
ShopScreen::~ShopScreen()
{
    if (_scroll)
        _scroll->dispose();
    _app.keyboard.remove(_escape);
}

// Both lists are built on the first call, whichever language is asked for, and live until the
// program ends, so the returned reference stays valid.
std::vector<std::string> const& ShopScreen::shopInfos(bool japanese)
{
    static std::vector<std::string> const ja = {
        "■コイン（黄）\nミッションを達成すると獲得できます。ガチャに使えます。",
        "■プラチナコイン（白）\nガチャから所有済みアイテムが出た場合、自動でプラチナコインに変換されます。交換所で特別"
        "アイテ"
        "ムと交換できます。",
        "■ガチャの確率\nノーマル → 80%\nレア → 20%",
        "■アバター変更方法\n入手したアバターなどはホーム画面左上のプロフィールから変更できます。",
    };
    static std::vector<std::string> const en = {
        "■Coins\nThey can be earned by completing missions and used for Gacha.",
        "■Platinum Coins\nWhen an owned item is obtained from Gacha, it is automatically converted into Platinum "
        "Coins. They can be exchanged for special items.",
        "■Gacha Probability\nCommon → 80%\nRare → 20%",
        "■How to change Avatar\nTap 'Profile' in the upper left of home screen.",
    };
    return japanese ? ja : en;
}

void ShopScreen::bind(SceneBinder const& shop, SceneBinder const& home)
{
    _view.screen = shop.root();
    shop.bind(_view.tf_title, "tf_title");
    shop.bind(_view.tf_back, "tf_back");
    shop.bind(_view.btn_back, "btn_back");
    shop.bind(_view.btn_info, "btn_info");
    shop.bind(_view.tf_coins, "mc_ownedCoins.tf_coins");
    shop.bind(_view.tf_pCoins, "mc_ownedPCoins.tf_coins");
    shop.bind(_view.mc_frame, "mc_frame");
    shop.bind(_view.mc_mask, "mc_mask");
    shop.bind(_view.mc_list, "mc_list");
    shop.bind(_view.mc_exchange_list, "mc_exchange_list");
    shop.bind(_view.tf_gacha, "mc_list.tf_gacha");
    shop.bind(_view.tf_avatar, "mc_list.tf_avatar");
    shop.bind(_view.tf_getAvatar, "mc_list.tf_getAvatar");
    shop.bind(_view.tf_frame, "mc_list.tf_frame");
    shop.bind(_view.tf_getFrame, "mc_list.tf_getFrame");
    shop.bind(_view.tf_exchange, "mc_list.tf_exchange");
    shop.bind(_view.icon_pCoinLeft, "mc_list.icon_pCoinLeft");
    shop.bind(_view.icon_pCoinRight, "mc_list.icon_pCoinRight");
    shop.bind(_view.tf_wallpaper, "mc_list.tf_wallpaper");
    shop.bind(_view.tf_getWallpaper, "mc_list.tf_getWallpaper");
    shop.bind(_view.tf_exchangeTitle, "mc_exchange_list.tf_exchangeTitle");
    // Checked here so that a scene without them fails at launch; wrapped on first use.
    for (char const* name : GACHA_BUTTONS)
        shop.get<Button>(std::string("mc_list.") + name);
    shop.get<Button>(std::string("mc_list.") + EXCHANGE_BUTTON);
    _rows.clear();
    for (CatalogItem const* item : wallpapersOnSale()) {
        // The catalogue id is both the row's key and the suffix of its scene names: an id of "3"
        // would bind icon_pCoin3, tf_price3 and btn_exchange3. A new wallpaper in the catalogue
        // therefore needs these objects in the scene.
        Row& row = _rows[item->id];
        shop.bind(row.icon, "mc_exchange_list.icon_pCoin" + item->id);
        shop.bind(row.price, "mc_exchange_list.tf_price" + item->id);
        shop.bind(row.button, "mc_exchange_list.btn_exchange" + item->id);
        // The thumbnail is the wallpaper's picture without the guide that shows where the cards lie.
        if (auto* thumbnail = dynamic_cast<Container*>(shop.root().find("mc_exchange_list.mc_wallpaper" + item->id)))
            if (DisplayObject* guide = thumbnail->child("dummy"))
                guide->setVisible(false);
    }
    home.bind(_view.mc_shopNotif, "mc_shopNotif");
}

bool ShopScreen::shown() const
{
    // The bound check makes this answer false, instead of reaching for the screen, when it is
    // asked before bind.
    return _view.screen.bound() && _view.screen->visible();
}

bool ShopScreen::exchangeShown() const
{
    return shown() && _view.mc_exchange_list->visible();
}

// ---- badge and counters ----

bool ShopScreen::anyBuyableItems(PlayerData const& data, Wallet const& wallet)
{
    // Coins for one roll are enough for a yes, even if no wallpaper can be afforded. Below that
    // price, one unowned wallpaper within the platinum balance decides it.
    if (wallet.coins() >= GACHA_PRICE)
        return true;
    double const platinum = wallet.platinumCoins();
    for (CatalogItem const* item : wallpapersOnSale())
        if (!ownsItem(data, ItemKind::Wallpaper, item->id) && item->price <= platinum)
            return true;
    return false;
}

bool ShopScreen::anyBuyableItems() const
{
    return anyBuyableItems(_app.data, _app.wallet);
}

void ShopScreen::updateShopBadge()
{
    // Lets callers ask for the badge before the home is bound; nothing happens then.
    if (!_view.mc_shopNotif.bound())
        return;
    // A player with a play count of 0 sees no badge, whatever the balance.
    _view.mc_shopNotif->setVisible(_app.data._playCount > 0 && anyBuyableItems());
}

void ShopScreen::showOwnedCoins()
{
    _view.tf_coins->setText(numberText(_app.wallet.coins()));
    _view.tf_pCoins->setText(numberText(_app.wallet.platinumCoins()));
}

// ---- opening and closing ----

void ShopScreen::showShop(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.home.removeHomeListeners();
    Container& screen = *_view.screen;
    _app.covers.hideCover();
    _app.covers.showCoverUnder(screen, COVER_ALPHA);
    _view.mc_frame->setMouseEnabled(true);
    showOwnedCoins();

    Localizer const& lang = _app.localizer;
    _view.tf_back->setText(lang.text("もどる", "Back"));
    // In Japanese these fields are left as they are; only the back label is set in both languages.
    if (!lang.japanese()) {
        _view.tf_title->setText("Shop");
        _view.tf_gacha->setText("Gacha");
        _view.tf_avatar->setText("Avatar");
        _view.tf_getAvatar->setText("Roll a Gacha");
        _view.tf_frame->setText("Avatar Frame");
        _view.tf_getFrame->setText("Roll a Gacha");
        _view.tf_exchange->setText("Platinum Coin Exchange");
        _view.tf_wallpaper->setText("Wallpaper");
        _view.tf_getWallpaper->setText("View products");
        _view.tf_exchangeTitle->setText("Wallpaper");
    }
    // The title's icons sit flush against the two ends of its text.
    TextField& exchange = *_view.tf_exchange;
    // Finds where centred text begins inside its field. With the field at x 100 and 300 wide and
    // text 200 wide, the text starts at 150 and ends at 350: a left icon 30 wide goes to 120, the
    // right one to 350.
    double const textLeft = exchange.x() + (exchange.width() - exchange.textWidth()) / 2;
    _view.icon_pCoinLeft->setX(textLeft - _view.icon_pCoinLeft->width());
    _view.icon_pCoinRight->setX(textLeft + exchange.textWidth());

    // Both lists rest at the viewport's left edge.
    _view.mc_list->setX(_view.mc_mask->x());
    _view.mc_exchange_list->setX(_view.mc_mask->x());
    _view.mc_exchange_list->setVisible(false);
    _view.mc_list->setVisible(true);
    showShopContents();

    listenBack(&ShopScreen::hideShop);
    attachListeners();
    screen.setVisible(true);
}

// Used both on opening the shop and on coming back from the exchange. A scroll paused by hideShop
// is still there and is reused, while hideExchange has disposed its own, so a new one is made for
// the main list. Either way the list starts at the top.
void ShopScreen::showShopContents()
{
    for (char const* name : GACHA_BUTTONS)
        manageGachaButton(name);
    manageExchangeButton(EXCHANGE_BUTTON);
    Container& list = *_view.mc_list;
    if (!_scroll)
        makeScroll(list, MAIN_BOTTOM_MARGIN);
    // The scroll's max is the list's y when its top meets the top of the mask; scrolling down
    // lowers y towards min.
    list.setY(_scroll->max());
    _scroll->resume();
}

// The scroll and the wrapped buttons survive, paused, for the next showShop. The home's listeners
// come back here, which a caller going elsewhere has to allow for.
void ShopScreen::hideShop(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    setMainButtonsActive(false);
    if (_scroll)
        _scroll->pause();
    detachListeners();
    _view.screen->setVisible(false);
    _app.covers.hideCover();
    _app.home.addHomeListeners();
}

void ShopScreen::manageGachaButton(std::string const& name)
{
    // Wrapping happens once per name. Later visits find the wrapper in the map and only resume it,
    // so the button is not wrapped a second time.
    auto found = _mainButtons.find(name);
    if (found == _mainButtons.end()) {
        DisplayObject& source = _view.mc_list->require(name);
        found = _mainButtons
                    .emplace(name,
                        &ButtonOnScroll::wrap(
                            source, TAP_THRESHOLD, [this](ButtonOnScroll::Params const& p) { rollGacha(p); }, {name}))
                    .first;
    }
    found->second->resume();
}

void ShopScreen::manageExchangeButton(std::string const& name)
{
    auto found = _mainButtons.find(name);
    if (found == _mainButtons.end()) {
        DisplayObject& source = _view.mc_list->require(name);
        found = _mainButtons
                    .emplace(name,
                        &ButtonOnScroll::wrap(source, TAP_THRESHOLD,
                            [this](ButtonOnScroll::Params const& p) { showExchange(p); }, {name}))
                    .first;
    }
    // Resumed on each call, because showExchange and hideShop leave the main buttons paused.
    found->second->resume();
}

void ShopScreen::setMainButtonsActive(bool active)
{
    for (auto const& [name, button] : _mainButtons)
        active ? button->resume() : button->pause();
}

void ShopScreen::makeScroll(Container& list, double bottomMargin)
{
    // Only one scroll may drive the lists, so the one for the previous list goes first.
    disposeScroll();
    Shape const& mask = *_view.mc_mask;
    // Example: with the mask at y 200 and 600 high, a list 900 high and a margin of 50, min is 800
    // - 950 = -150 and the list can travel from 200 to -150. A list 300 high would give 450, so
    // min is held at 200 and the list has no room to move.
    double const max = mask.y();
    // A list shorter than the viewport rests at the top.
    double const min = std::min(max, mask.y() + mask.height() - (list.height() + bottomMargin));
    list.setY(max);
    // The whole stage is the touch area, so that a drag that starts on a label moves the list.
    _scroll = std::make_unique<Scroll>(
        _app.stage, _app.stage, &*_view.mc_mask, list, true, min, max, _app._targetFrameRate, 1);
    // Handed over paused: both callers resume it once the list is ready.
    _scroll->pause();
}

void ShopScreen::disposeScroll()
{
    if (_scroll) {
        _scroll->dispose();
        _scroll.reset();
    }
}

// ---- gacha entry ----

void ShopScreen::rollGacha(ButtonOnScroll::Params const& params)
{
    // A second tap landing in the same dispatch finds the shop closed already.
    if (!shown() || params.empty())
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    // The coins are only compared with the price here; this method takes none.
    if (_app.wallet.coins() < GACHA_PRICE) {
        if (_scroll)
            _scroll->pause();
        Localizer const& lang = _app.localizer;
        showDialog(lang.text("確認", "Oops!"), lang.text("コインが足りません", "You are short of Coins."),
            lang.text("とじる", "Close"), [this](Event&) { closeShopDialog(); });
        return;
    }
    // Any name other than the frame button's opens the avatar gacha, so a further gacha button
    // needs its own case here.
    ItemKind const kind = params[0] == "btn_getFrame" ? ItemKind::Frame : ItemKind::Avatar;
    // hideShop gives the home its listeners back, so removing them has to come after this call,
    // not before.
    hideShop();
    // The home stays hidden and deaf until the roll brings the shop back.
    _app.home.removeHomeListeners();
    _app.screens.home().setVisible(false);
    _app.gacha.showGacha(kind);
}

// Used to close the dialogs of both lists. The scroll was paused when the dialog opened and
// resumes only if the shop is still on show.
void ShopScreen::closeShopDialog()
{
    _app.displayUtils.disposeDialog();
    if (_scroll && shown())
        _scroll->resume();
}

// Without a second label the dialog gets no second handler; with one, that button just closes the
// dialog. The first handler does not close anything by itself, so it must call closeShopDialog or
// bring up the next dialog, as the paths of buyWallpaper do.
void ShopScreen::showDialog(std::string const& title, std::string const& message, std::string const& label,
    EventHandler first, std::string const& second)
{
    EventHandler close = [this](Event&) { closeShopDialog(); };
    _app.displayUtils.attachDialog(_app.displayUtils.createDialog(
        title, message, label, std::move(first), second, second.empty() ? EventHandler {} : close));
}

// ---- exchange ----

void ShopScreen::showExchange(ButtonOnScroll::Params const&)
{
    // A repeated tap while the exchange is open would otherwise throw away its scroll and build it
    // again.
    if (!shown() || exchangeShown())
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    setMainButtonsActive(false);
    disposeScroll();
    _view.mc_list->setVisible(false);

    Container& list = *_view.mc_exchange_list;
    makeScroll(list, EXCHANGE_BOTTOM_MARGIN);
    _scroll->resume();

    for (auto& [id, row] : _rows) {
        if (!row.wrapped) {
            row.wrapped = &ButtonOnScroll::wrap(
                *row.button, TAP_THRESHOLD, [this](ButtonOnScroll::Params const& p) { confirmBuyWallpaper(p); }, {id});
            // From here on row.button means the wrapper, so showRow measures and hides the object
            // that is actually in the list.
            row.button = *row.wrapped;
        }
        // Must come before showRow, which pauses the buttons of owned wallpapers again. The other
        // way round, an owned row would go on taking taps.
        row.wrapped->resume();
        showRow(id);
    }
    listenBack(&ShopScreen::hideExchange);
    list.setVisible(true);
}

// Draws a row from the current ownership, so it serves both the opening of the list and the moment
// after a purchase. The id must be a key of _rows, since at() throws for any other.
void ShopScreen::showRow(std::string const& id)
{
    Row& row = _rows.at(id);
    TextField& price = *row.price;
    DisplayObject& button = *row.button;
    if (ownsItem(_app.data, ItemKind::Wallpaper, id)) {
        // An owned row has no button or coin icon, so its text takes over the button's place and
        // width.
        price.setX(button.x());
        price.setWidth(button.width());
        price.setText(_app.localizer.text("獲得済み", "Owned"));
        DisplayUtils::setExistingTextColor({&price}, OWNED_COLOR, "center");
        row.icon->setVisible(false);
        button.setVisible(false);
        if (row.wrapped)
            row.wrapped->pause();
        return;
    }
    price.setText(std::to_string(wallpaperPrice(id)));
    // The field is fitted to its text before centring, with 10 to spare, so the width follows the
    // length of the price.
    price.setWidth(price.textWidth() + 10);
    centerTextWithIcon(price, *row.icon, button.x() + button.width() / 2);
}

// Centres icon and text as one block and keeps the distance between them, so calling it again does
// not make them drift. With the icon at 100, the label at 140, text 60 wide and the centre at 200,
// the gap is 40 and the total 100: the icon moves to 150, the label to 190, and the text ends at
// 250.
void ShopScreen::centerTextWithIcon(TextField& label, DisplayObject& icon, double centreX)
{
    double const gap = label.x() - icon.x();
    double const total = gap + label.textWidth();
    icon.setX(centreX - total / 2);
    label.setX(icon.x() + gap);
}

void ShopScreen::hideExchange(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    for (auto& [id, row] : _rows)
        if (row.wrapped)
            row.wrapped->pause();
    // Has to precede showShopContents, which makes a scroll only when there is none; otherwise the
    // main list would be left with the scroll of the hidden one.
    disposeScroll();
    _view.mc_exchange_list->setVisible(false);
    showShopContents();
    // Back now leaves the shop again instead of the exchange.
    listenBack(&ShopScreen::hideShop);
    _view.mc_list->setVisible(true);
}

void ShopScreen::confirmBuyWallpaper(ButtonOnScroll::Params const& params)
{
    // Drops a tap that arrives once the exchange is closed, and an id without a row, before the
    // price is looked up.
    if (!exchangeShown() || params.empty() || !_rows.contains(params[0]))
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    if (_scroll)
        _scroll->pause();
    // The dialog's answer carries no item, so the choice is kept here for buyWallpaper.
    _buyingWallpaperID = params[0];
    Localizer const& lang = _app.localizer;
    if (_app.wallet.platinumCoins() >= wallpaperPrice(_buyingWallpaperID)) {
        showDialog(
            lang.text("確認", "Get this item?"),
            lang.text("プラチナコインを使ってこの壁紙を獲得しますか？", "Spend Platinum Coins to get this item?"),
            lang.text("獲得する", "Yes"), [this](Event&) { buyWallpaper(); }, lang.text("やめる", "Cancel"));
    } else {
        showDialog(lang.text("確認", "Oops!"),
            lang.text("プラチナコインが足りません", "You are short of Platinum Coins."), lang.text("とじる", "Close"),
            [this](Event&) { closeShopDialog(); });
    }
}

void ShopScreen::buyWallpaper()
{
    // A copy, because the member is cleared below while the id is still needed for the row, the
    // ownership and the log.
    std::string const id = _buyingWallpaperID;
    PlayerData& data = _app.data;
    // Answered twice, or the wallpaper came some other way: it is not sold again.
    if (id.empty() || ownsItem(data, ItemKind::Wallpaper, id)) {
        closeShopDialog();
        return;
    }
    int const price = wallpaperPrice(id);
    // The balance may have changed since the question was asked: the payment is checked again.
    if (!_app.wallet.payPlatinumCoins(price)) {
        Localizer const& lang = _app.localizer;
        showDialog(lang.text("確認", "Oops!"),
            lang.text("プラチナコインが足りません", "You are short of Platinum Coins."), lang.text("とじる", "Close"),
            [this](Event&) { closeShopDialog(); });
        return;
    }
    // Cleared as soon as the payment succeeds: a second answer to the same question finds no id
    // and just closes the dialog.
    _buyingWallpaperID.clear();
    // Bought, not won: no "NEW" mark, and no pick that the wallpaper mission would count.
    addOwnedItem(data, ItemKind::Wallpaper, id, MarkNew::No);
    setCurrentItem(data, ItemKind::Wallpaper, id);
    // Written once, after both the ownership and the current wallpaper are set, so the two are
    // saved together.
    data.flush();

    showOwnedCoins();
    // The payment may have used up what the badge was pointing at, and this wallpaper no longer
    // counts as buyable.
    updateShopBadge();
    _app.results.updateMissions();
    showRow(id);

    Localizer const& lang = _app.localizer;
    showDialog(lang.text("確認", "Cheers!"),
        lang.text("獲得した壁紙に変更しました！プロフィールからいつでも変更できます",
            "Applied this wallpaper! You can change it anytime in Profile."),
        lang.text("とじる", "Close"), [this](Event&) { closeShopDialog(); });
    _app.signIn.logEvent("get_wallpaper", {{"item_id", id}});
    _app.signIn.logEvent("spend_platinum_coins", {{"value", price}});
}

// ---- info ----

void ShopScreen::showShopInfo()
{
    _app.sound.playSE(SoundEffects::_clickSE);
    if (_scroll)
        _scroll->pause();
    // Keeps Escape from closing the shop or the exchange behind the info.
    _infoShown = true;
    _app.news.showInfo(shopInfos(_app.localizer.japanese()), [this] { hideShopInfo(); });
}

void ShopScreen::hideShopInfo()
{
    _infoShown = false;
    _app.news.hideInfo(*_view.screen);
    // Whichever list was open goes back to its top before its scroll resumes.
    visibleList().setY(_view.mc_mask->y());
    if (_scroll)
        _scroll->resume();
}

Container& ShopScreen::visibleList() const
{
    return _view.mc_exchange_list->visible() ? *_view.mc_exchange_list : *_view.mc_list;
}

// ---- listeners ----

void ShopScreen::listenBack(void (ShopScreen::*handler)(Event*))
{
    Button& back = *_view.btn_back;
    // The previous handler goes first, or one tap would run both hideExchange and hideShop. An id
    // of 0 means none is attached.
    if (_backHandler)
        _app.displayUtils.removeMouseListener(back, EventType::Tap, _backHandler);
    // Escape calls this same handler with a null event, so it always does what the back button
    // does at that moment, minus the click sound.
    _back = handler;
    _backHandler = _app.displayUtils.addMouseListener(
        back, EventType::Tap, [this, handler](Event& tap) { (this->*handler)(&tap); });
}

void ShopScreen::attachListeners()
{
    // Removing an earlier handler first means that showShop on an open shop does not leave two of
    // them.
    if (_infoHandler)
        _app.displayUtils.removeMouseListener(*_view.btn_info, EventType::Tap, _infoHandler);
    _infoHandler
        = _app.displayUtils.addMouseListener(*_view.btn_info, EventType::Tap, [this](Event&) { showShopInfo(); });
    _app.keyboard.remove(_escape);
    // Escape is the back button, as on the other screens with one; not under a dialog or the info.
    _escape = _app.keyboard.onKey([this](KeyInput const& key) {
        if (key.key != KeyCode::Escape || !shown() || _infoShown || !_back)
            return;
        if (_app.stage.child(DisplayUtils::DIALOG_NAME))
            return;
        (this->*_back)(nullptr);
    });
}

void ShopScreen::detachListeners()
{
    if (_backHandler)
        _app.displayUtils.removeMouseListener(*_view.btn_back, EventType::Tap, _backHandler);
    if (_infoHandler)
        _app.displayUtils.removeMouseListener(*_view.btn_info, EventType::Tap, _infoHandler);
    // The ids go back to 0 so that the next opening does not try to remove handlers that are
    // already gone, and _back to null so that Escape has nothing to call.
    _backHandler = 0;
    _infoHandler = 0;
    _back = nullptr;
    _app.keyboard.remove(_escape);
    _escape = 0;
}

} // namespace vexlo
