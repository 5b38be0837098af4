/*
 * Plays the part of an ad network on the event loop: answers come from timers, with delays and
 * failures taken from the AdvertSettings, or from a tap in the clip or form it puts on the stage.
 * StandInVideo reaches the settings and the loop through its service, turns load() into a flag and
 * show() into a SponsorClip, and passes the clip's end and close on as reward and dismissal. The
 * consent calls share _status, _consented and _formLoaded. Showing uses up what was loaded, video
 * or form, so the next showing needs another load.
 */
#include "services/AdvertStandIn.h"

#include "app/App.h"
#include "services/ConsentForm.h"
#include "services/SponsorClip.h"

#include <utility>

namespace vexlo {

namespace {

// Calls a copy: the listener may replace or clear the registered one while it runs.
template <class Listener, class... Args> void fire(Listener const& listener, Args const&... args)
{
    // An empty listener is skipped: after setLoadListeners({}) a load still completes and sets its
    // flag, but tells nobody.
    Listener copy = listener;
    if (copy)
        copy(args...);
}

// How long the stand-in takes to start the network and to say a showing failed.
constexpr double INITIALIZE_MS = 100;
constexpr double SHOW_FAILURE_MS = 300;

class StandInVideo : public RewardedVideoAd {
public:
    explicit StandInVideo(AdvertStandIn& service)
        : _service(service)
    {
    }

    void setAdUnitId(std::string const& id) override { _adUnitId = id; }
    bool isLoaded() const override { return _loaded; }
    void setLoadListeners(LoadListeners listeners) override { _load = std::move(listeners); }
    void setShowListeners(ShowListeners listeners) override { _show = std::move(listeners); }

    void load() override
    {
        // A newer load replaces one still in flight.
        _loading.reset();
        _service.countLoadRequest();
        _service.app().loop.after(_loading, _service.settings().loadMs, [this] {
            // The counter is read when the load ends. With 2, this load and the next fail and the
            // third succeeds; a negative value is not counted down, so loads keep failing until it
            // is changed.
            int& failures = _service.settings().loadFailures;
            if (failures != 0) {
                if (failures > 0)
                    --failures;
                fire(_load.failedToLoad, std::string("no video available"));
                return;
            }
            _loaded = true;
            fire(_load.loaded);
        });
    }

    void show() override
    {
        // A repeated call drops the pending showing and the clip on the stage; the dropped clip
        // reports neither reward nor dismissal.
        _showing.reset();
        _clip.reset();
        EventLoop& loop = _service.app().loop;
        if (!_loaded) {
            loop.after(_showing, 0, [this] { fire(_show.failedToShow, std::string("no video loaded")); });
            return;
        }
        // A video is shown once; the next showing needs a new load.
        _loaded = false;
        AdvertSettings const& settings = _service.settings();
        // Tested after the flag is cleared, so a failed showing uses up the video too.
        if (settings.showFails) {
            loop.after(_showing, SHOW_FAILURE_MS,
                [this] { fire(_show.failedToShow, std::string("the video could not be played")); });
            return;
        }
        // Never shown: the request is lost without a word, as a stalled network would lose it.
        if (settings.shownDelayMs < 0)
            return;
        // The clip exists before shown is reported, so its countdown is already running when the
        // listener hears of it.
        loop.after(_showing, settings.shownDelayMs, [this] {
            _clip = std::make_unique<SponsorClip>(_service.app(), _service.settings().clipSeconds,
                SponsorClip::Events {[this] { fire(_show.rewardEarned); },
                    [this] {
                        // SponsorClip::close() runs a local copy of this callback, so destroying
                        // the clip here does not destroy the code in progress.
                        _clip.reset();
                        fire(_show.dismissed);
                    }});
            fire(_show.shown);
        });
    }

private:
    // Not owned: the service must outlive the videos it creates.
    AdvertStandIn& _service;
    std::string _adUnitId;
    bool _loaded = false;
    LoadListeners _load;
    ShowListeners _show;
    std::unique_ptr<SponsorClip> _clip;
    TimerOwner _loading;
    TimerOwner _showing;
};

} // namespace

AdvertStandIn::AdvertStandIn(App& app, AdvertSettings settings)
    : _app(app)
    , _settings(std::move(settings))
    , _status(ConsentStatus::Unknown)
{
}

// Defined here because the header only declares ConsentForm, and destroying the unique_ptr needs
// the full type.
AdvertStandIn::~AdvertStandIn() = default;

void AdvertStandIn::setUp(std::string const& applicationId)
{
    _applicationId = applicationId;
}

void AdvertStandIn::initialize(Done initialized)
{
    _app.loop.after(_timers, INITIALIZE_MS, [initialized = std::move(initialized)] { fire(initialized); });
}

std::unique_ptr<RewardedVideoAd> AdvertStandIn::createRewardedVideoAd()
{
    return std::make_unique<StandInVideo>(*this);
}

void AdvertStandIn::requestConsentInfoUpdate(Done updated, Failed failed)
{
    _app.loop.after(
        _timers, _settings.consentUpdateMs, [this, updated = std::move(updated), failed = std::move(failed)] {
            if (_settings.consentUpdateFails) {
                fire(failed, std::string("the consent information could not be updated"));
                return;
            }
            // An answer given this run stands; otherwise the settings say what applies.
            if (!_consented)
                _status = _settings.consent;
            fire(updated);
        });
}

void AdvertStandIn::loadConsentForm(Done loaded, Failed failed)
{
    _app.loop.after(
        _timers, _settings.consentFormLoadMs, [this, loaded = std::move(loaded), failed = std::move(failed)] {
            if (!_settings.consentFormAvailable || _settings.consentFormLoadFails) {
                fire(failed, std::string("no consent form"));
                return;
            }
            _formLoaded = true;
            fire(loaded);
        });
}

void AdvertStandIn::showConsentForm(Done dismissed)
{
    if (!_formLoaded) {
        // Nothing to show: the form closes at once.
        _app.loop.after(_timers, 0, [dismissed = std::move(dismissed)] { fire(dismissed); });
        return;
    }
    _formLoaded = false;
    // The answer and status are stored before the listener runs, so it can read both. Resetting
    // the form inside its own callback works because ConsentForm::answer() has moved the callback
    // into a local.
    _form = std::make_unique<ConsentForm>(_app, [this, dismissed = std::move(dismissed)](bool consented) {
        _consented = consented;
        _status = ConsentStatus::Obtained;
        _form.reset();
        fire(dismissed);
    });
}

} // namespace vexlo
