#include "services/Adverts.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "match/ActivationRules.h"
#include "services/AdvertSettings.h"

#include <utility>

namespace vexlo {

namespace {

// One step of the consent chain listens for two outcomes; whichever comes first acts and the
// other (or a repeat of either) is dropped, and nothing acts once the span has ended.
class OnceStep {
public:
    explicit OnceStep(WeakHandle<TimerOwner const> span)
        : _span(std::move(span))
        , _done(std::make_shared<bool>(false))
    {
    }

    template <class F> auto operator()(F action) const
    {
        return [span = _span, done = _done, action = std::move(action)](auto const&... args) {
            if (!span || *done)
                return;
            *done = true;
            action(args...);
        };
    }

private:
    WeakHandle<TimerOwner const> _span;
    std::shared_ptr<bool> _done;
};

} // namespace

char const* consentStatusName(ConsentStatus status)
{
    switch (status) {
    case ConsentStatus::Unknown:
        return "unknown";
    case ConsentStatus::Required:
        return "required";
    case ConsentStatus::NotRequired:
        return "notRequired";
    case ConsentStatus::Obtained:
        return "obtained";
    }
    return "unknown";
}

struct Adverts::Attempt {
    VideoEndHandler onEnd;
    bool shown = false;
    // The shown check and the listeners of this showing; dead once it has ended.
    TimerOwner timers;
};

Adverts::Adverts(App& app)
    : GameArea(app)
{
}

Adverts::~Adverts()
{
    // The video belongs to the service: it goes first.
    _attempt.reset();
    _rewardedVideoAd.reset();
}

void Adverts::useService(std::unique_ptr<AdvertService> service, AdvertSettings const& settings)
{
    _service = std::move(service);
    _applicationId = settings.applicationId;
    _rewardedAdUnitId = settings.rewardedAdUnitId;
}

bool Adverts::supported() const
{
    return _service && _service->isSupported();
}

void Adverts::initUMP()
{
    if (_chainStarted)
        return;
    _chainStarted = true;
    if (!supported()) {
        finishChain();
        return;
    }
    _service->setUp(_applicationId);
    OnceStep const update(_chain.span());
    _service->requestConsentInfoUpdate(update([this] {
        if (!_service->isConsentFormAvailable()) {
            finishChain();
            return;
        }
        OnceStep const load(_chain.span());
        _service->loadConsentForm(load([this] {
            if (_service->consentStatus() != ConsentStatus::Required) {
                finishChain();
                return;
            }
            OnceStep const dismiss(_chain.span());
            _service->showConsentForm(dismiss([this] { finishChain(); }));
        }),
            load([this](std::string const&) { finishChain(); }));
    }),
        update([this](std::string const&) { finishChain(); }));
}

void Adverts::finishChain()
{
    // Every road of the chain ends here once; the consent status read afterwards changes
    // nothing of what follows.
    _chain.reset();
    initAdverts();
}

void Adverts::initAdverts()
{
    if (supported()) {
        _advertsInitialized = false;
        OnceStep const initialized(_timers.span());
        _service->initialize(initialized([this] {
            _advertsInitialized = true;
            if (!_rewardedVideoAd)
                _rewardedVideoAd = _service->createRewardedVideoAd();
            loadRewardedVideoAd();
        }));
    }
    // FIXME: the play reminders (initNotifications) start here once they exist.
    _app.activation.enableDeactivateHandling();
}

void Adverts::loadRewardedVideoAd()
{
    if (!_advertsInitialized || !_rewardedVideoAd)
        return;
    RewardedVideoAd& ad = *_rewardedVideoAd;
    ad.setAdUnitId(_rewardedAdUnitId);
    // Either outcome only stops listening: a failed load waits for the next call.
    auto const stopListening = [this, span = _timers.span()] {
        if (span && _rewardedVideoAd)
            _rewardedVideoAd->setLoadListeners({});
    };
    ad.setLoadListeners({stopListening, [stopListening](std::string const&) { stopListening(); }});
    ad.load();
}

void Adverts::onCompleteRewardedVideoAd()
{
    _completedRewardedVideoAd = true;
}

bool Adverts::rewardedVideoLoaded() const
{
    return _rewardedVideoAd && _rewardedVideoAd->isLoaded();
}

void Adverts::alertNotLoaded()
{
    Localizer const& lang = _app.localizer;
    _app.alert.show(lang.text("広告取得中", "Error"),
        lang.text("動画広告を取得中です。5秒ほど待ってから再度お試しください",
            "Couldn't load video ads. Just a moment for loading."),
        "OK");
    loadRewardedVideoAd();
}

void Adverts::showRewardedVideo(VideoEndHandler onEnd)
{
    if (_attempt)
        return;
    _completedRewardedVideoAd = false;
    _attempt = std::make_unique<Attempt>();
    _attempt->onEnd = std::move(onEnd);
    // A full-screen video may send the game to the background; coming back from it is not
    // leaving the game.
    _app.activation.suspendDeactivateHandling();
    WeakHandle<TimerOwner const> const span = _attempt->timers.span();
    if (!_rewardedVideoAd) {
        _app.loop.after(_attempt->timers, 0, [this] { endAttempt(true); });
        return;
    }
    _rewardedVideoAd->setShowListeners({
        [this, span] {
            if (span)
                _attempt->shown = true;
        },
        [this, span](std::string const&) {
            if (span)
                endAttempt(true);
        },
        [this, span] {
            if (span)
                endAttempt(false);
        },
        [this, span] {
            if (span)
                onCompleteRewardedVideoAd();
        },
    });
    _rewardedVideoAd->show();
    _app.loop.after(_attempt->timers, SHOWN_CHECK_MS, [this] {
        if (!_attempt->shown)
            endAttempt(true);
    });
}

void Adverts::endAttempt(bool failedToShow)
{
    // Taking the attempt ends it: its shown check and every later signal of it are dead.
    std::unique_ptr<Attempt> const attempt = std::move(_attempt);
    if (_rewardedVideoAd)
        _rewardedVideoAd->setShowListeners({});
    if (failedToShow) {
        Localizer const& lang = _app.localizer;
        _app.alert.show(lang.text("広告エラー", "Error"),
            lang.text("動画広告を表示できませんでした。しばらく待ってから再度お試しください",
                "Couldn't show video ads. Just a moment for loading."),
            "OK");
    }
    loadRewardedVideoAd();
    _app.activation.resumeDeactivateHandling();
    if (attempt->onEnd)
        attempt->onEnd({_completedRewardedVideoAd, failedToShow});
}

bool Adverts::privacySettingsAvailable() const
{
    return supported() && _service->isConsentFormAvailable() && _service->consentStatus() != ConsentStatus::NotRequired;
}

void Adverts::showConsentForm()
{
    if (!supported())
        return;
    OnceStep const load(_timers.span());
    _service->loadConsentForm(load([this] {
        OnceStep const dismiss(_timers.span());
        _service->showConsentForm(dismiss([] {}));
    }),
        load([](std::string const&) {}));
}

} // namespace vexlo
