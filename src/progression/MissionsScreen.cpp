/*
 * Decides when missions are evaluated and draws them as a scrolling list of rows in two tabs. An
 * update refreshes the player's counters and login day, lets the mission book record what was
 * achieved, logs it and sets the home badge. The list is built by copying template objects under
 * numbered names, and tearing it down finds the rows again by those names. A claim runs from a
 * row's button through the book to a cover that holds off touches, flying coins and an immediate
 * rebuild; a video row takes a detour through an advert and comes back with a fresh evaluation.
 */
#include "progression/MissionsScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "app/Wallet.h"
#include "match/ActivationRules.h"
#include "online/SignIn.h"
#include "online/TimeCheck.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileIcons.h"
#include "progression/ShopScreen.h"
#include "ranking/NewsScreen.h"
#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "runtime/Tween.h"
#include "services/Adverts.h"
#include "ui/ButtonOnScroll.h"
#include "ui/Scroll.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace vexlo {

namespace {

// The parts of row r are named by their template's name followed by r.
constexpr char const* ROW_PARTS[]
    = {"mc_frame", "tf_mission", "tf_progress", "tf_claim", "tf_amount", "mc_gauge", "mc_gaugeMask", "btn_claim"};

// The flying coins start from this point and scatter around it, in the coordinates of the main
// container they are added to.
constexpr double DESIGN_CENTRE_X = 320;
constexpr double DESIGN_CENTRE_Y = 568;

// A locked row's button: red at 0.8, green and blue at 0.5, each lifted by 60.
ColorTransform lockedTint()
{
    // Each channel is multiplied first and then offset: a grey of 100 turns into red 140 and green
    // and blue 110.
    ColorTransform tint;
    tint.redMultiplier = 0.8;
    tint.greenMultiplier = 0.5;
    tint.blueMultiplier = 0.5;
    tint.redOffset = tint.greenOffset = tint.blueOffset = 60;
    return tint;
}

// The whole text has to be one int: "12" gives 12, while "12a" (left over characters), "" and a
// value too large for int give none. "-1" does parse, so a caller that needs an index checks the
// sign itself.
std::optional<int> parseNumber(std::string const& text)
{
    int value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc {} || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

MissionsScreen::MissionsScreen(App& app)
    : GameArea(app)
{
}

// Defined here because the header only forward declares Scroll, and the unique_ptr needs the
// complete type to destroy it.
MissionsScreen::~MissionsScreen() = default;

// Has to run before the screen is shown or built, as those methods use the handles without
// checking them; shown() and refreshHomeBadge() do check. The language is looked at once here, so
// the fixed labels do not follow a later change.
void MissionsScreen::bind(SceneBinder const& missions, SceneBinder const& home)
{
    _view.screen = missions.root();
    missions.bind(_view.mc_background, "mc_background");
    missions.bind(_view.tf_title, "tf_title");
    missions.bind(_view.btn_info, "btn_info");
    missions.bind(_view.tf_coins, "mc_coins.tf_coins");
    missions.bind(_view.tf_today, "tf_today");
    missions.bind(_view.tf_allTime, "tf_allTime");
    missions.bind(_view.mc_todayNotif, "mc_todayNotif");
    missions.bind(_view.mc_allTimeNotif, "mc_allTimeNotif");
    missions.bind(_view.mc_mask, "mc_mask");
    missions.bind(_view.mc_list, "mc_list");
    missions.bind(_view.tf_mission, "mc_list.tf_mission");
    missions.bind(_view.tf_progress, "mc_list.tf_progress");
    missions.bind(_view.tf_amount, "mc_list.tf_amount");
    missions.bind(_view.tf_claim, "mc_list.tf_claim");
    missions.bind(_view.btn_claim, "mc_list.btn_claim");
    missions.bind(_view.tf_info, "tf_info");
    missions.bind(_view.btn_back, "btn_back");
    missions.bind(_view.tf_back, "tf_back");
    // The frame and the gauge are pre-rendered (and so replaced) on the first build: only their
    // presence is checked here.
    missions.get<Container>("mc_list.mc_frame");
    missions.get<Shape>("mc_list.mc_gauge");
    home.bind(_view.btn_missions, "btn_missions");
    home.bind(_view.tf_missions, "tf_missions");
    home.bind(_view.mc_missionsNotif, "mc_missionsNotif");
    // The claim animation takes the parent of this text as the place the coins fly to.
    home.bind(_view.homeCoins, "mc_ownedCoins.tf_coins");

    // In Japanese the texts drawn in the scene stay as they are; otherwise they are replaced, and
    // tf_info is left blank.
    if (!_app.localizer.japanese()) {
        _view.tf_title->setText("Missions");
        _view.tf_today->setText("Today");
        _view.tf_allTime->setText("Main");
        _view.tf_back->setText("Back");
        _view.tf_info->setText("");
    }
}

// ---- evaluation ----

bool MissionsScreen::evaluationAllowed() const
{
    TimeCheck const& check = _app.timeCheck;
    // While a check is running its result flag does not count, whatever it says.
    return !_app.activation._isDeactivated && !check._nowTestingTime && check._timeIsCorrect;
}

// The order matters: the owned counts and the login date are written into the player data before
// the book evaluates that same data, and the badge comes last because it reads the states the
// evaluation recorded.
void MissionsScreen::updateMissions()
{
    if (!evaluationAllowed())
        return;
    PlayerData& data = _app.data;
    data.updateOwnedCounts();
    // The book receives local time, so a mission day turns over at the player's own midnight.
    auto const now = static_cast<std::int64_t>(std::llround(_app.loop.clock().nowMs()));
    _book.updateLoginDate(data, DateTime::localAt(now));
    sendAchievements(MissionCategory::Daily, _book.updateAchievedMissions(MissionCategory::Daily, data));
    sendAchievements(MissionCategory::Main, _book.updateAchievedMissions(MissionCategory::Main, data));
    refreshHomeBadge();
}

void MissionsScreen::sendAchievements(MissionCategory category, std::vector<std::string> const& keys)
{
    // "achieve_dailyMissions": the category name without its underscore.
    std::string const event = "achieve" + std::string(missionCategoryName(category));
    // One event per achieved step; an empty list logs nothing.
    for (std::string const& key : keys)
        _app.signIn.logEvent(event, {{"mission_key", key}});
}

void MissionsScreen::refreshHomeBadge()
{
    // Returning here leaves the badge as it was, it does not hide it. The bound() test lets an
    // evaluation run before the scene is bound.
    if (!_view.mc_missionsNotif.bound() || _app.data._playCount <= 0)
        return;
    _view.mc_missionsNotif->setVisible(_book.anyReceivableMissions(MissionCategory::Daily, _app.data)
        || _book.anyReceivableMissions(MissionCategory::Main, _app.data));
}

// ---- the screen ----

bool MissionsScreen::shown() const
{
    // False before bind() and also while a rewarded video plays, since the video hides the screen
    // without closing it.
    return _view.screen.bound() && _view.screen->visible();
}

void MissionsScreen::showMissions(Event* tap)
{
    // Code that opens the screen without a tap passes null and so makes no click sound.
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    Localizer const& lang = _app.localizer;
    TimeCheck& check = _app.timeCheck;
    // The same conditions as evaluationAllowed(), taken apart because a check still running asks
    // the player to wait while a failed one shows the time error.
    if (_app.activation._isDeactivated || check._nowTestingTime) {
        _app.alert.show(lang.text("確認", "Oops!"),
            lang.text("ミッションの状態を確認中です。数秒後に再度お試しください。",
                "Checking the mission progress. Try again in a few seconds."),
            "OK");
        return;
    }
    if (!check._timeIsCorrect) {
        check.showTimeError();
        // They come back with the next showing of the home.
        _view.btn_missions->setVisible(false);
        _view.mc_missionsNotif->setVisible(false);
        _view.tf_missions->setVisible(false);
        return;
    }
    // From here on the opening goes through; the refusals above return before anything has to be
    // undone. hideMissions() adds the home listeners back, so the two calls must stay paired.
    _app.home.removeHomeListeners();
    Container& screen = *_view.screen;
    _app.covers.showCoverUnder(screen, COVER_ALPHA);
    _view.mc_background->setMouseEnabled(true);
    _view.tf_coins->setText(numberText(_app.data._ownedCoins));
    // Comes before the choice of tab, which depends on the states this evaluation records.
    updateMissions();
    PlayerData const& data = _app.data;
    // Without the reset, selectTab() would return early when the chosen tab is the one last shown,
    // and the list would stay empty because hiding deleted its rows.
    _selected.reset();
    // Opens the tab that has something to collect, Daily before Main, and Daily when neither has.
    if (_book.anyReceivableMissions(MissionCategory::Daily, data))
        selectTab(MissionCategory::Daily);
    else if (_book.anyReceivableMissions(MissionCategory::Main, data))
        selectTab(MissionCategory::Main);
    else
        selectTab(MissionCategory::Daily);
    attachHandlers();
    screen.setVisible(true);
}

void MissionsScreen::hideMissions(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // A second call does nothing, so the home listeners are not added twice.
    if (!shown())
        return;
    if (_app.news.panelShown())
        _app.news.hideInfo(*_view.screen);
    // The rows go now and are built anew on the next showing, when the states may have changed.
    deleteMissionsContents();
    if (_scroll)
        _scroll->pause();
    detachHandlers();
    _view.screen->setVisible(false);
    // Cleared directly because blockTouches() ignores calls once the screen is hidden. A coin
    // landing later then finds the flag already false and leaves the covers alone.
    _coverOnTop = false;
    _app.covers.hideCover();
    _app.home.addHomeListeners();
}

// Keeps the id the registration returned, so that detachHandlers() can remove exactly this
// handler. The object is held weakly, as the list does not own it.
void MissionsScreen::listen(DisplayObject& object, EventType type, EventHandler handler)
{
    _listeners.push_back({&object, type, _app.displayUtils.addMouseListener(object, type, std::move(handler))});
}

void MissionsScreen::attachHandlers()
{
    // Drops what is still registered first, so attaching twice does not make one tap run two
    // handlers.
    detachHandlers();
    listen(*_view.btn_back, EventType::Tap, [this](Event& tap) { hideMissions(&tap); });
    listen(*_view.tf_allTime, EventType::Press, [this](Event&) { showAllTimeMissions(); });
    listen(*_view.tf_today, EventType::Press, [this](Event&) { showTodayMissions(); });
    listen(*_view.btn_info, EventType::Tap, [this](Event&) { showMissionsInfo(); });
    // Escape is the back button, as on the other screens with one; the info panel has its own.
    _escape = _app.keyboard.onKey([this](KeyInput const& key) {
        // The cover stops touches but not keys, so Escape is refused here until the last coin has
        // landed.
        if (key.key == KeyCode::Escape && shown() && !_app.news.panelShown() && _coinsFlying == 0)
            hideMissions();
    });
}

void MissionsScreen::detachHandlers()
{
    // An object destroyed in the meantime yields null and is skipped; its entry goes with the
    // clear() below.
    for (Listener const& listener : _listeners)
        if (DisplayObject* object = listener.object.get())
            _app.displayUtils.removeMouseListener(*object, listener.type, listener.id);
    _listeners.clear();
    _app.keyboard.remove(_escape);
    _escape = 0;
}

void MissionsScreen::showAllTimeMissions()
{
    selectTab(MissionCategory::Main);
}

void MissionsScreen::showTodayMissions()
{
    selectTab(MissionCategory::Daily);
}

// Switches tab and rebuilds the list. Callers that need a rebuild of the tab already selected do
// not come through here: showMissions() resets the selection first, while a claim and a finished
// video build the rows directly.
void MissionsScreen::selectTab(MissionCategory category)
{
    if (_selected == category)
        return;
    _selected = category;
    bool const main = category == MissionCategory::Main;
    DisplayUtils::setExistingTextColor({&*_view.tf_allTime}, main ? SELECTED_TAB_COLOR : OTHER_TAB_COLOR);
    DisplayUtils::setExistingTextColor({&*_view.tf_today}, main ? OTHER_TAB_COLOR : SELECTED_TAB_COLOR);
    // The list must not scroll while its rows are exchanged; buildRows() resumes it from the top.
    if (_scroll)
        _scroll->pause();
    createMissionsContents(category);
}

// Reads the recorded states, so it runs at the end of each build, after a claim has changed them.
// A tab at x 100 with a width of 60 puts its badge at 165.
void MissionsScreen::showTabBadges()
{
    // Each badge 5 points right of its tab's text (the tab's box fits its text).
    auto place = [](TextField const& tab, Shape& badge) { badge.setX(tab.x() + tab.width() + TAB_BADGE_GAP); };
    place(*_view.tf_allTime, *_view.mc_allTimeNotif);
    place(*_view.tf_today, *_view.mc_todayNotif);
    _view.mc_allTimeNotif->setVisible(_book.anyReceivableMissions(MissionCategory::Main, _app.data));
    _view.mc_todayNotif->setVisible(_book.anyReceivableMissions(MissionCategory::Daily, _app.data));
}

// Returns the hidden picture that the rows copy. The first call finds the drawn object by name,
// converts it to a bitmap if it is not one yet and remembers it in `kept`; later calls return
// that. Should the picture have been destroyed, the weak handle is empty and the lookup by name
// starts over.
Bitmap& MissionsScreen::rowTemplate(WeakHandle<DisplayObject>& kept, char const* name)
{
    if (auto* picture = displayCast<Bitmap>(kept.get()))
        return *picture;
    DisplayObject& drawn = _view.mc_list->requireChild(name);
    Bitmap& picture
        = displayCast<Bitmap>(&drawn) ? static_cast<Bitmap&>(drawn) : _app.displayUtils.convertObjectToBitmap(drawn);
    picture.setVisible(false);
    kept = &picture;
    return picture;
}

// Takes the rows away with nothing put aside for reuse, and clears any texts a build had put
// aside.
void MissionsScreen::deleteMissionsContents()
{
    removeRows(false);
    dropRecycledTexts();
}

// Finds the rows by name, such as "tf_mission2" for the title of row 2, so it depends on _rowCount
// matching the last build and on buildRows() naming its parts as listed in ROW_PARTS.
void MissionsScreen::removeRows(bool keepTexts)
{
    Container& list = *_view.mc_list;
    for (int r = 0; r < _rowCount; ++r) {
        std::string const number = std::to_string(r);
        for (char const* part : ROW_PARTS) {
            DisplayObject* object = list.child(part + number);
            if (!object)
                continue;
            if (auto* button = displayCast<ButtonOnScroll>(object)) {
                // The button's own parameters may be what the running claim was called with, which
                // is why claimMissionReward() works on a copy.
                button->dispose();
                continue;
            }
            if (auto* text = displayCast<TextField>(object); text && keepTexts) {
                // Kept hidden under a name of its own until the new rows ask for its text.
                text->setName("mc_recycled" + std::to_string(_recycled.size()));
                text->setVisible(false);
                _recycled.push_back({part, text});
                continue;
            }
            // The frames and gauges share their template's pixels: they stay for the next build.
            _app.displayUtils.remove(object, false);
        }
    }
    // A second call before the next build then finds nothing to remove.
    _rowCount = 0;
}

// Removes the put-aside texts that no new row has asked for.
void MissionsScreen::dropRecycledTexts()
{
    for (Recycled const& entry : _recycled)
        _app.displayUtils.remove(entry.text.get());
    _recycled.clear();
}

// Looks for a put-aside text made from the same template with exactly the same string, and copies
// the template when there is none.
TextField& MissionsScreen::rowText(TextField& source, std::string const& number, double dy, std::string const& text)
{
    // A text the last list showed keeps its drawn pixels: after a claim most rows only move.
    for (auto it = _recycled.begin(); it != _recycled.end(); ++it) {
        auto* kept = displayCast<TextField>(it->text.get());
        if (!kept || it->part != source.name() || kept->text() != text)
            continue;
        // Each kept text serves one row: if two rows pay the same amount, the second must find
        // another text or get a copy. The erase invalidates the iterator, so the loop is left from
        // here.
        _recycled.erase(it);
        kept->setName(source.name() + number);
        kept->setPosition(source.x(), source.y() + dy);
        // The text may come from a claimed row, which was drawn at half strength.
        kept->setAlpha(1);
        kept->setVisible(true);
        return *kept;
    }
    TextField& copy = _app.displayUtils.duplicateTextField(source, source.name() + number, source.x(), source.y() + dy);
    copy.setText(text);
    copy.setVisible(true);
    return copy;
}

// Builds from new copies of the texts; a claim calls buildRows() itself to reuse those already
// drawn.
void MissionsScreen::createMissionsContents(MissionCategory category)
{
    buildRows(category, false);
}

// Replaces the list with the rows the book returns. The old rows must go first, since the new ones
// take the same names. Afterwards the scroll range is set for the new height and the list starts
// at its top.
void MissionsScreen::buildRows(MissionCategory category, bool recycleTexts)
{
    removeRows(recycleTexts);
    Container& list = *_view.mc_list;
    Bitmap& frame = rowTemplate(_frame, "mc_frame");
    Bitmap& gaugeTemplate = rowTemplate(_gauge, "mc_gauge");
    TextField& titleTemplate = *_view.tf_mission;
    TextField& progressTemplate = *_view.tf_progress;
    TextField& amountTemplate = *_view.tf_amount;
    TextField& claimTemplate = *_view.tf_claim;
    Button& buttonTemplate = *_view.btn_claim;
    // This hides the templates too, so the copies below are made visible one by one.
    for (auto const& child : list.children())
        child->setVisible(false);

    bool const japanese = _app.localizer.japanese();
    std::string const categoryName(missionCategoryName(category));
    std::vector<MissionBook::Row> const rows = _book.rows(category, _app.data, japanese);
    _app.data.flush();
    // With a frame 100 high and the gap of 20, row 1 lies 120 and row 2 lies 240 below the
    // templates.
    double const rowHeight = frame.height() + ROW_GAP;
    double bottom = 0;
    for (std::size_t p = 0; p < rows.size(); ++p) {
        MissionBook::Row const& row = rows[p];
        std::string const number = std::to_string(p);
        double const dy = static_cast<double>(p) * rowHeight;
        auto copyText = [&](TextField& source, std::string const& text) -> TextField& {
            return rowText(source, number, dy, text);
        };
        Bitmap& rowFrame = _app.displayUtils.duplicateBitmap(frame, "mc_frame" + number, frame.x(), frame.y() + dy);
        rowFrame.setVisible(true);
        TextField& title = copyText(titleTemplate, row.title);
        TextField& progress = copyText(progressTemplate, row.progress);
        TextField& amount = copyText(amountTemplate, numberText(row.amount));

        Bitmap& gauge = _app.displayUtils.duplicateBitmap(
            gaugeTemplate, "mc_gauge" + number, gaugeTemplate.x(), gaugeTemplate.y() + dy);
        gauge.setVisible(true);
        // Each gauge has its own mask, stretched to the row's fill: at 0.25 it has a quarter of
        // its full width. It is a child of the list under a numbered name so that removeRows()
        // finds it.
        DisplayObject& mask = list.addChild(_app.library.create("GaugeMask"));
        mask.setName("mc_gaugeMask" + number);
        mask.setPosition(gauge.x(), gauge.y());
        // An empty gauge is hidden rather than masked to nothing: a mask of no width has no
        // inverse to draw through.
        mask.setScaleX(row.gaugeFill > 0 ? row.gaugeFill : 1);
        gauge.setMask(&mask);
        gauge.setVisible(row.gaugeFill > 0);

        Button& source = _app.displayUtils.duplicateButton(
            buttonTemplate, buttonTemplate.name() + number, buttonTemplate.x(), buttonTemplate.y() + dy);
        source.setVisible(true);
        // These four strings are what claimMissionReward() takes apart again, in this order; it
        // refuses any other count.
        ButtonOnScroll& button = ButtonOnScroll::wrap(source, CLAIM_THRESHOLD,
            [this](ButtonOnScroll::Params const& params) { claimMissionReward(params); },
            {categoryName, std::string(MISSION_SET), std::to_string(row.missionKey), std::to_string(row.stepId)});
        std::string label;
        switch (row.state) {
        case MissionBook::RowState::Claimable:
            label = _app.localizer.text("受けとる", "Claim");
            break;
        case MissionBook::RowState::Watch:
            label = _app.localizer.text("見る", "Watch");
            break;
        // Both states look the same to the player: a tinted button, paused, with the locked label.
        case MissionBook::RowState::InProgress:
        case MissionBook::RowState::NotStarted:
            label = _app.localizer.text("未達成", "Locked");
            button.setColorTransform(lockedTint());
            button.pause();
            break;
        case MissionBook::RowState::Claimed:
            // The label stays empty in this state, so nothing is written where the button was.
            button.setVisible(false);
            button.pause();
            // Done rows step back, so that what is left to do stands out.
            for (DisplayObject* part :
                std::initializer_list<DisplayObject*> {&rowFrame, &title, &progress, &amount, &gauge})
                part->setAlpha(CLAIMED_ROW_ALPHA);
            break;
        }
        // Above the button, which the wrapper took the place of.
        TextField& claimLabel = copyText(claimTemplate, label);
        // A reused label keeps its old place among the children and may lie below the new button,
        // so it is moved to the end.
        list.setChildIndex(claimLabel, list.numChildren() - 1);
        bottom = rowFrame.y() + rowFrame.height();
    }
    // Remembered for removeRows(), which has no other way to know how many rows to look for.
    _rowCount = static_cast<int>(rows.size());
    // Only now have the new rows had their chance to take the texts over.
    dropRecycledTexts();
    showTabBadges();

    Shape const& viewport = *_view.mc_mask;
    // Created on the first build and kept for later ones, so other methods test for null.
    if (!_scroll)
        _scroll = std::make_unique<Scroll>(
            _app.stage, *_view.screen, &*_view.mc_mask, list, true, 0, 0, _app._targetFrameRate, 1);
    _scroll->pause();
    list.setY(viewport.y());
    _scroll->setMax(viewport.y());
    double const height = bottom + LIST_MARGIN;
    // The list's y runs between min and max. With a viewport at y 200, 800 high, and 1000 of
    // content, min is 200 + 800 - 1000 = 0 and the list can move up by 200. Content that fits
    // gives min equal to max, so there is no travel.
    _scroll->setMin(height <= viewport.height() ? viewport.y() : viewport.y() + viewport.height() - height);
    _scroll->resume();
    list.setVisible(true);
}

// ---- claiming ----

void MissionsScreen::claimMissionReward(std::vector<std::string> const& buttonParams)
{
    // A copy: the rebuild below disposes the button that holds them.
    std::vector<std::string> const params = buttonParams;
    _app.sound.playSE(SoundEffects::_clickSE);
    // Parameters that do not have the expected form end the claim silently, after the click sound.
    if (params.size() != 4 || params[1] != MISSION_SET)
        return;
    std::optional<MissionCategory> const category = missionCategoryFromName(params[0]);
    std::optional<int> const missionKey = parseNumber(params[2]);
    std::optional<int> const stepId = parseNumber(params[3]);
    // A negative key would turn into a huge index in the cast to size_t below.
    if (!category || !missionKey || !stepId || *missionKey < 0)
        return;
    // The coins of an earlier claim still fly: the cover takes the touches, this is a second
    // tap that reached the button before it.
    if (_coinsFlying > 0)
        return;
    // The book settles the claim with the player data and the wallet; the rest of this method only
    // shows its outcome.
    MissionBook::Claim const claim
        = _book.claim(*category, static_cast<std::size_t>(*missionKey), *stepId, _app.data, _app.wallet);
    Localizer const& lang = _app.localizer;
    switch (claim.outcome) {
    case MissionBook::ClaimOutcome::Watch:
        // Kept until the video ends, so that finishVideo() knows which list to rebuild.
        _pendingVideoCategory = *category;
        showRewardedVideoOnMission();
        return;
    // Returns before the rebuild, so the row stays as it was and can be claimed after coins have
    // been spent.
    case MissionBook::ClaimOutcome::OverLimit: {
        std::string const limit = numberText(_app._coinLimit);
        _app.alert.show(lang.text("確認", "Note"),
            lang.text("コインは" + limit + "枚までしか持てません。所有数を減らしてから受けとってください",
                "You can only have up to " + limit + " coins."),
            "OK");
        return;
    }
    case MissionBook::ClaimOutcome::NotReceivable:
        return;
    case MissionBook::ClaimOutcome::Paid:
        break;
    }
    // Comes before the coins are created, because they have to be added above the cover.
    blockTouches(true);
    showCoinsMoving(claim.coinsBefore, claim.amount);
    _app.home.showOwnedCoins();
    _app.shop.updateShopBadge();
    // Rebuilt at once: the next step shows while the coins fly.
    _selected = *category;
    // Called directly, since selectTab() would skip a tab that is already selected.
    buildRows(*category, true);
    if (_app.data._playCount > 0)
        refreshHomeBadge();
    std::string const key = params[1] + "_" + params[2] + "_" + params[3];
    _app.signIn.logEvent("get_coins", {{"value", claim.amount}, {"mission_category", params[0]}, {"mission_key", key}});
    // Missions are keyed by index, so this is step 1 of the fifth daily mission.
    if (*category == MissionCategory::Daily && key == "0_4_1")
        _app.signIn.logEvent("complete_dailyMissions");
}

void MissionsScreen::showCoinsMoving(double current, double addition)
{
    ProfileIcons::Picture const& picture = _app.profileIcons.coinPicture();
    Container& top = _app.screens.main();
    // Both points are taken in global coordinates and subtracted, which gives the counter's place
    // relative to the main container.
    Point const origin = top.localToGlobal({0, 0});
    Point const counter = _view.homeCoins->parent()->localToGlobal({0, 0});
    // The counter's coin icon sits at its left end.
    double const targetX = counter.x - origin.x + 6;
    double const targetY = counter.y - origin.y + 3;
    double const half = COIN_SIZE / 2;
    for (int i = 0; i < COINS; ++i) {
        auto view = std::make_unique<Bitmap>(picture.data);
        // The picture counts as 64 units wide and is drawn 40 wide: at 2 pixels per unit the scale
        // is 40 / 64 / 2 = 0.3125.
        double const scale = COIN_SIZE / 64 / picture.pixelsPerUnit;
        view->setScaleX(scale);
        view->setScaleY(scale);
        view->setPosition(DESIGN_CENTRE_X - half, DESIGN_CENTRE_Y - half);
        view->setName("mc_flyingCoin" + std::to_string(i));
        view->setVisible(false);
        Bitmap& coin = top.add(std::move(view));
        // A random 0 gives 100 to the left of the centre, 0.5 the centre itself and 1 gives 100 to
        // the right; the vertical offset is drawn separately.
        double const burstX = DESIGN_CENTRE_X - half + (_app.random.real() * 2 - 1) * COIN_SPREAD;
        double const burstY = DESIGN_CENTRE_Y - half + (_app.random.real() * 2 - 1) * COIN_SPREAD;
        WeakHandle<Tweenable> target(&coin);
        Tween flight(COIN_BURST_SECONDS, Ease::QuarticOut);
        // The coin is created hidden, and the timer step shows it once its delay has passed, so
        // waiting coins do not pile up in the centre. The callbacks hold weak handles, as the coin
        // may be gone by then.
        flight.delay(i * COIN_INTERVAL_SECONDS)
            .fromTo(
                _timers,
                [handle = WeakHandle<DisplayObject>(&coin)](double) {
                    if (DisplayObject* shown = handle.get())
                        shown->setVisible(true);
                },
                0, 1)
            .to(target, TweenProperty::X, burstX)
            .to(target, TweenProperty::Y, burstY)
            .then(COIN_PAUSE_SECONDS)
            .then(COIN_FLIGHT_SECONDS, Ease::QuarticOut)
            .to(target, TweenProperty::X, targetX)
            .to(target, TweenProperty::Y, targetY)
            .owner(coin)
            .onComplete([this, i, current, addition, handle = WeakHandle<DisplayObject>(&coin)] {
                // The coins are drawn from one shared picture, so its pixels are kept, as with the
                // row frames.
                _app.displayUtils.remove(handle.get(), false);
                landCoin(i, current, addition);
            });
        // Counted at launch, not at take-off, so a further claim and Escape are refused from the
        // start.
        ++_coinsFlying;
        _app.tweens.start(std::move(flight));
    }
}

// Counts the screen's coin text up as coins arrive. The staggered starts make the highest index
// land last, and that one finishes the claim.
void MissionsScreen::landCoin(int index, double current, double addition)
{
    --_coinsFlying;
    _app.sound.playSE(SoundEffects::_coinSE);
    if (index < COINS - 1) {
        // Whole shares, with the remainder left to the last coin: for 52 coins the first four
        // landings add 10, 20, 30 and 40, and the last shows the full 52. Fewer than 5 coins show
        // no change until the last landing.
        double const share = std::trunc(addition / COINS) * (index + 1);
        _view.tf_coins->setText(numberText(current + share));
        return;
    }
    _view.tf_coins->setText(numberText(current + addition));
    _view.homeCoins->setText(numberText(current + addition));
    blockTouches(false);
}

// Repeated requests for the same state are ignored, and so are requests while the screen is
// hidden, where the cover no longer belongs to it.
void MissionsScreen::blockTouches(bool block)
{
    // The cover goes over everything while the coins fly (they are added above it) and back
    // under the screen when the last one lands.
    if (block == _coverOnTop || !_view.screen->visible())
        return;
    _coverOnTop = block;
    if (block)
        _app.covers.showCover(-1, 0, {}, COVER_ALPHA);
    else
        _app.covers.showCoverUnder(*_view.screen, COVER_ALPHA);
}

// ---- the video rows ----

void MissionsScreen::showRewardedVideoOnMission()
{
    // The row's tap already clicked.
    Adverts& adverts = _app.adverts;
    // Both refusals clear the pending category, since no video will end and do it.
    if (!adverts.rewardedVideoLoaded()) {
        _pendingVideoCategory.reset();
        adverts.alertNotLoaded();
        return;
    }
    // With a limit of 10, the tenth video still plays and the eleventh is refused.
    if (_app.data._numWatchVideoAdsToday >= _app._dailyVideoAdLimit) {
        _pendingVideoCategory.reset();
        Localizer const& lang = _app.localizer;
        _app.alert.show(lang.text("確認", "Oops!"),
            lang.text("本日の視聴可能回数の上限に達しました。毎日0時にリセットされます",
                "No more video ads are available today. It will be reset at midnight daily."),
            "OK");
        adverts.loadRewardedVideoAd();
        return;
    }
    // Home and missions are hidden for the length of the video; finishVideo() shows both again
    // whichever way it ends.
    _view.screen->setVisible(false);
    _app.screens.home().setVisible(false);
    adverts.showRewardedVideo([this](Adverts::VideoEnd end) { finishVideo(end); });
}

void MissionsScreen::finishVideo(Adverts::VideoEnd end)
{
    // Copied and cleared at once, so that no early return below leaves a stale category behind.
    std::optional<MissionCategory> const category = _pendingVideoCategory;
    _pendingVideoCategory.reset();
    _app.screens.home().setVisible(true);
    // Must come before the time check: hideMissions() does nothing on a hidden screen and would
    // not give the home its listeners back.
    _view.screen->setVisible(true);
    TimeCheck& check = _app.timeCheck;
    if (!check._timeIsCorrect) {
        hideMissions();
        check.showTimeError();
        return;
    }
    // A video without a reward counts for nothing, and the list stays as it was.
    if (!end.rewarded)
        return;
    PlayerData& data = _app.data;
    // The counters are raised and stored before the evaluation, so that missions watching them can
    // be achieved by this very video.
    data.setAndStore(data._numWatchVideoAdsToday, data._numWatchVideoAdsToday + 1);
    data.setAndStore(data._numWatchVideoAds, data._numWatchVideoAds + 1);
    data.flush();
    updateMissions();
    if (category) {
        _selected = *category;
        createMissionsContents(*category);
    }
}

// ---- info ----

void MissionsScreen::showMissionsInfo()
{
    // The list rests under the panel until hideMissionsInfo() resumes it.
    if (_scroll)
        _scroll->pause();
    std::vector<std::string> const texts = _app.localizer.japanese()
        ? std::vector<std::string> {"■今日のミッション\n毎日0時に更新されるミッションです。すきま時間にコツコツ進めて毎"
                                    "日オールクリアを目指しましょう！",
            "■レギュラーミッション\n期限のない常設のミッションです。「もっとコインがほしい」「今日は時間がある」そんな"
            "ときに好きなだけ進めましょう！",
            "■無効となるプレイ\n不適切な行為、時間切れ負け、通信不良による終了等はミッションのプレイ回数にカウントされ"
            "ないのでご注意ください。",
            "■コイン\nミッションを達成して獲得したコインはショップで使うことができます。たくさん集めましょう！"}
        : std::vector<std::string> {"■Today's Missions\nUpdated at midnight daily. Let's complete all every day!",
            "■Main Missions\nPermanent missions with no expiration date. Proceed steadily at your own pace when you "
            "want more coins!",
            "■Invalid Counts\nWhen an improper play, losing due to time expiration, or termination due to bad "
            "connection is detected, the play will not be counted as play counts on Missions.",
            "■Coins\nCoins earned by completing missions can be used in Shop. Let's collect as many coins as "
            "possible!"};
    _app.news.showInfo(texts, [this] { hideMissionsInfo(); });
}

// Runs when the panel is closed on its own. Closing the whole screen takes the panel down directly
// instead, since the scroll must stay paused then.
void MissionsScreen::hideMissionsInfo()
{
    _app.news.hideInfo(*_view.screen);
    // Puts the list back at its top, the same position a fresh build gives it.
    _view.mc_list->setY(_view.mc_mask->y());
    if (_scroll)
        _scroll->resume();
}

} // namespace vexlo
