/*
 * Plays one roll of a prize machine and settles its outcome before anything moves. showGacha takes
 * the payment, has takeRoll draw and store the prize, builds the hidden prize, captions and OK
 * button, then starts a chain in which the end of one stage starts the next, from turnHandle to
 * reveal. The chain only reads what the roll left in _roll, and _stage guards both ends: a roll
 * starts only from Idle, and hideGacha acts only in Revealed. bind must have run before a roll,
 * because the stages reach straight through the bound objects.
 */
#include "progression/GachaScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/ItemOwnership.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "app/Wallet.h"
#include "match/MatchResults.h"
#include "online/SignIn.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileScreen.h"
#include "progression/ShopScreen.h"
#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Random.h"
#include "runtime/TextField.h"

namespace vexlo {

namespace {

constexpr char const* DETAIL_SYMBOL = "GachaDetail";
constexpr char const* OK_SYMBOL = "OkButton";
// Drawing positions among the screen's children: behind the machine, then in front of it.
constexpr int CAPSULE_BEHIND = 1;
constexpr int CAPSULE_IN_FRONT = 3;

} // namespace

// The default source captures the App by reference and reads app.random at the time of each draw,
// so the App has to outlive this screen.
GachaScreen::GachaScreen(App& app)
    : GameArea(app)
    , _randomNum([&app](double min, double max) { return getRandomNum(min, max, app.random); })
{
}

GachaScreen::~GachaScreen() = default;

// Dotted names are paths below the root. A capsule half and its picture are bound separately
// because the half is what moves and fades, while smoothing is set on the picture inside it.
void GachaScreen::bind(SceneBinder const& gacha)
{
    _view.screen = gacha.root();
    gacha.bind(_view.tf_title, "tf_title");
    gacha.bind(_view.mc_handle, "mc_handle");
    gacha.bind(_view.mc_capsule, "mc_capsule");
    gacha.bind(_view.mc_left, "mc_capsule.mc_left");
    gacha.bind(_view.mc_right, "mc_capsule.mc_right");
    gacha.bind(_view.leftPicture, "mc_capsule.mc_left.picture");
    gacha.bind(_view.rightPicture, "mc_capsule.mc_right.picture");
}

bool GachaScreen::shown() const
{
    // The bound test comes first, so asking before bind gives false instead of reaching through an
    // unbound screen.
    return _view.screen.bound() && _view.screen->visible();
}

Container* GachaScreen::captions() const
{
    // An empty handle gives a null pointer, and dynamic_cast passes null through, so callers get
    // null between rolls. okButton works the same way.
    return dynamic_cast<Container*>(_captions.get());
}

DisplayObject* GachaScreen::prizePicture() const
{
    return _prize.get();
}

Button* GachaScreen::okButton() const
{
    return dynamic_cast<Button*>(_ok.get());
}

// ---- the draw ----

std::string GachaScreen::decideGachaPrize(ItemKind kind, RandomNum const& randomNum, int rareProbability)
{
    // With whole numbers from 1 to 100 and a probability of 20, the answers 1 to 20 are rare and
    // 21 to 100 common. A probability of 0 never gives a rare prize, since the lowest answer is 1.
    bool const rare = randomNum(1, 100) <= rareProbability;
    std::vector<std::string> const rarePool = itemPool(kind, Rarity::Rare);
    // An empty rare pool falls back to the common one.
    std::vector<std::string> const& pool = rare && !rarePool.empty() ? rarePool : itemPool(kind, Rarity::Common);
    // The rare pool is chosen only when it has items, so an empty pool here means that there are
    // no common items either. Leaving now also keeps size() - 1 below from wrapping round to a
    // huge number.
    if (pool.empty())
        return std::string(DEFAULT_ITEM_ID);
    // A pool of five asks for a number from 0 to 4; the cast drops any fraction, so 3.7 picks
    // index 3.
    auto index = static_cast<std::size_t>(randomNum(0, static_cast<double>(pool.size()) - 1));
    // A replaced source that answers out of range still draws an item of the pool.
    index = std::min(index, pool.size() - 1);
    return pool[index];
}

std::string GachaScreen::decideGachaPrize(ItemKind kind)
{
    return decideGachaPrize(kind, _randomNum, RARE_PROBABILITY);
}

// ---- a roll ----

void GachaScreen::showGacha(ItemKind kind)
{
    // One roll at a time: a second call while one is on screen changes nothing.
    if (_stage != Stage::Idle)
        return;
    // Paying is the first change a roll makes, so a refusal can leave before a prize is drawn or
    // the machine is touched.
    if (!_app.wallet.payCoins(PRICE)) {
        // The balance changed since the shop looked at it: no roll, nothing taken.
        _app.screens.home().setVisible(true);
        _app.shop.showShop();
        return;
    }
    // Kept as a member because reveal needs limitHit seconds later, and lastRoll still answers
    // after the screen has closed.
    _roll = takeRoll(kind);

    Localizer const& lang = _app.localizer;
    _view.tf_title->setText(
        kind == ItemKind::Frame ? lang.text("アバターフレーム", "Avatar Frame") : lang.text("アバター", "Avatar"));
    // Done before the screen becomes visible, so the opened capsule of the previous roll is not
    // seen.
    resetMachine();
    _view.screen->setVisible(true);
    createRollObjects(_roll);

    _stage = Stage::Waiting;
    // First link of the chain. _step holds the handle of the stage under way and is overwritten by
    // the following ones.
    _step = _app.tweens.delayedCall(_timers, 0.5, [this] { turnHandle(); });
}

GachaScreen::Roll GachaScreen::takeRoll(ItemKind kind)
{
    PlayerData& data = _app.data;
    Roll roll;
    roll.kind = kind;
    roll.id = decideGachaPrize(kind);
    CatalogItem const* item = findCatalogItem(kind, roll.id);
    // The rarity is read from the item, not from the draw: a rare draw that fell back to the
    // common pool must be labelled Common. An id that the catalogue does not know counts as Common
    // too.
    roll.rarity = item ? item->rarity : Rarity::Common;
    // Adding the item also answers whether it was new, so no ownership check is needed beforehand.
    // Any answer other than Added is treated as a duplicate and paid out in platinum coins.
    roll.isNew = addOwnedItem(data, kind, roll.id, MarkNew::Yes) == AddResult::Added;
    std::string const kindName = kind == ItemKind::Frame ? "frame" : "avatar";
    if (roll.isNew) {
        _app.profile.updateProfileBadge();
        _app.results.updateMissions();
        _app.signIn.logEvent("get_" + kindName, {{"item_id", roll.id}});
    } else {
        roll.limitHit = _app.wallet.addPlatinumCoinsUpToLimit(DUPLICATE_PLATINUM_COINS).limitHit;
        _app.signIn.logEvent("get_platinum_coins", {{"value", DUPLICATE_PLATINUM_COINS}});
    }
    // Placed after both branches, so one flush serves a new item and a duplicate's coins alike.
    data.flush();
    // The home and the shop each have their own coin display, and the payment has made both out of
    // date.
    _app.home.showOwnedCoins();
    _app.shop.showOwnedCoins();
    _app.shop.updateShopBadge();
    _app.signIn.logEvent("spend_coins", {{"value", PRICE}});
    return roll;
}

// Undoes what the stages of the last roll left behind: the handle at 360, the halves parted and
// transparent, the capsule at full size in front of the machine.
void GachaScreen::resetMachine()
{
    // The turn is a tween to 360, so a handle still standing at 360 would have nothing left to
    // turn.
    _view.mc_handle->setRotation(0);
    DisplayObject& left = *_view.mc_left;
    DisplayObject& right = *_view.mc_right;
    left.setX(LEFT_HALF_X);
    right.setX(RIGHT_HALF_X);
    left.setAlpha(1);
    right.setAlpha(1);
    Container& capsule = *_view.mc_capsule;
    capsule.setScaleX(CAPSULE_SMALL_SCALE);
    capsule.setScaleY(CAPSULE_SMALL_SCALE);
    capsule.setY(CAPSULE_REST_Y);
    setCapsuleSmoothing(true);
    _view.screen->setChildIndex(capsule, CAPSULE_BEHIND);
}

void GachaScreen::createRollObjects(Roll const& roll)
{
    Container& main = _app.screens.main();
    DisplayUtils& utils = _app.displayUtils;
    bool const japanese = _app.localizer.japanese();

    // The prize: its own picture, not the profile's shared one.
    std::string const symbol = (roll.kind == ItemKind::Frame ? "Frame" : "Chara") + roll.id;
    std::unique_ptr<DisplayObject> item = utils.addAsset(symbol, "");
    // The item is scaled before it is converted, so the bitmap is made from the enlarged picture
    // and its width and height can be used for centring. The item itself belongs to this function
    // and goes when it returns.
    double const scale = roll.kind == ItemKind::Frame ? FRAME_SCALE : CHARA_SCALE;
    item->setScaleX(scale);
    item->setScaleY(scale);
    std::unique_ptr<Bitmap> picture = utils.convertToBitmap(*item);
    picture->setName("mc_prize");
    // Centres the picture on the prize point: a width of 300 gives x = 320 - 150 = 170.
    picture->setX(PRIZE_CENTRE_X - picture->width() / 2);
    picture->setY(PRIZE_CENTRE_Y - picture->height() / 2);
    picture->setVisible(false);
    // The main container takes ownership and the screen keeps only a weak handle, which is why
    // later stages test the prize before using it.
    _prize = &main.add(std::move(picture));

    auto& captions = static_cast<Container&>(utils.addAsset(DETAIL_SYMBOL, "mc_gachaDetail", main));
    captions.setVisible(false);
    captions.setMouseChildren(false);
    auto& rarity = captions.requireAs<TextField>("tf_rarity");
    rarity.setText(std::string(rarityLabel(roll.rarity, japanese)));
    DisplayUtils::setExistingTextColor({&rarity}, roll.rarity == Rarity::Rare ? 0xFFD23F : 0xFFFFFF);
    // The new-item mark leans on the rarity's last letter, however long the label is.
    DisplayObject& mark = captions.require("tf_new");
    // Half of the field's width plus half of the text's width is where a centred text ends. With x
    // 100, width 200 and text width 80, the text ends at 240 and the mark starts at 224, 16 before
    // that.
    mark.setX(rarity.x() + (rarity.width() + rarity.textWidth()) / 2 - NEW_MARK_OVERLAP);
    mark.setVisible(roll.isNew);
    auto& note = captions.requireAs<TextField>("tf_note");
    note.setVisible(!roll.isNew);
    note.setText(roll.isNew ? ""
                            : _app.localizer.text("所有済みアイテムのため\nプラチナコイン3枚に変換されました",
                                "You already own this item. It was converted to 3 Platinum Coins."));
    _captions = &captions;

    // The cover is placed relative to the prize, so the prize must already be on the main
    // container.
    _app.covers.showCoverUnder(*_prize.get(), START_COVER_ALPHA);

    DisplayObject& ok = utils.addAsset(OK_SYMBOL, "mc_gachaOk", main, OK_X, OK_Y);
    // The button stays hidden and has no listener until reveal, so the roll cannot be closed
    // halfway.
    ok.setVisible(false);
    _ok = &ok;
}

// ---- the stages ----

void GachaScreen::turnHandle()
{
    _stage = Stage::Turning;
    _app.sound.playSE(SoundEffects::_twistSE);
    _step = _app.tweens.start(Tween(1, Ease::CubicInOut)
                                  .to(&*_view.mc_handle, TweenProperty::Rotation, 360)
                                  .owner(_timers)
                                  .onComplete([this] { dropCapsule(); }));
}

void GachaScreen::dropCapsule()
{
    _stage = Stage::Dropping;
    _step = _app.tweens.start(Tween(0.5, Ease::BounceOut)
                                  .to(&*_view.mc_capsule, TweenProperty::Y, CAPSULE_LANDING_Y)
                                  .owner(_timers)
                                  .onComplete([this] { pauseBeforeRising(); }));
}

void GachaScreen::pauseBeforeRising()
{
    _stage = Stage::Pausing;
    _step = _app.tweens.delayedCall(_timers, 0.2, [this] { raiseCapsule(); });
}

void GachaScreen::raiseCapsule()
{
    _stage = Stage::Rising;
    Container& capsule = *_view.mc_capsule;
    // Brought forward before it grows, otherwise the machine would be drawn over the enlarged
    // capsule.
    _view.screen->setChildIndex(capsule, CAPSULE_IN_FRONT);
    // Unfiltered while it grows, as the prize while it pops.
    setCapsuleSmoothing(false);
    // One tween carries scale and height, so they finish together: the scale goes from 0.25 to 1
    // while y returns from 568 to 310.
    _step = _app.tweens.start(Tween(1, Ease::QuinticInOut)
                                  .to(&capsule, TweenProperty::ScaleX, 1)
                                  .to(&capsule, TweenProperty::ScaleY, 1)
                                  .to(&capsule, TweenProperty::Y, CAPSULE_REST_Y)
                                  .owner(_timers)
                                  .onComplete([this] {
                                      setCapsuleSmoothing(true);
                                      reveal();
                                  }));
}

void GachaScreen::setCapsuleSmoothing(bool smoothing)
{
    _view.leftPicture->setSmoothing(smoothing);
    _view.rightPicture->setSmoothing(smoothing);
}

void GachaScreen::reveal()
{
    _stage = Stage::Revealed;
    // Both halves travel 400 outwards, from -160 to -560 and from -55 to 345, and fade out on the
    // way.
    _app.tweens.start(Tween(0.4, Ease::QuinticOut)
                          .to(&*_view.mc_left, TweenProperty::X, LEFT_HALF_OPEN_X)
                          .to(&*_view.mc_left, TweenProperty::Alpha, 0)
                          .to(&*_view.mc_right, TweenProperty::X, RIGHT_HALF_OPEN_X)
                          .to(&*_view.mc_right, TweenProperty::Alpha, 0)
                          .owner(_timers));
    if (auto* prize = dynamic_cast<Bitmap*>(_prize.get())) {
        prize->setVisible(true);
        // Unfiltered while it pops (a filtered scale of the whole picture costs a frame's budget),
        // smoothed again once it rests at its size.
        prize->setSmoothing(false);
        _app.displayUtils.bounce(*prize, prize->x(), prize->y(), prize->width(), prize->height());
        _app.tweens.delayedCall(_timers, BOUNCE_SECONDS, [this] {
            // The prize is looked up again instead of being captured: the OK button already works
            // during the pop, and a quick tap removes the picture before this call runs.
            if (auto* rested = dynamic_cast<Bitmap*>(_prize.get()))
                rested->setSmoothing(true);
        });
    }
    _app.tweens.start(Tween(0.5).to(&_app.covers.cover(), TweenProperty::Alpha, REVEAL_COVER_ALPHA).owner(_timers));
    if (DisplayObject* ok = _ok.get()) {
        ok->setVisible(true);
        // The listener's id is kept so that removeRollObjects can detach it.
        _okHandler = _app.displayUtils.addMouseListener(*ok, EventType::Tap, [this](Event& tap) { hideGacha(&tap); });
    }
    if (DisplayObject* captions = _captions.get())
        captions->setVisible(true);
    _app.sound.playSE(SoundEffects::_prizeSE);
    // The coins were credited back in takeRoll; only the message waits until now, so that it does
    // not give away the result. limitHit can be set only for a duplicate.
    if (_roll.limitHit) {
        std::string const limit = numberText(_app.wallet.limit());
        Localizer const& lang = _app.localizer;
        _app.alert.show(lang.text("確認", "Note"),
            lang.text("プラチナコインは" + limit + "枚までしか持てません。超過分は消失します",
                "You can only have up to " + limit + " Platinum Coins."),
            "OK");
    }
}

void GachaScreen::hideGacha(Event* tap)
{
    // Ignores calls during the animation and a second call after closing, so the objects of a roll
    // are removed once.
    if (_stage != Stage::Revealed)
        return;
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    removeRollObjects();
    _view.screen->setVisible(false);
    // Set before the shop opens, so that a roll started from there passes the guard in showGacha.
    _stage = Stage::Idle;
    _app.screens.home().setVisible(true);
    _app.shop.showShop();
}

void GachaScreen::removeRollObjects()
{
    DisplayUtils& utils = _app.displayUtils;
    if (DisplayObject* ok = _ok.get()) {
        // An id of 0 means that no listener was attached. The listener is detached while the
        // button still exists, before the button is removed.
        if (_okHandler)
            utils.removeMouseListener(*ok, EventType::Tap, _okHandler);
        utils.remove(ok);
    }
    _okHandler = 0;
    utils.remove(_prize.get());
    utils.remove(_captions.get());
    _ok = nullptr;
    _prize = nullptr;
    _captions = nullptr;
}

} // namespace vexlo
