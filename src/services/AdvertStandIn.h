#pragma once
// The advertising service of the desktop: a stand-in that a person can use and that tests can
// steer. The consent information comes from the settings (required, not required, ...); when
// required, its form is the game-drawn ConsentForm and the answer is kept for the rest of the
// run (the status becomes obtained). The rewarded video is the game-drawn SponsorClip: loading
// takes a moment, showing reports shown, then reward earned when the clip has played to the end,
// then dismissed when the player closes it (closed early: dismissed without a reward).
//
// The settings can be changed while it runs (settings()), which is how tests and the driver make
// loads fail, a showing fail, or the shown event come late or never; a change applies from the
// next request on.
//
// Events follow the AdvertService contract: always later than the request, each delivered to a
// copy of the listener registered when it fires.

#include "runtime/TimerOwner.h"
#include "services/AdvertService.h"
#include "services/AdvertSettings.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace vexlo {

class App;
class ConsentForm;

class AdvertStandIn : public AdvertService {
public:
    AdvertStandIn(App& app, AdvertSettings settings);
    ~AdvertStandIn() override;

    AdvertSettings& settings() { return _settings; }
    std::string const& applicationId() const { return _applicationId; }
    // The player's answer to the form this run; unset before one.
    std::optional<bool> personalisedAdsConsented() const { return _consented; }
    bool consentFormShown() const { return _form != nullptr; }
    // Loads asked of the rewarded video this run.
    std::size_t loadsRequested() const { return _loadsRequested; }
    void countLoadRequest() { ++_loadsRequested; }

    bool isSupported() const override { return true; }
    void setUp(std::string const& applicationId) override;
    void initialize(Done initialized) override;
    std::unique_ptr<RewardedVideoAd> createRewardedVideoAd() override;

    void requestConsentInfoUpdate(Done updated, Failed failed) override;
    bool isConsentFormAvailable() const override { return _settings.consentFormAvailable; }
    ConsentStatus consentStatus() const override { return _status; }
    void loadConsentForm(Done loaded, Failed failed) override;
    void showConsentForm(Done dismissed) override;

    App& app() { return _app; }

private:
    App& _app;
    AdvertSettings _settings;
    ConsentStatus _status;
    std::string _applicationId;
    std::optional<bool> _consented;
    bool _formLoaded = false;
    std::size_t _loadsRequested = 0;
    std::unique_ptr<ConsentForm> _form;
    TimerOwner _timers;
};

} // namespace vexlo
