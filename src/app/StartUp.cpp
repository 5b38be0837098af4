#include "app/StartUp.h"

#include "app/App.h"
#include "app/DateTime.h"

namespace vexlo {

void StartUp::launchScript()
{
    _app._testMode = false;
    _app._targetFrameRate = App::TARGET_FRAME_RATE;
    _app._stageMode = App::getStageMode(_app._w, _app._h);
    _app._currentSeason = 15;
    _app._rankingNode = _app._currentSeason;
    _app._coinLimit = 9999999;
    _app._dailyVideoAdLimit = 6;

    _app.sound.createSounds();

    _app.data.load(
        *_app.store, PlayerLoadContext {DateTime::localAt(static_cast<std::int64_t>(_app.loop.clock().nowMs())), {}});

    _app.screens.build();

    _app.tweens.delayedCall(1, [this] { callInitApp(); });

    _tapCount = 0;
    _testInfoShown = false;
}

void StartUp::callInitApp()
{
    initApp();
}

void StartUp::initApp()
{
    _app.data.avoidNullObject(_app._currentSeason);
    _app.data.flush();
    _app.covers.createErrorCover();
    _app.covers.createCover();
    _app.covers.showCover();
}

} // namespace vexlo
