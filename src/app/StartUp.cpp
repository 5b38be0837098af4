#include "app/StartUp.h"

#include "app/App.h"
#include "app/DateTime.h"
#include "app/ScoreText.h"
#include "net/Backend.h"

#include <cmath>

namespace vexlo {

void StartUp::launchScript()
{
    // The catalogues, missions and banned words come with their own areas.
    _app._testMode = false;
    _app._targetFrameRate = App::TARGET_FRAME_RATE;
    _app._stageMode = App::getStageMode(_app._w, _app._h);

    _app._currentSeason = App::CURRENT_SEASON;
    _app._rankingNode = _app._currentSeason;
    _app._coinLimit = App::COIN_LIMIT;
    _app._dailyVideoAdLimit = App::DAILY_VIDEO_AD_LIMIT;

    _app.sound.createSounds();

    auto const now = static_cast<std::int64_t>(std::llround(_app.loop.clock().nowMs()));
    _app.data.load(*_app.store, PlayerLoadContext {DateTime::localAt(now), {}});

    // The game's sounds mix with whatever else plays; the mixer does that on every desktop.
    _app.screens.build();
    // The game's title greets the player from the first frame until the splash lifts.
    _app.covers.showSplashTitle();

    _app.tweens.delayedCall(INIT_APP_DELAY_SECONDS, [this] { callInitApp(); });

    _tapCount = 0;
    _testInfoShown = false;
    _app.activation._leftCountDuringPreCountdown = 0;
}

void StartUp::callInitApp()
{
    // The App is on the stage from its construction on; a game object added later would
    // wait for its stage here.
    if (_initAppDone)
        return;
    initApp();
}

void StartUp::initApp()
{
    _initAppDone = true;
    // The loop draws at its own frame rate; _targetFrameRate tells the animations what it is.
    _app.data.avoidNullObject(_app._currentSeason);
    _app.data.flush();

    _app.covers.createErrorCover();
    _app.covers.createCover();
    // The splash: on top of everything until the home screen is ready below it.
    _app.covers.showCover();

    startSignIn();
    _app.reachability.onChange([this](bool reachable) { _app.activation.networkChangeHandler(reachable); });

    // The nickname's caution lies over everything of the home, the news over the other screens.
    Container& homeScreen = _app.screens.home();
    homeScreen.setChildIndex(homeScreen.require("mc_caution"), homeScreen.numChildren() - 1);
    Container& main = _app.screens.main();
    main.setChildIndex(_app.screens.screen("mc_news"), main.childIndex(_app.screens.errorText()) - 1);

    // The touch rule: nothing takes touches until a listener is attached; the cover takes
    // them all while it is up.
    _app.displayUtils.disableTouchAll(_app.stage);
    _app.stage.setMouseChildren(true);
    _app.screens.main().setMouseChildren(true);
    _app.covers.cover().setMouseEnabled(true);

    _app.localizer.localizeTexts();

    Container& home = _app.screens.home();
    auto& version = home.requireAs<TextField>("tf_version");
    version.setText("v." + _app._appVersion);
    home.requireAs<TextField>("tf_uid").setText("");
    _versionTap = _app.displayUtils.addMouseListener(version, EventType::Press, [this](Event&) { switchTestMode(); });

    for (char const* panel : {"mc_friendMatch", "mc_singlePlay"})
        _app.screens.screen(panel).setY(-180);

    if (_app.data._duringRandomMatch)
        showForcedExit();
    showLoadingTodayRanking();
    for (char const* panel : HomeScreen::MODE_PANELS) {
        home.require(std::string(panel) + ".btn_ranking").setVisible(false);
        home.require(std::string(panel) + ".tf_ranking").setVisible(false);
    }

    _app.home.showHome(true);

    if (_app.data._playCount <= 0)
        _app.help.showHelp();
    else
        _app.notice.getConfigFromS3();

    _app.lifecycle.onActivate([this] { _app.activation.onForeground(); });
    _app.lifecycle.onDeactivate([this] { _app.activation.onBackground(); });

    // A save the disk refuses leaves the game running on what it holds in memory; the player
    // is told from here on, where an alert can take touches (a refusal since the launch, too).
    _app.data.onSaveFailure([this] { _app.alert.showSaveFailure(); });
    if (_app.data.saveFailing())
        _app.alert.showSaveFailure();
}

void StartUp::startSignIn()
{
    // What follows a sign-in (configs, news, linked ids, compensation, the time check) comes
    // with the online areas. The ad chain that would end by enabling the deactivate handling
    // does not exist on the desktop, so its end is here, after sign-in completes or fails.
    _app.backend->auth().signInAnonymously([this](net::SignInResult const& result) {
        if (result.ok)
            _app.data.setAndStore(_app.data._uid, result.uid);
        _app.data.flush();
        _app.activation.enableDeactivateHandling();
    });
}

void StartUp::showForcedExit()
{
    PlayerData& data = _app.data;
    std::string const& ruleMode = data._ruleMode;
    std::string const season = seasonKey(_app._currentSeason);

    data.setAndStore(data._duringRandomMatch, false);

    // Closing the game mid-match costs what losing it would have.
    double const oldRating = data.seasonRating(ruleMode, season);
    double const newRating = std::max(0.0, oldRating - MatchResults::BASE_WIN_PT);
    data.rating(ruleMode).set(season, newRating);
    data.store(data.rating(ruleMode));

    Triple& triple = data.record(ruleMode)[season];
    triple.resize(std::max<std::size_t>(triple.size(), 3), 0);
    triple[1] += 1;
    data.store(data.record(ruleMode));
    data.flush();

    Localizer const& lang = _app.localizer;
    std::string const change = numberText(oldRating) + " → " + numberText(newRating);
    _app.alert.show(lang.text("確認", "Alert"),
        lang.text("前回ランダムマッチ中にアプリを終了したため試合放棄となりました。\nレート: ",
            "Your Rating got down for terminating app during Random Match last time.\nRating: ")
            + change,
        lang.text("とじる", "Close"));
}

void StartUp::showLoadingTodayRanking()
{
    std::string const loading = _app.localizer.text("取得中…", "Loading...");
    Container& home = _app.screens.home();
    for (char const* panel : HomeScreen::MODE_PANELS) {
        home.requireAs<TextField>(std::string(panel) + ".tf_todayRating").setText(loading);
        home.requireAs<TextField>(std::string(panel) + ".tf_todayWins").setText(loading);
    }
}

void StartUp::switchTestMode()
{
    ++_tapCount;
    if (_tapCount != TEST_INFO_TAPS)
        return;
    _testInfoShown = true;
    auto& version = _app.screens.home().requireAs<TextField>("tf_version");
    version.setText(numberText(_app.data._forcedCpuMatchCount));
    _app.displayUtils.removeMouseListener(version, EventType::Press, _versionTap);
}

} // namespace vexlo
