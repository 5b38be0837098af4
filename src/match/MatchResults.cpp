/*
 * Carries a finished match from its last move to the next screen. endGame gathers the facts from
 * the match flow, hands them to MatchOutcome, and passes what that returns to the result lines,
 * the rankings and the fair-play records. A timer then calls showResultUI, so the buttons appear
 * after the mark and the revealed number. Play Again and Back both leave through
 * leaveResultScreen, which detaches the listeners first and hands the actual change of screen to
 * the cover as a callback. The two handler ids record whether the listeners are attached, with 0
 * meaning none. MatchScreen::initGameView calls hideResultUI to clear the result before another
 * match, and bind has to run before any of this.
 */
#include "match/MatchResults.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/Localizer.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "match/ReviewScreen.h"
#include "match/SinglePlayScreen.h"
#include "net/Backend.h"
#include "online/FairPlayGuard.h"
#include "online/Matchmaking.h"
#include "online/RoomProtocol.h"
#include "progression/HomeScreen.h"
#include "progression/MissionsScreen.h"
#include "ranking/PastSeasons.h"
#include "ranking/Ranking.h"
#include "ui/ConfettiParticle.h"

namespace vexlo {

namespace {

// Card n is revealed 1.0 + (n - 1) * 0.2 seconds after the end: 1.0, 1.2 and 1.4 for three cards,
// 1.6 for a fourth. That stays inside RESULT_UI_DELAY_SECONDS (3), so the whole number is open
// before the buttons appear; keep it so when changing either value.
constexpr double REVEAL_FIRST_SECONDS = 1.0;
constexpr double REVEAL_STEP_SECONDS = 0.2;
constexpr double FADE_SECONDS = 0.5;

char const* playedGameEvent(RuleMode mode)
{
    // There is no default label, so a compiler can warn when a new rule mode is not handled here.
    // Normal leaves the switch and takes the plain event name below it.
    switch (mode) {
    case RuleMode::Item:
        return "played_game_item";
    case RuleMode::Four:
        return "played_game_four";
    case RuleMode::Normal:
        break;
    }
    return "played_game";
}

} // namespace

void MatchResults::bind(SceneBinder const& game)
{
    // The countdown and the clock face are also bound by MatchScreen, so both classes work on the
    // same objects: showResult hides them and initGameView shows them again.
    game.bind(_view.tf_countdown, "mc_buttonsBG.tf_countdown");
    game.bind(_view.mc_clockFace, "mc_buttonsBG.mc_clockFace");
    game.bind(_view.mc_win, "mc_win");
    game.bind(_view.mc_lose, "mc_lose");
    game.bind(_view.mc_draw, "mc_draw");
    game.bind(_view.tf_history, "tf_history");
    game.bind(_view.tf_rateChange, "tf_rateChange");
    game.bind(_view.btn_retry, "btn_retry");
    game.bind(_view.tf_retry, "tf_retry");
    game.bind(_view.btn_share, "btn_share");
    game.bind(_view.tf_share, "tf_share");
}

void MatchResults::endGame(std::string const& result, std::string const& reason)
{
    MatchFlow& flow = _app.matchFlow;
    // closeMatch returns false when there is nothing left to close, and that makes a second
    // endGame for the same match harmless. Without this return the record, the rating and the
    // rankings would be written twice.
    if (!flow.closeMatch())
        return;
    MatchOutcome const outcome(matchFacts(matchResultFromText(result), reason));
    MatchFacts const& facts = outcome.facts();
    RuleMode const mode = facts.ruleMode;
    bool const random = facts.gameMode == GameMode::Random;

    // Single play is the mode whose back button leads to the quit dialog, so a match can end while
    // that dialog is open over the screen.
    if (facts.gameMode == GameMode::Single)
        flow.closeQuitDialog();
    if (mode == RuleMode::Item)
        _app.matchScreen.hideItemDialog();
    _app.sound.playSE(SoundEffects::_whistleSE, 0.5);
    // Recording comes before showResult because the result lines are built from the values it
    // returns, not from a second calculation.
    RecordedMatch const recorded = outcome.recordMatch(_app.data);
    _app.review.rememberMatch(flow.state.transcript(), result);
    showResult(facts, recorded);

    // The opponent's secret, card by card; these display steps outlive the match on purpose.
    if (!flow.state._rightNumbers2.empty()) {
        // Cards count from 1 and the length follows the match's rule mode. With no opponent number
        // known, the check above skips the reveal. The lambda copies the card index, as the loop
        // variable is gone when the timer fires.
        for (int card = 1; card <= flow.state.numberLength(); ++card) {
            _app.tweens.delayedCall(_timers, REVEAL_FIRST_SECONDS + (card - 1) * REVEAL_STEP_SECONDS,
                [this, card] { _app.matchScreen.showOppsNumber(card); });
        }
    }

    // A random match that was switched to the computer leaves the room alone here. Otherwise
    // listening stops before the room is removed, so that this client does not react to its own
    // removal.
    if (facts.gameMode == GameMode::Friend || (random && !flow._switchedCpu)) {
        _app.room.stopListenRoomState();
        _app.room.removeRoom();
    }
    if (random) {
        // Today's wins and rating are updated before sendTodayBestScore, which reads both back
        // from the ranking. A loss or draw still makes the call, with 0 wins added.
        updateTodayWins(mode, facts.result == MatchResult::Win ? 1 : 0);
        updateTodayRating(mode);
        sendAllTimeBestScore(mode);
        sendTodayBestScore(mode);
    }
    requestReviewIfDue(result);
    updateMissions();
    outcome.updatePlayMissions(_app.data);
    if (random) {
        // recordMatch fills the rating for a random match; the fallback of 0 and 0 only keeps the
        // access valid if it is absent.
        RatingChange const rating = recorded.rating.value_or(RatingChange {});
        FairPlayGuard& guard = _app.fairPlay;
        guard.updateForcedCpuMatchCount(result, reason);
        guard.updateRandomMatchRecords(result, reason, rating.oldRating, rating.newRating);
        // The judgement comes last so that it runs with this match already entered in both records
        // above.
        guard.judgeMatchingBan();
    }
    _app.tweens.delayedCall(_timers, RESULT_UI_DELAY_SECONDS, [this] { showResultUI(); });
    _app.backend->analytics().logEvent(
        playedGameEvent(mode), {{"gameMode", std::string(gameModeName(facts.gameMode))}});
}

MatchFacts MatchResults::matchFacts(MatchResult result, std::string const& reason) const
{
    MatchFlow const& flow = _app.matchFlow;
    // Copies the values out of the flow, so the outcome keeps its facts even if the flow's state
    // is reset later.
    MatchFacts facts;
    facts.gameMode = flow._gameMode;
    facts.ruleMode = flow.state._ruleMode;
    facts.result = result;
    facts.reason = reason;
    facts.cpuLevel = flow._cpuLevel;
    facts.season = _app._currentSeason;
    facts.winTurn = flow.state.getWinTurn();
    facts.usedEmotes = flow._usedEmotes;
    // The opponent's rating as matchmaking presented it (the room's or the disguise's).
    facts.opponentRating = _app.matchmaking._rating2 >= 0 ? _app.matchmaking._rating2 : _rating2;
    return facts;
}

void MatchResults::showResult(MatchFacts const& facts, RecordedMatch const& recorded)
{
    MatchScreen& screen = _app.matchScreen;
    Localizer const& lang = _app.localizer;
    screen.setCountdownText("", false);
    // The result lines take the countdown's place on the keypad's panel.
    _view.tf_countdown->setVisible(false);
    _view.mc_clockFace->setVisible(false);
    // Only a win brings confetti and the victory sound; each result stamps its own mark, and
    // hideResultUI hides all three again.
    switch (facts.result) {
    case MatchResult::Win:
        showConfetti();
        _app.sound.playSE(SoundEffects::_victorySE, 0.5);
        _app.displayUtils.stamp(*_view.mc_win);
        break;
    case MatchResult::Lose:
        _app.displayUtils.stamp(*_view.mc_lose);
        break;
    case MatchResult::Draw:
        _app.displayUtils.stamp(*_view.mc_draw);
        break;
    }
    TextField& history = *_view.tf_history;
    history.setText(recordText(recorded.record, lang.japanese()));
    history.setVisible(true);

    TextField& rateChange = *_view.tf_rateChange;
    // The presence of a rating selects the line, not the game mode. A random win from 1500 shows
    // 1500 and 1520; a loss from 10 shows 10 and 0, because the stored rating stops at zero.
    if (recorded.rating) {
        rateChange.setText(lang.text("レート: ", "Rating: ") + numberText(recorded.rating->oldRating) + " → "
            + numberText(recorded.rating->newRating));
    } else if (facts.gameMode == GameMode::Friend) {
        rateChange.setText("【" + recorded.watchword + "】");
    } else {
        rateChange.setText(lang.text("シングルとフレンドはレート変動なし", "Rating doesnt change in this mode"));
    }
    rateChange.setVisible(true);
}

void MatchResults::showResultUI()
{
    MatchScreen& screen = _app.matchScreen;
    Localizer const& lang = _app.localizer;
    Button& retry = *_view.btn_retry;
    TextField& retryLabel = *_view.tf_retry;
    retryLabel.setText(lang.text("もう一度", "Play Again"));
    retry.setVisible(true);
    retryLabel.setVisible(true);
    // The zero check keeps a repeated call from adding a second listener, which would make one tap
    // start two retries. The label and visibility above are simply set again.
    if (_retryHandler == 0)
        _retryHandler
            = _app.displayUtils.addMouseListener(retry, EventType::Tap, [this](Event& tap) { retryGame(&tap); });

    // The back button belongs to MatchScreen, which also routes Escape to this action. Attaching
    // replaces whatever action the match had left on it.
    screen.attachBackButton(
        RESULT_BACK_Y, [this](Event* tap) { goHome(tap); }, lang.text("もどる", "Back"));

    Button& shareButton = *_view.btn_share;
    TextField& shareLabel = *_view.tf_share;
    shareLabel.setText(lang.text("シェア", "Share"));
    shareButton.setVisible(true);
    shareLabel.setVisible(true);
    if (_shareHandler == 0)
        _shareHandler = _app.displayUtils.addMouseListener(
            shareButton, EventType::Tap, [this](Event& tap) { shareResult(&tap); });
    _app.review.showResultButton();
}

void MatchResults::hideResultUI()
{
    // Detaches as well as hides, so the next showResultUI finds both ids at 0 and attaches anew.
    // The back button is left to MatchScreen.
    detachResultHandlers();
    _app.review.hideResultButton();
    for (DisplayObject* object :
        std::initializer_list<DisplayObject*> {&*_view.mc_win, &*_view.mc_lose, &*_view.mc_draw, &*_view.tf_rateChange,
            &*_view.tf_history, &*_view.btn_retry, &*_view.tf_retry, &*_view.btn_share, &*_view.tf_share})
        object->setVisible(false);
}

void MatchResults::detachResultHandlers()
{
    if (_retryHandler != 0)
        _app.displayUtils.removeMouseListener(*_view.btn_retry, EventType::Tap, _retryHandler);
    if (_shareHandler != 0)
        _app.displayUtils.removeMouseListener(*_view.btn_share, EventType::Tap, _shareHandler);
    // The ids must return to 0 here; otherwise showResultUI would take the removed listeners for
    // live ones and the buttons would stay dead.
    _retryHandler = 0;
    _shareHandler = 0;
}

void MatchResults::leaveResultScreen(Event* tap, std::function<void()> then)
{
    // A null tap means that code, not the player, asked to leave, so no click is heard.
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // All ways out are detached before the cover starts, so a second tap during the fade cannot
    // start another change of screen. The objects stay visible until hideResultUI.
    detachResultHandlers();
    _app.review.hideResultButton();
    _app.matchScreen.detachBackButton();
    _app.covers.showCover(-1, FADE_SECONDS, std::move(then));
}

void MatchResults::goHome(Event* tap)
{
    // The callback keeps this flag instead of the event pointer, which need not be valid any more
    // when the cover runs it.
    bool const tapped = tap != nullptr;
    leaveResultScreen(tap, [this, tapped] {
        for (char const* name : {"mc_game", "mc_ranking", "mc_help", "mc_singlePlay", "mc_friendMatch", "mc_profile"})
            _app.screens.screen(name).setVisible(false);
        updateMissions();
        _app.home.showHome();
        // The ranking is fetched again only when the player tapped his way home from a random
        // match.
        if (tapped && _app.matchFlow._gameMode == GameMode::Random)
            _app.ranking.getRanking(_app.data._ruleMode);
    });
}

void MatchResults::retryGame(Event* tap)
{
    leaveResultScreen(tap, [this] {
        for (char const* name :
            {"mc_home", "mc_game", "mc_ranking", "mc_help", "mc_singlePlay", "mc_friendMatch", "mc_profile"})
            _app.screens.screen(name).setVisible(false);
        // The flow still holds the mode of the match just played, and that decides where Play
        // Again leads: the single-play preparation, the random search or the friend search.
        if (_app.matchFlow._gameMode == GameMode::Single) {
            _app.singlePlay.prepareSinglePlay();
            return;
        }
        if (_app.matchFlow._gameMode == GameMode::Random)
            _app.matchmaking.showSearching();
        else
            _app.matchmaking.showFriendSearching();
    });
}

void MatchResults::showConfetti(double x, double y)
{
    _app.sound.playSE(SoundEffects::_confettiSE, 0.5);
    _app.sound.playHaptic();
    // On top of the stage itself, over every screen; it removes itself when it is done.
    _app.stage.addChild(std::make_unique<ConfettiParticle>(_app.stage, _app.random, x, y, 60 / _app._targetFrameRate));
}

void MatchResults::shareResult(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    Localizer const& lang = _app.localizer;
    // share() runs first, being the argument, and its result decides the message the dialog shows.
    std::string const message = share.savedMessage(share.share());
    _app.displayUtils.attachDialog(
        _app.displayUtils.createDialog(lang.text("シェア", "Share"), message, lang.text("とじる", "Close")));
}

void MatchResults::updateMissions()
{
    _app.missions.updateMissions();
}

// ---- ranking entries ----

void MatchResults::updateTodayWins(RuleMode mode, int added)
{
    _app.ranking.updateTodayWins(mode, added);
}
void MatchResults::updateTodayRating(RuleMode mode)
{
    _app.ranking.updateTodayRating(mode);
}
void MatchResults::sendAllTimeBestScore(RuleMode mode)
{
    // The past scores are looked up relative to the current season, once ordered by rating and
    // once by wins, and passed in that order.
    PastSeasons const& season = _app.pastSeasons;
    int const current = _app._currentSeason;
    _app.ranking.sendAllTimeBestScore(season.ownPastScore(mode, current, RankingOrder::Rating),
        season.ownPastScore(mode, current, RankingOrder::Wins), mode);
}
void MatchResults::sendTodayBestScore(RuleMode mode)
{
    Ranking& ranking = _app.ranking;
    ranking.sendTodayBestScore(
        ranking.todayRating(mode), ranking.todayWins(mode), ranking.todayRatingDate(mode).value_or(""), mode);
}

// ---- hook of an area still to come ----

void MatchResults::requestReviewIfDue(std::string const&)
{
}

} // namespace vexlo
