#pragma once
// The gacha `mc_gacha`: one roll of the avatar or the frame machine, from the draw to the reveal
// of the prize with its captions and OK button, then back to the shop.
//
// Every effect of a roll (the coins paid, the item or the platinum coins of a duplicate, the
// new-item mark, the counters of the missions) is decided, stored and flushed before the
// animation starts; the animation only shows the result, and a cover above the machine swallows
// every touch until the OK button is armed. The stages run one after another on tweens owned by
// this area: wait 0.5 s, the handle turns (1 s), the capsule drops (0.5 s), a pause of 0.2 s, the
// capsule grows to the front (1 s), the reveal.
//
// The draw takes its random numbers from a function that tests may replace; by default it is
// getRandomNum on the App's own source.
//
// Not for: the coin check before a roll (the shop does it; a roll it lets through that the wallet
// then refuses changes nothing and goes back to the shop), the catalogues, the profile lists.
//
// Traps: a second roll while one runs is ignored; the prize picture, captions and OK button are
// made for each roll on top of the screens and removed by hideGacha.

#include "app/GameArea.h"
#include "rules/ItemCatalog.h"
#include "runtime/Events.h"
#include "runtime/SceneBinder.h"
#include "runtime/TweenEngine.h"
#include "runtime/WeakHandle.h"

#include <functional>
#include <string>
#include <vector>

namespace vexlo {

class Bitmap;
class Button;
class Container;
class DisplayObject;
class TextField;

class GachaScreen : public GameArea {
public:
    static constexpr double PRICE = 100;
    static constexpr int RARE_PROBABILITY = 20;
    static constexpr double DUPLICATE_PLATINUM_COINS = 3;
    static constexpr double CAPSULE_REST_Y = 310;
    static constexpr double CAPSULE_LANDING_Y = 568;
    static constexpr double CAPSULE_SMALL_SCALE = 0.25;
    static constexpr double LEFT_HALF_X = -160;
    static constexpr double RIGHT_HALF_X = -55;
    static constexpr double LEFT_HALF_OPEN_X = -560;
    static constexpr double RIGHT_HALF_OPEN_X = 345;
    static constexpr double PRIZE_CENTRE_X = 320;
    static constexpr double PRIZE_CENTRE_Y = 568;
    static constexpr double CHARA_SCALE = 3;
    static constexpr double FRAME_SCALE = 2.6;
    static constexpr double OK_X = 80;
    static constexpr double OK_Y = 916;
    static constexpr double START_COVER_ALPHA = 0.1;
    static constexpr double REVEAL_COVER_ALPHA = 0.7;
    // The prize's elastic pop (DisplayUtils::bounce).
    static constexpr double BOUNCE_SECONDS = 0.5;
    static constexpr double NEW_MARK_OVERLAP = 16;

    // Where a roll's animation is; Idle between rolls.
    enum class Stage { Idle, Waiting, Turning, Dropping, Pausing, Rising, Revealed };
    using RandomNum = std::function<double(double min, double max)>;

    struct Roll {
        ItemKind kind = ItemKind::Avatar;
        std::string id;
        Rarity rarity = Rarity::Common;
        bool isNew = false;
        // The duplicate's platinum coins were clipped to the limit.
        bool limitHit = false;
    };

    explicit GachaScreen(App& app);
    ~GachaScreen();

    void bind(SceneBinder const& gacha);

    // The id drawn for the kind: rare when randomNum(1, 100) is at most rareProbability (and the
    // kind has rare items), then uniform within the pool by randomNum(0, size - 1).
    static std::string decideGachaPrize(ItemKind kind, RandomNum const& randomNum, int rareProbability);
    std::string decideGachaPrize(ItemKind kind);

    // One roll of the kind's machine (the shop has closed itself and hidden the home).
    void showGacha(ItemKind kind);
    // The OK button: back to the shop.
    void hideGacha(Event* tap = nullptr);

    void setRandomNum(RandomNum randomNum) { _randomNum = std::move(randomNum); }
    Stage stage() const { return _stage; }
    // The roll on screen or last shown.
    Roll const& lastRoll() const { return _roll; }
    bool shown() const;
    // The per-roll objects, while a roll is on screen (null otherwise).
    Container* captions() const;
    DisplayObject* prizePicture() const;
    Button* okButton() const;

private:
    void resetMachine();
    Roll takeRoll(ItemKind kind);
    void createRollObjects(Roll const& roll);
    void removeRollObjects();
    void turnHandle();
    void dropCapsule();
    void pauseBeforeRising();
    void raiseCapsule();
    void reveal();

    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_title;
        Bound<DisplayObject> mc_handle;
        Bound<Container> mc_capsule;
        Bound<DisplayObject> mc_left;
        Bound<DisplayObject> mc_right;
        // The halves' pictures.
        Bound<Bitmap> leftPicture;
        Bound<Bitmap> rightPicture;
    };
    void setCapsuleSmoothing(bool smoothing);
    View _view;
    RandomNum _randomNum;
    Stage _stage = Stage::Idle;
    Roll _roll;
    WeakHandle<DisplayObject> _captions;
    WeakHandle<DisplayObject> _prize;
    WeakHandle<DisplayObject> _ok;
    HandlerId _okHandler = 0;
    TweenHandle _step;
};

} // namespace vexlo
