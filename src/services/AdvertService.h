#pragma once
// The platform's advertising service as the game sees it: the ad network's start-up, the
// privacy-consent information with its form, and rewarded video ads. Display-free: an
// implementation may draw (the desktop stand-in does) or hand everything to a native SDK, and
// the game relies on the operations and events below only.
//
// Contract for every implementation:
// - every result arrives later, on the loop's thread, never inside the call that asked for it;
// - an event is delivered to the listener registered for it at the time it fires; with none
//   registered it is dropped (the game unregisters what it no longer wants to hear);
// - a showing that was asked for ends with dismissed or with failed to show; reward earned, when
//   it comes, comes before dismissed. The game still guards against a service that breaks this.
//
// Not for: the rules of when to show a video or what it pays (the Adverts area and its callers).

#include <functional>
#include <memory>
#include <string>

namespace vexlo {

// What the consent information says about the player's privacy choices.
enum class ConsentStatus {
    Unknown,
    // The form must be shown before personalised ads.
    Required,
    NotRequired,
    // The player has answered the form.
    Obtained,
};

char const* consentStatusName(ConsentStatus status);

// The one rewarded video ad object: loaded, shown once, loaded again.
class RewardedVideoAd {
public:
    struct LoadListeners {
        std::function<void()> loaded;
        std::function<void(std::string const& error)> failedToLoad;
    };
    struct ShowListeners {
        std::function<void()> shown;
        std::function<void(std::string const& error)> failedToShow;
        std::function<void()> dismissed;
        std::function<void()> rewardEarned;
    };

    virtual ~RewardedVideoAd() = default;

    virtual void setAdUnitId(std::string const& id) = 0;
    // A video is ready to show. False again once a showing has started.
    virtual bool isLoaded() const = 0;
    // Registers (replaces) the load listeners; empty listeners unregister.
    virtual void setLoadListeners(LoadListeners listeners) = 0;
    virtual void setShowListeners(ShowListeners listeners) = 0;
    // Starts a load with a default request; ends with loaded or failed to load.
    virtual void load() = 0;
    // Starts a showing; ends with dismissed or failed to show (see the contract above).
    virtual void show() = 0;
};

class AdvertService {
public:
    using Done = std::function<void()>;
    using Failed = std::function<void(std::string const& error)>;

    virtual ~AdvertService() = default;

    // False on a device without ads: the game then starts nothing of them.
    virtual bool isSupported() const = 0;
    // Sets the service up for the ad network with the game's application id.
    virtual void setUp(std::string const& applicationId) = 0;
    // Asks the ad network to initialise; `initialized` runs once it reports so.
    virtual void initialize(Done initialized) = 0;
    virtual std::unique_ptr<RewardedVideoAd> createRewardedVideoAd() = 0;

    // Consent: the information update, then the form when one is available.
    virtual void requestConsentInfoUpdate(Done updated, Failed failed) = 0;
    virtual bool isConsentFormAvailable() const = 0;
    virtual ConsentStatus consentStatus() const = 0;
    virtual void loadConsentForm(Done loaded, Failed failed) = 0;
    // Shows the loaded form; `dismissed` runs when the player has closed it.
    virtual void showConsentForm(Done dismissed) = 0;
};

} // namespace vexlo
