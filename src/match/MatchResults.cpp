#include "match/MatchResults.h"

#include "app/App.h"
#include "app/ScoreText.h"
#include "net/Backend.h"
#include "ui/ConfettiParticle.h"

#include <algorithm>

namespace vexlo {

namespace {

constexpr double REVEAL_FIRST_SECONDS = 1.0;
constexpr double REVEAL_STEP_SECONDS = 0.2;
constexpr double FADE_SECONDS = 0.5;

char const* playedGameEvent(RuleMode mode)
{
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

double MatchResults::getRatingChangeValue(std::string const& result, double, double)
{
    if (result == "win")
        return BASE_WIN_PT;
    if (result == "lose")
        return -BASE_WIN_PT;
    return 0;
}

void MatchResults::endGame(std::string const& result, std::string const& reason)
{
    MatchFlow& flow = _app.matchFlow;
    MatchScreen& screen = _app.matchScreen;
    PlayerData& data = _app.data;
    Localizer const& lang = _app.localizer;
    if (!flow._duringGame)
        return;
    flow._duringGame = false;
    flow.hideGameUI();
    flow._currentGameState = "";

    RuleMode const mode = flow.state._ruleMode;
    std::string const modeName(ruleModeName(mode));
    std::string const& gameMode = flow._gameMode;
    std::string const watchword = data.lastWatchword(modeName);
    bool const random = gameMode == "random";
    bool const friendMatch = gameMode == "friend";

    if (random) {
        data.setAndStore(data._duringRandomMatch, false);
    } else if (friendMatch) {
        data.rememberWatchword(modeName, watchword);
    } else {
        flow.closeQuitDialog();
    }
    if (mode == RuleMode::Item)
        screen.hideItemDialog();
    _app.sound.playSE(SoundEffects::_whistleSE, 0.5);

    // The record of this match: per level, per season or per watchword.
    TripleRecord& records = friendMatch ? data.friendRecord(modeName) : data.record(modeName);
    std::string const key = friendMatch ? watchword
        : random                        ? seasonKey(_app._currentSeason)
                                        : "Lv" + std::to_string(flow._cpuLevel);
    Triple& triple = records[key];
    if (triple.size() < 3)
        triple.resize(3, 0);
    screen.setCountdownText("", false);
    // The result lines take the countdown's place on the keypad's panel.
    screen.part<TextField>("mc_buttonsBG.tf_countdown").setVisible(false);
    screen.part<DisplayObject>("mc_buttonsBG.mc_clockFace").setVisible(false);
    if (result == "win") {
        showConfetti();
        _app.sound.playSE(SoundEffects::_victorySE, 0.5);
        _app.displayUtils.stamp(screen.part<DisplayObject>("mc_win"));
        triple[0] += 1;
    } else if (result == "lose") {
        _app.displayUtils.stamp(screen.part<DisplayObject>("mc_lose"));
        triple[1] += 1;
    } else {
        _app.displayUtils.stamp(screen.part<DisplayObject>("mc_draw"));
        triple[2] += 1;
    }
    data.store(data.record(modeName));
    data.store(data.friendRecord(modeName));
    data.flush();
    auto& history = screen.part<TextField>("tf_history");
    history.setText(recordText(triple, lang.japanese()));
    history.setVisible(true);

    // The rating line.
    auto& rateChange = screen.part<TextField>("tf_rateChange");
    double oldRating = 0;
    double newRating = 0;
    if (random) {
        std::string const season = seasonKey(_app._currentSeason);
        oldRating = data.seasonRating(modeName, season);
        newRating = std::max(0.0, oldRating + getRatingChangeValue(result, oldRating, _rating2));
        data.rating(modeName).set(season, newRating);
        data.store(data.rating(modeName));
        data.flush();
        rateChange.setText(lang.text("レート: ", "Rating: ") + numberText(oldRating) + " → " + numberText(newRating));
    } else if (friendMatch) {
        rateChange.setText("【" + watchword + "】");
    } else {
        rateChange.setText(lang.text("シングルとフレンドはレート変動なし", "Rating doesnt change in this mode"));
    }
    rateChange.setVisible(true);

    // The opponent's secret, card by card; these display steps outlive the match on purpose.
    if (!flow.state._rightNumbers2.empty()) {
        for (int card = 1; card <= flow.state.numberLength(); ++card) {
            _app.tweens.delayedCall(_alive, REVEAL_FIRST_SECONDS + (card - 1) * REVEAL_STEP_SECONDS,
                [this, card] { _app.matchScreen.showOppsNumber(card); });
        }
    }

    if (friendMatch || (random && !flow._switchedCpu)) {
        _app.room.stopListenRoomState();
        _app.room.removeRoom();
    }
    if (random && result == "win") {
        data.rememberWinTurn(modeName, flow.state.getWinTurn());
        data.flush();
    }
    if (random) {
        updateTodayWins(modeName, result == "win" ? 1 : 0);
        updateTodayRating(modeName);
        sendAllTimeBestScore(modeName);
        sendTodayBestScore(modeName);
    }
    requestReviewIfDue(result);
    updateMissions();
    updatePlayMissions(result, reason);
    if (random) {
        updateForcedCpuMatchCount(result, reason);
        updateRandomMatchRecords(result, reason, oldRating, newRating);
        judgeMatchingBan();
    }
    _app.tweens.delayedCall(_alive, RESULT_UI_DELAY_SECONDS, [this] { showResultUI(); });
    _app.backend->analytics().logEvent(playedGameEvent(mode), {{"gameMode", gameMode}});
}

void MatchResults::updatePlayMissions(std::string const& result, std::string const& reason)
{
    // A match that ended on a time-out, by leaving or by a bad connection does not count.
    if (result == "lose" && reason != "3Hit")
        return;
    if (result == "draw" && !reason.empty())
        return;
    MatchFlow const& flow = _app.matchFlow;
    PlayerData& data = _app.data;
    auto add = [&data](double& counter) { data.setAndStore(counter, counter + 1); };
    if (flow._usedEmotes) {
        add(data._numMatchesEmotesUsedToday);
        add(data._numMatchesEmotesUsed);
    }
    RuleMode const mode = flow.state._ruleMode;
    if (flow._gameMode == "random") {
        add(data._numRandomMatchesToday);
        add(mode == RuleMode::Item       ? data._numRandomMatchesInItem
                : mode == RuleMode::Four ? data._numRandomMatchesInFour
                                         : data._numRandomMatchesInNormal);
        if (result == "win") {
            add(mode == RuleMode::Item       ? data._numRandomMatchWinsInItem
                    : mode == RuleMode::Four ? data._numRandomMatchWinsInFour
                                             : data._numRandomMatchWinsInNormal);
        }
    } else if (flow._gameMode == "friend") {
        add(mode == RuleMode::Item       ? data._numFriendMatchesInItem
                : mode == RuleMode::Four ? data._numFriendMatchesInFour
                                         : data._numFriendMatchesInNormal);
    }
    data.flush();
}

void MatchResults::showResultUI()
{
    MatchScreen& screen = _app.matchScreen;
    Localizer const& lang = _app.localizer;
    auto& retry = screen.part<Button>("btn_retry");
    auto& retryLabel = screen.part<TextField>("tf_retry");
    retryLabel.setText(lang.text("もう一度", "Play Again"));
    retry.setVisible(true);
    retryLabel.setVisible(true);
    if (_retryHandler == 0)
        _retryHandler
            = _app.displayUtils.addMouseListener(retry, EventType::Tap, [this](Event& tap) { retryGame(&tap); });

    screen.attachBackButton(
        RESULT_BACK_Y, [this](Event* tap) { goHome(tap); }, lang.text("もどる", "Back"));

    auto& shareButton = screen.part<Button>("btn_share");
    auto& shareLabel = screen.part<TextField>("tf_share");
    shareLabel.setText(lang.text("シェア", "Share"));
    shareButton.setVisible(true);
    shareLabel.setVisible(true);
    if (_shareHandler == 0)
        _shareHandler = _app.displayUtils.addMouseListener(
            shareButton, EventType::Tap, [this](Event& tap) { shareResult(&tap); });
}

void MatchResults::hideResultUI()
{
    MatchScreen& screen = _app.matchScreen;
    detachResultHandlers();
    for (char const* name : {"mc_win", "mc_lose", "mc_draw", "tf_rateChange", "tf_history", "btn_retry", "tf_retry",
             "btn_share", "tf_share"})
        screen.part<DisplayObject>(name).setVisible(false);
}

void MatchResults::detachResultHandlers()
{
    MatchScreen& screen = _app.matchScreen;
    if (_retryHandler != 0)
        _app.displayUtils.removeMouseListener(screen.part<Button>("btn_retry"), EventType::Tap, _retryHandler);
    if (_shareHandler != 0)
        _app.displayUtils.removeMouseListener(screen.part<Button>("btn_share"), EventType::Tap, _shareHandler);
    _retryHandler = 0;
    _shareHandler = 0;
}

void MatchResults::leaveResultScreen(Event* tap, std::function<void()> then)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    detachResultHandlers();
    _app.matchScreen.detachBackButton();
    _app.covers.showCover(-1, FADE_SECONDS, std::move(then));
}

void MatchResults::goHome(Event* tap)
{
    bool const tapped = tap != nullptr;
    leaveResultScreen(tap, [this, tapped] {
        for (char const* name : {"mc_game", "mc_ranking", "mc_help", "mc_singlePlay", "mc_friendMatch", "mc_profile"})
            _app.screens.screen(name).setVisible(false);
        updateMissions();
        _app.home.showHome();
        if (tapped && _app.matchFlow._gameMode == "random") {
            // The rankings of the rule mode are refreshed by the ranking area once it exists.
        }
    });
}

void MatchResults::retryGame(Event* tap)
{
    leaveResultScreen(tap, [this] {
        for (char const* name :
            {"mc_home", "mc_game", "mc_ranking", "mc_help", "mc_singlePlay", "mc_friendMatch", "mc_profile"})
            _app.screens.screen(name).setVisible(false);
        if (_app.matchFlow._gameMode == "single") {
            _app.singlePlay.prepareSinglePlay();
            return;
        }
        // FIXME: random and friend matches search again through matchmaking once that area
        // exists; until then Play Again leads home rather than leaving the player on the cover.
        updateMissions();
        _app.home.showHome();
    });
}

void MatchResults::showConfetti(double x, double y)
{
    _app.sound.playSE(SoundEffects::_confettiSE, 0.5);
    _app.sound.playHaptic();
    // On top of the stage itself, over every screen; it removes itself when it is done.
    _app.stage.addChild(std::make_unique<ConfettiParticle>(_app.random, x, y, 60 / _app._targetFrameRate));
}

void MatchResults::shareResult(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    Localizer const& lang = _app.localizer;
    std::string const message = share.savedMessage(share.share());
    _app.displayUtils.attachDialog(
        _app.displayUtils.createDialog(lang.text("シェア", "Share"), message, lang.text("とじる", "Close")));
}

// ---- hooks of areas still to come: they change nothing yet ----

void MatchResults::updateMissions()
{
}
void MatchResults::updateTodayWins(std::string const&, int)
{
}
void MatchResults::updateTodayRating(std::string const&)
{
}
void MatchResults::sendAllTimeBestScore(std::string const&)
{
}
void MatchResults::sendTodayBestScore(std::string const&)
{
}
void MatchResults::requestReviewIfDue(std::string const&)
{
}
void MatchResults::updateForcedCpuMatchCount(std::string const&, std::string const&)
{
}
void MatchResults::updateRandomMatchRecords(std::string const&, std::string const&, double, double)
{
}
void MatchResults::judgeMatchingBan()
{
}

} // namespace vexlo
