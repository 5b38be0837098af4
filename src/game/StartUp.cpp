#include "game/StartUp.h"

#include "app/App.h"
#include "app/BannedWords.h"
#include "app/Covers.h"
#include "app/DateTime.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/NoticeFile.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "app/Wallet.h"
#include "match/ActivationRules.h"
#include "match/MatchOutcome.h"
#include "match/MatchResults.h"
#include "online/SignIn.h"
#include "progression/HelpScreen.h"
#include "progression/HomeScreen.h"
#include "ranking/RemoteConfigs.h"

#include <cmath>

namespace vexlo {

void StartUp::launchScript()
{
    // The catalogues and missions come with their own areas.
    _app._testMode = false;
    _app._targetFrameRate = App::TARGET_FRAME_RATE;
    _app._stageMode = App::getStageMode(_app._w, _app._h);

    _app._currentSeason = App::CURRENT_SEASON;
    _app._rankingNode = _app._currentSeason;
    _app._coinLimit = App::COIN_LIMIT;
    _app._dailyVideoAdLimit = App::DAILY_VIDEO_AD_LIMIT;
    _app.configs.setUpSeasons();

    _app.sound.createSounds();

    auto const now = static_cast<std::int64_t>(std::llround(_app.loop.clock().nowMs()));
    _app.data.load(*_app.store, PlayerLoadContext {DateTime::localAt(now), builtInBannedWords()});
    // A balance edited by hand or left unsound by an older build is held as its nearest sound value.
    if (_app.wallet.repairBalances())
        _app.data.flush();

    // The game's sounds mix with whatever else plays; the mixer does that on every desktop.
    _app.screens.build();
    _app.bindScreens();
    // The game's title greets the player from the first frame until the splash lifts.
    _app.covers.showSplashTitle();

    _app.tweens.delayedCall(_timers, INIT_APP_DELAY_SECONDS, [this] { callInitApp(); });

    _tapCount = 0;
    _app._testInfoShown = false;
    _app.activation.resetPreCountdownLeaves();
}

void StartUp::bind(SceneBinder const& home)
{
    home.bind(_view.mc_caution, "mc_caution");
    home.bind(_view.tf_version, "tf_version");
    home.bind(_view.tf_uid, "tf_uid");
    for (std::size_t i = 0; i < HomeScreen::MODE_PANELS.size(); ++i) {
        SceneBinder const panel = home.under(HomeScreen::MODE_PANELS[i]);
        PanelView& view = _view.panels[i];
        panel.bind(view.btn_ranking, "btn_ranking");
        panel.bind(view.tf_ranking, "tf_ranking");
        panel.bind(view.tf_todayRating, "tf_todayRating");
        panel.bind(view.tf_todayWins, "tf_todayWins");
    }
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

    _app.signIn.startSignIn();
    _app.reachability.onChange([this](bool reachable) { _app.activation.networkChangeHandler(reachable); });

    // The nickname's caution lies over everything of the home, the news over the other screens.
    Container& homeScreen = _app.screens.home();
    homeScreen.setChildIndex(*_view.mc_caution, homeScreen.numChildren() - 1);
    Container& main = _app.screens.main();
    main.setChildIndex(_app.screens.screen("mc_news"), main.childIndex(_app.screens.errorText()) - 1);

    // The touch rule: nothing takes touches until a listener is attached; the cover takes
    // them all while it is up.
    _app.displayUtils.disableTouchAll(_app.stage);
    _app.stage.setMouseChildren(true);
    _app.screens.main().setMouseChildren(true);
    _app.covers.cover().setMouseEnabled(true);

    _app.localizer.localizeTexts();

    TextField& version = *_view.tf_version;
    version.setText("v." + _app._appVersion);
    _view.tf_uid->setText("");
    _versionTap = _app.displayUtils.addMouseListener(version, EventType::Press, [this](Event&) { switchTestMode(); });

    for (char const* panel : {"mc_friendMatch", "mc_singlePlay"})
        _app.screens.screen(panel).setY(-180);

    if (_app.data._duringRandomMatch)
        showForcedExit();
    showLoadingTodayRanking();
    for (PanelView const& panel : _view.panels) {
        panel.btn_ranking->setVisible(false);
        panel.tf_ranking->setVisible(false);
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

void StartUp::showForcedExit()
{
    RatingChange const rating = MatchOutcome::recordForcedExit(_app.data._ruleMode, _app._currentSeason, _app.data);

    Localizer const& lang = _app.localizer;
    std::string const change = numberText(rating.oldRating) + " → " + numberText(rating.newRating);
    _app.alert.show(lang.text("確認", "Alert"),
        lang.text("前回ランダムマッチ中にアプリを終了したため試合放棄となりました。\nレート: ",
            "Your Rating got down for terminating app during Random Match last time.\nRating: ")
            + change,
        lang.text("とじる", "Close"));
}

void StartUp::showLoadingTodayRanking()
{
    std::string const loading = _app.localizer.text("取得中…", "Loading...");
    for (PanelView const& panel : _view.panels) {
        panel.tf_todayRating->setText(loading);
        panel.tf_todayWins->setText(loading);
    }
}

void StartUp::switchTestMode()
{
    ++_tapCount;
    if (_tapCount != TEST_INFO_TAPS)
        return;
    _app._testInfoShown = true;
    TextField& version = *_view.tf_version;
    version.setText(numberText(_app.data._forcedCpuMatchCount));
    _app.displayUtils.removeMouseListener(version, EventType::Press, _versionTap);
}

} // namespace vexlo
