#pragma once
// Rewarded video ads and the privacy consent that precedes them: the chain that starts once per
// launch after sign-in (consent information, the form when consent is required, then the ad
// service with the one rewarded video ad), its loading, and the rules of one showing that every
// caller follows (the shown check, ending exactly once, the reload, the background handling
// suspended while the video is up).
//
// The service behind it is chosen at launch (AdvertSettings): without one, or with one that is
// not supported, nothing of ads starts, the chain still ends by enabling the deactivate handling,
// and every showing finds no video loaded.
//
// Not for: what a finished video pays or counts, the daily limit, hiding and showing the screens
// around a video (the caller's, the missions screen's).
//
// Traps:
// - the chain's end (enabling the deactivate handling) comes right after the ad service is asked
//   to initialise, not after it has answered: a service that never answers stops nothing else.
// - a showing's end callback may start the next showing; the attempt is over before it runs.

#include "app/GameArea.h"
#include "services/AdvertService.h"

#include <functional>
#include <memory>
#include <string>

namespace vexlo {

struct AdvertSettings;

class Adverts : public GameArea {
public:
    // A video that has not reported being shown this long after the request failed to show.
    static constexpr double SHOWN_CHECK_MS = 2000;

    // How one showing ended.
    struct VideoEnd {
        // The reward event arrived before the end.
        bool rewarded = false;
        // Ended by a failure to show (reported, or no shown event in time); the alert is up.
        bool failedToShow = false;
    };
    using VideoEndHandler = std::function<void(VideoEnd)>;

    explicit Adverts(App& app);
    ~Adverts();

    // The service and its ids, from the composition root before the launch; null: none.
    void useService(std::unique_ptr<AdvertService> service, AdvertSettings const& settings);
    AdvertService* service() { return _service.get(); }
    bool supported() const;

    // The chain, once per launch: consent information, the form when required, then initAdverts.
    void initUMP();
    void initAdverts();
    // (Re)loads the rewarded video; does nothing before the service is initialised.
    void loadRewardedVideoAd();
    // The reward event of the current showing.
    void onCompleteRewardedVideoAd();

    // A video is loaded and can be shown now.
    bool rewardedVideoLoaded() const;
    // The alert for a video that is not there yet, and a new load.
    void alertNotLoaded();
    // Shows the loaded video. The deactivate handling is suspended until the attempt ends; the
    // attempt ends exactly once, by dismissal or failure to show (with its alert), with a new
    // load, and then `onEnd` runs. A call while a showing is up is ignored.
    void showRewardedVideo(VideoEndHandler onEnd);
    bool showingRewardedVideo() const { return _attempt != nullptr; }

    // The privacy choices apply: supported, a form available and consent anything but not
    // required.
    bool privacySettingsAvailable() const;
    // The consent form on demand: load it, show it when loaded; failures end it quietly.
    void showConsentForm();

    bool _advertsInitialized = false;
    std::unique_ptr<RewardedVideoAd> _rewardedVideoAd;
    bool _completedRewardedVideoAd = false;

private:
    struct Attempt;
    void endAttempt(bool failedToShow);
    void finishChain();

    std::unique_ptr<AdvertService> _service;
    std::string _applicationId;
    std::string _rewardedAdUnitId;
    bool _chainStarted = false;
    bool _loading = false;
    std::unique_ptr<Attempt> _attempt;
    TimerOwner _chain;
};

} // namespace vexlo
