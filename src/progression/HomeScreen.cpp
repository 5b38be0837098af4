/*
 * Fills the home screen and switches it between the three rule modes. showHome and the mode
 * buttons meet in selectMode, which places or slides the mode panels, and finishModeChange then
 * stores the mode and updates what depends on it. The stored mode decides which panel's buttons
 * respond, so it is written before listeners are attached. Listeners are kept in one list and go
 * on and off as a set, which is how other screens silence the home while they are open.
 */
#include "progression/HomeScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/ItemOwnership.h"
#include "app/Localizer.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "match/SinglePlayScreen.h"
#include "online/FriendPanel.h"
#include "online/Matchmaking.h"
#include "progression/HelpScreen.h"
#include "progression/MissionsScreen.h"
#include "progression/ProfileIcons.h"
#include "progression/ProfileScreen.h"
#include "progression/SettingsScreen.h"
#include "progression/ShopScreen.h"
#include "ranking/NewsScreen.h"
#include "ranking/Ranking.h"
#include "ranking/RankingScreen.h"
#include "ranking/RecordsScreen.h"
#include "rules/RuleMode.h"

#include <cstdio>

namespace vexlo {

namespace {

// What the home hides until the player has started a first match.
constexpr std::array<char const*, 14> FIRST_MATCH_CONTROLS
    = {"mc_tapToChange", "tf_tapToChange", "mc_profileNotif", "mc_ownedCoins", "btn_records", "tf_records", "btn_news",
        "tf_news", "btn_missions", "tf_missions", "mc_missionsNotif", "btn_shop", "tf_shop", "mc_shopNotif"};

// A record with fewer than three entries reads as 0 in the missing places.
double tripleAt(Triple const& record, std::size_t index)
{
    return index < record.size() ? record[index] : 0;
}

} // namespace

std::string HomeScreen::getWinRateStr(Triple const& record)
{
    double const wins = tripleAt(record, 0);
    double const total = wins + tripleAt(record, 1) + tripleAt(record, 2);
    // The first entry over the sum of all three, as a percentage: {3, 1, 2} gives 3 / 6 * 100,
    // shown as "50.00". With no matches the rate is "0.00" and nothing is divided by zero.
    double const rate = total > 0 ? wins / total * 100 : 0;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", rate);
    return buffer;
}

std::string HomeScreen::getWinRateStr(TripleRecord const& record, std::string const& season)
{
    Triple const* triple = record.find(season);
    // A season without a record counts as an empty one and gives "0.00".
    return getWinRateStr(triple ? *triple : Triple {});
}

// Target x of the Normal, Item and Four panels, in that order; the one at 0 is on stage. The Item
// and Four panels wait on opposite sides, so they enter from different directions, and the Normal
// panel leaves on the side away from the one coming in.
std::array<double, 3> HomeScreen::panelPositions(RuleMode ruleMode)
{
    switch (ruleMode) {
    case RuleMode::Item:
        return {-PANEL_OFFSTAGE_X, 0, -PANEL_OFFSTAGE_X};
    case RuleMode::Four:
        return {PANEL_OFFSTAGE_X, PANEL_OFFSTAGE_X, 0};
    // Normal leaves the switch for the return below, which also answers a value that has no case.
    case RuleMode::Normal:
        break;
    }
    return {0, PANEL_OFFSTAGE_X, -PANEL_OFFSTAGE_X};
}

void HomeScreen::bind(SceneBinder const& home)
{
    home.bind(_view.mc_caution, "mc_caution");
    home.bind(_view.tf_nickname, "tf_nickname");
    home.bind(_view.tf_version, "tf_version");
    home.bind(_view.tf_season, "tf_season");
    home.bind(_view.tf_coins, "mc_ownedCoins.tf_coins");
    home.bind(_view.mc_profile, "mc_profile");
    home.bind(_view.mc_tapToChange, "mc_tapToChange");
    home.bind(_view.mc_framePreview, "mc_framePreview");
    home.bind(_view.mc_profileNotif, "mc_profileNotif");
    home.bind(_view.mc_missionsNotif, "mc_missionsNotif");
    home.bind(_view.btn_missions, "btn_missions");
    home.bind(_view.mc_shopNotif, "mc_shopNotif");
    home.bind(_view.tf_rate, "tf_rate");
    home.bind(_view.tf_history, "tf_history");
    home.bind(_view.tf_help, "tf_help");
    home.bind(_view.btn_config, "btn_config");
    home.bind(_view.btn_help, "btn_help");
    home.bind(_view.btn_news, "btn_news");
    home.bind(_view.btn_shop, "btn_shop");
    home.bind(_view.btn_records, "btn_records");
    // The names and the bound controls are paired by index, so the build stops if one list grows
    // without the other.
    static_assert(FIRST_MATCH_CONTROLS.size() == std::tuple_size_v<decltype(_view.firstMatchControls)>);
    for (std::size_t i = 0; i < FIRST_MATCH_CONTROLS.size(); ++i)
        home.bind(_view.firstMatchControls[i], FIRST_MATCH_CONTROLS[i]);
    for (std::size_t i = 0; i < MODE_PANELS.size(); ++i) {
        ModePanel& modePanel = _view.panels[i];
        SceneBinder const panel = home.under(MODE_PANELS[i]);
        modePanel.panel = panel.root();
        panel.bind(modePanel.btn_singlePlay, "btn_singlePlay");
        panel.bind(modePanel.btn_randomMatch, "btn_randomMatch");
        panel.bind(modePanel.btn_friendMatch, "btn_friendMatch");
        panel.bind(modePanel.btn_ranking, "btn_ranking");
        // The first panel is Normal Mode's and leads to the two other modes; the others have just
        // a button back to Normal. The buttons a panel lacks stay unbound, and addHomeListeners
        // has to make the same split.
        if (i == 0) {
            panel.bind(modePanel.btn_itemMode, "btn_itemMode");
            panel.bind(modePanel.btn_fourMode, "btn_fourMode");
        } else {
            panel.bind(modePanel.btn_normalMode, "btn_normalMode");
        }
    }
}

HomeScreen::ModePanel const& HomeScreen::panel(RuleMode ruleMode) const
{
    // Same order as panelPositions and the panels bound from MODE_PANELS: Normal 0, Item 1, Four
    // 2.
    std::size_t const index = ruleMode == RuleMode::Item ? 1 : ruleMode == RuleMode::Four ? 2 : 0;
    return _view.panels[index];
}

void HomeScreen::showOwnedCoins()
{
    _view.tf_coins->setText(numberText(_app.data._ownedCoins));
}

void HomeScreen::showHome(bool delayed)
{
    Container& home = _app.screens.home();
    PlayerData& data = _app.data;
    _app.appInfo->setKeepAwake(false);

    _view.mc_caution->setVisible(false);
    _view.tf_nickname->setText(data._nickname);
    // The version text is replaced by the count only while the test information is on; otherwise
    // it is left as it is.
    if (_app._testInfoShown)
        _view.tf_version->setText(numberText(data._forcedCpuMatchCount));

    _view.tf_season->setText(_app.localizer.text("シーズン", "Season ") + std::to_string(_app._currentSeason));
    showOwnedCoins();
    _app.profileIcons.showProfileIcon(*_view.mc_profile, data._currentChara);
    _app.profileIcons.showAvatarFrame(*_view.mc_framePreview, data._currentFrame);

    // The mode is saved again (a damaged stored mode was read as Normal Mode, and is saved
    // so). The mode's change shows the mode's crowns.
    selectMode(data._ruleMode, nullptr);
    home.setVisible(true);
    // A play count of 0 or less means that no match has been started yet.
    showReducedHome(data._playCount <= 0);
    _app.news.updateNewsBadge();
    // The profile's lists are drawn while the home is idle, so that its first opening is quick.
    _app.profile.warmUp();

    // With a delay the cover stays up for SPLASH_SECONDS and is then hidden; without one it starts
    // fading at once.
    if (delayed) {
        _app.matchFlow.replaceDelayedStart(SPLASH_SECONDS, [this] { _app.covers.hideCover(); });
    } else {
        _app.covers.hideCover(COVER_FADE_SECONDS);
    }
}

void HomeScreen::showReducedHome(bool reduced)
{
    // The list includes the profile, missions and shop badges, so this loop turns them on
    // regardless of whether there is anything new. The lines after it set them to their real state
    // and must therefore follow it. A reduced home returns early, because its badges have to stay
    // hidden.
    for (Bound<DisplayObject> const& control : _view.firstMatchControls)
        control->setVisible(!reduced);
    if (reduced)
        return;
    PlayerData const& data = _app.data;
    _view.mc_profileNotif->setVisible(hasNewItems(data));
    // The missions badge shows the recorded states (the missions' update refreshes it).
    _view.mc_missionsNotif->setVisible(false);
    _app.missions.refreshHomeBadge();
    _app.shop.updateShopBadge();
}

void HomeScreen::showNormalMode(Event* tap)
{
    selectMode(RuleMode::Normal, tap);
}

void HomeScreen::showItemMode(Event* tap)
{
    selectMode(RuleMode::Item, tap);
}

void HomeScreen::showFourMode(Event* tap)
{
    selectMode(RuleMode::Four, tap);
}

// With a tap the panels slide and the change is finished when they arrive; without one they are
// placed directly and it is finished before this returns, so showHome can rely on the mode being
// set.
void HomeScreen::selectMode(RuleMode ruleMode, Event* tap)
{
    // A slide still running is stopped first, so that it does not pull the panels towards its own
    // targets.
    _slide.abort();
    std::array<double, 3> const to = panelPositions(ruleMode);
    if (tap) {
        _app.sound.playSE(SoundEffects::_clickSE);
        // The home does not react while the panels move. finishModeChange attaches the listeners
        // again, by then for the new mode's panel.
        removeHomeListeners();
        Tween slide(PANEL_SLIDE_SECONDS, Ease::QuadraticOut);
        for (std::size_t i = 0; i < MODE_PANELS.size(); ++i)
            slide.to(&*_view.panels[i].panel, TweenProperty::X, to[i]);
        slide.owner(_timers).onComplete([this, ruleMode] { finishModeChange(ruleMode, true); });
        _slide = _app.tweens.start(std::move(slide));
    } else {
        for (std::size_t i = 0; i < MODE_PANELS.size(); ++i)
            _view.panels[i].panel->setX(to[i]);
    }
    // During a slide the stored mode is still the old one, so the new mode is passed along and its
    // rating appears as the slide begins.
    showRateAndRecord(ruleMode);
    if (!tap)
        finishModeChange(ruleMode, false);
}

void HomeScreen::showCrown()
{
    // Reads the stored mode, so a mode change has to be stored before the crowns are drawn.
    _app.profileIcons.showCrownIcon(
        *_view.mc_profile, _app.profileIcons.getNumCrowns(_app.data._ruleMode), _app.data._currentFrame);
}

void HomeScreen::finishModeChange(RuleMode ruleMode, bool tapped)
{
    PlayerData& data = _app.data;
    // Comes first because showCrown, addHomeListeners and showHelp below all take the mode from
    // the player data.
    data.setAndStore(data._ruleMode, ruleMode);
    data.flush();
    _app.screens.setBackgroundMode(ruleMode);
    _app.covers.setCoverMode(ruleMode);
    showCrown();
    addHomeListeners();

    // Points at the flag of the mode that has a first-time help; Normal Mode has none here and
    // gives null.
    bool* watched = ruleMode == RuleMode::Item ? &data._watchedItemModeHelp
        : ruleMode == RuleMode::Four           ? &data._watchedFourModeHelp
                                               : nullptr;
    if (watched && !*watched) {
        // Stored and flushed before the help opens, so this help opens by itself only once per
        // mode.
        data.setAndStore(*watched, true);
        data.flush();
        // Has to follow addHomeListeners: showHelp takes those listeners off again, and hideHelp
        // brings them back. In the opposite order the home would respond behind the help.
        _app.help.showHelp();
    }
    // Only a tapped change asks for the ranking, and only while one of the mode's lists is empty;
    // showing the home again does not.
    if (tapped && _app.ranking.anyListEmpty(ruleMode))
        _app.ranking.getRanking(ruleMode);
    _app.matchScreen.layoutForNumberLength(numberLength(ruleMode));
}

void HomeScreen::showRateAndRecord(RuleMode ruleMode)
{
    PlayerData& data = _app.data;
    std::string const season = seasonKey(_app._currentSeason);
    Triple const* record = data.record(ruleMode).find(season);
    _view.tf_rate->setText(
        _app.localizer.text("レート: ", "Rating: ") + numberText(data.seasonRating(ruleMode, season)));
    _view.tf_history->setText(recordText(record ? *record : Triple {}, _app.localizer.japanese()));
    // The help label changes with the mode in Japanese only; in English the text already on the
    // field stays.
    if (_app.localizer.japanese()) {
        std::string const label = ruleMode == RuleMode::Item ? "アイテム\nモード説明"
            : ruleMode == RuleMode::Four                     ? "4けた\nモード説明"
                                                             : "遊び方";
        _view.tf_help->setText(label);
    }
}

void HomeScreen::listen(DisplayObject& object, EventHandler handler, EventType type)
{
    HandlerId const id = _app.displayUtils.addMouseListener(object, type, std::move(handler));
    // Object, id and type are what removal needs. A home listener attached without going through
    // here would stay on when the others are removed.
    _listeners.push_back({&object, id, type});
}

void HomeScreen::addHomeListeners()
{
    // Never a second set: attaching again replaces the set that is on.
    removeHomeListeners();
    _listenersAttached = true;
    listen(*_view.btn_config, [this](Event& tap) { _app.settings.showConfig(&tap); });
    listen(*_view.btn_help, [this](Event& tap) { _app.help.showHelp(&tap); });
    listen(*_view.btn_news, [this](Event& tap) { _app.news.showNews(&tap); });
    listen(*_view.mc_profile, [this](Event& tap) { _app.profile.showProfile(&tap); });
    listen(*_view.mc_tapToChange, [this](Event& tap) { _app.profile.showProfile(&tap); });
    TextField& nickname = *_view.tf_nickname;
    listen(
        nickname, [this](Event&) { _app.profile.startEditNickname(); }, EventType::FocusIn);
    // Losing the focus is what finishes an edit. The Enter handler below only drops the focus and
    // so ends up here as well.
    listen(
        nickname, [this](Event&) { _app.profile.finishEditNickname(); }, EventType::FocusOut);
    // Enter ends the edit, as the keyboard's done key does on a phone.
    listen(
        nickname, [this](Event&) { _app.stage.setFocus(nullptr); }, EventType::Enter);
    listen(*_view.btn_missions, [this](Event& tap) { _app.missions.showMissions(&tap); });
    listen(*_view.btn_shop, [this](Event& tap) { _app.shop.showShop(&tap); });
    // The records screen opens over the home with these attached: its cover takes the touches.
    listen(*_view.btn_records, [this](Event& tap) { _app.recordsScreen.showRecords(&tap); });

    // Only the panel of the stored mode gets listeners; the two panels off stage do not respond.
    ModePanel const& modePanel = panel(_app.data._ruleMode);
    RuleMode const mode = _app.data._ruleMode;
    listen(*modePanel.btn_singlePlay, [this](Event& tap) { _app.singlePlay.showSinglePlay(&tap); });
    listen(*modePanel.btn_randomMatch, [this](Event& tap) { _app.matchmaking.showSearching(&tap); });
    listen(*modePanel.btn_friendMatch, [this](Event& tap) { _app.friendPanel.showFriendMatch(&tap); });
    listen(*modePanel.btn_ranking, [this](Event& tap) { _app.rankingScreen.showRanking(&tap); });
    // Mirrors the split in bind: outside Normal Mode the Item and Four buttons are not bound, and
    // the Normal panel has no bound button to itself.
    if (mode != RuleMode::Normal) {
        listen(*modePanel.btn_normalMode, [this](Event& tap) { showNormalMode(&tap); });
    } else {
        listen(*modePanel.btn_itemMode, [this](Event& tap) { showItemMode(&tap); });
        listen(*modePanel.btn_fourMode, [this](Event& tap) { showFourMode(&tap); });
    }
}

void HomeScreen::removeHomeListeners()
{
    for (Listener const& listener : _listeners) {
        // The handles are weak, so an object that is already gone is skipped. With nothing
        // attached the loop does not run, which lets addHomeListeners call this every time.
        if (DisplayObject* object = listener.object.get())
            _app.displayUtils.removeMouseListener(*object, listener.type, listener.id);
    }
    _listeners.clear();
    _listenersAttached = false;
}

} // namespace vexlo
