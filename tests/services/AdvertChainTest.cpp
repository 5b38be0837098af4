// The consent and ad chain that starts after sign-in: which roads show the form, that every road
// ends in the ad service's start and the deactivate handling, that each step acts once however
// often the service answers, and the privacy link that the consent status brings.

#include "AdvertTestSupport.h"
#include "app/Screens.h"
#include "progression/SettingsScreen.h"
#include "services/AdvertSettings.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::AdvertGame;

struct ChainCase {
    char const* name;
    ConsentStatus consent;
    bool formAvailable;
    bool updateFails;
    bool formLoadFails;
    // The form waits for the player's answer.
    bool formShown;
    // The settings screen's privacy link once the chain has ended.
    bool privacyLink;
};

// The form comes up only when consent is Required, a form is available and neither the update nor
// the load fails. The privacy link follows another rule: a form must be available and the status
// must not be NotRequired, so the two failing rows still bring the link, while "no form available"
// does not although consent is required.
ChainCase const CHAIN_CASES[] = {
    {"consent not required", ConsentStatus::NotRequired, true, false, false, false, false},
    {"consent required", ConsentStatus::Required, true, false, false, true, true},
    {"answered before", ConsentStatus::Obtained, true, false, false, false, true},
    {"update fails", ConsentStatus::Required, true, true, false, false, true},
    {"no form available", ConsentStatus::Required, false, false, false, false, false},
    {"form fails to load", ConsentStatus::Required, true, false, true, false, true},
};

TEST(AdvertChainTest, EveryRoadEndsWithAdsStartedAndTheDeactivateHandling)
{
    for (ChainCase const& c : CHAIN_CASES) {
        SCOPED_TRACE(c.name);
        AdvertGame game([&](AdvertSettings& settings) {
            settings.consent = c.consent;
            settings.consentFormAvailable = c.formAvailable;
            settings.consentUpdateFails = c.updateFails;
            settings.consentFormLoadFails = c.formLoadFails;
        });
        game.game.reachHome();
        ASSERT_EQ(game.standIn().consentFormShown(), c.formShown);
        ASSERT_EQ(game.onStage("mc_consentForm"), c.formShown);
        if (c.formShown) {
            // Half a minute without an answer shows that no timeout ends the chain behind the open
            // form.
            game.advance(30);
            EXPECT_FALSE(game.app().activation.deactivateHandlingEnabled()) << "the chain waits for the answer";
            EXPECT_FALSE(game.adverts()._advertsInitialized);
            EXPECT_EQ(game.standIn().loadsRequested(), 0u);
            game.game.run("tap mc_consentForm.panel.btn_doNotConsent\n");
            EXPECT_EQ(game.standIn().personalisedAdsConsented(), false);
        }
        // Checked before the clock is advanced again, so the handling has to start with the
        // chain's end and not with the ad service's later answer.
        EXPECT_TRUE(game.app().activation.deactivateHandlingEnabled());
        game.advance(1.5);
        EXPECT_FALSE(game.onStage("mc_consentForm"));
        EXPECT_TRUE(game.adverts()._advertsInitialized);
        EXPECT_TRUE(game.adverts().rewardedVideoLoaded());
        EXPECT_EQ(game.standIn().loadsRequested(), 1u);

        game.game.run("tap mc_home.btn_config\n");
        // The link is looked up after the settings screen was opened, when the consent status of
        // this road is already known.
        EXPECT_EQ(game.app().screens.screen("mc_config").require("tf_privacy").visible(), c.privacyLink);
    }
}

// With no service there is nobody to ask for consent and no video to load, but the handling of
// leaving the game must still start, as it depends on the chain ending and not on ads.
TEST(AdvertChainTest, WithoutAnAdServiceOnlyTheDeactivateHandlingStarts)
{
    AdvertGame game([](AdvertSettings&) {});
    AdvertSettings none;
    none.service = AdvertServiceKind::None;
    game.adverts().useService(nullptr, none);
    // Waits as long as a working service needs to load its video, so the negative checks below
    // don't pass just because they come too early.
    game.reachHomeWithVideo();
    EXPECT_TRUE(game.app().activation.deactivateHandlingEnabled());
    EXPECT_FALSE(game.adverts()._advertsInitialized);
    EXPECT_FALSE(game.adverts().rewardedVideoLoaded());
    EXPECT_FALSE(game.adverts().privacySettingsAvailable());

    // Every showing then finds no video: the not-loaded alert, nothing else.
    game.adverts().alertNotLoaded();
    EXPECT_EQ(game.alertMessage(), "Couldn't load video ads. Just a moment for loading.");
}

// A service that answers only when told, as often as told.
class ScriptedService : public AdvertService {
public:
    bool isSupported() const override { return true; }
    void setUp(std::string const& id) override { applicationId = id; }
    void initialize(Done initialized) override
    {
        // Each request method counts its calls and keeps only the latest callbacks. None of them
        // is invoked here, so every answer is given by the test.
        ++initializeCalls;
        this->initialized = std::move(initialized);
    }
    std::unique_ptr<RewardedVideoAd> createRewardedVideoAd() override
    {
        ++videosCreated;
        // No video object is handed out, so Adverts has to cope with null here. The count alone
        // shows that it asked for one.
        return nullptr;
    }
    void requestConsentInfoUpdate(Done updated, Failed failed) override
    {
        ++updateRequests;
        this->updated = std::move(updated);
        this->updateFailed = std::move(failed);
    }
    bool isConsentFormAvailable() const override { return true; }
    // Stays Required for good, even after the form was dismissed. Together with the available form
    // this leads the chain to the form, and a chain that started over would ask for it again.
    ConsentStatus consentStatus() const override { return ConsentStatus::Required; }
    void loadConsentForm(Done loaded, Failed failed) override
    {
        ++formLoads;
        this->formLoaded = std::move(loaded);
        this->formFailed = std::move(failed);
    }
    void showConsentForm(Done dismissed) override
    {
        ++formShows;
        this->dismissed = std::move(dismissed);
    }

    std::string applicationId;
    int initializeCalls = 0;
    int videosCreated = 0;
    int updateRequests = 0;
    int formLoads = 0;
    int formShows = 0;
    Done initialized;
    Done updated;
    Failed updateFailed;
    Done formLoaded;
    Failed formFailed;
    Done dismissed;
};

// Walks the chain by hand: update, form load, dismissal, start of the ad service. At each step the
// callback is fired again, or its opposite is fired late, and the counters must show that only the
// first answer moved the chain on.
TEST(AdvertChainTest, EachStepActsOnceWhateverTheServiceRepeats)
{
    AdvertGame game;
    auto owned = std::make_unique<ScriptedService>();
    // The reference outlives the move below, because moving a unique_ptr hands over the same
    // object. Adverts owns it from then on.
    ScriptedService& service = *owned;
    AdvertSettings settings;
    settings.applicationId = "game~id";
    game.adverts().useService(std::move(owned), settings);
    game.game.reachHome();
    ASSERT_EQ(service.updateRequests, 1);
    EXPECT_EQ(service.applicationId, "game~id");

    // Success, its twin and a repeat: the form is loaded once.
    AdvertService::Done const updated = service.updated;
    AdvertService::Failed const updateFailed = service.updateFailed;
    updated();
    updateFailed("late");
    updated();
    EXPECT_EQ(service.formLoads, 1);
    EXPECT_EQ(service.initializeCalls, 0) << "the failure twin must not end the chain";

    AdvertService::Done const loaded = service.formLoaded;
    AdvertService::Failed const formFailed = service.formFailed;
    loaded();
    // The failure road also leads to the end of the chain, so a late failure must not start the ad
    // service while the form is waiting for its answer.
    formFailed("late");
    EXPECT_EQ(service.formShows, 1);
    EXPECT_EQ(service.initializeCalls, 0) << "the form is still up";
    EXPECT_FALSE(game.app().activation.deactivateHandlingEnabled());

    AdvertService::Done const dismissed = service.dismissed;
    dismissed();
    // The second dismissal must not start the ad service again, so the count below stays at 1.
    dismissed();
    EXPECT_EQ(service.initializeCalls, 1);
    // The chain's end does not wait for the ad service to answer.
    EXPECT_TRUE(game.app().activation.deactivateHandlingEnabled());
    EXPECT_FALSE(game.adverts()._advertsInitialized);

    AdvertService::Done const initialized = service.initialized;
    initialized();
    // The start answered twice still creates one video object. Without a guard the second answer
    // would create another and videosCreated would be 2.
    initialized();
    EXPECT_TRUE(game.adverts()._advertsInitialized);
    EXPECT_EQ(service.videosCreated, 1);

    // Once per launch: a second start changes nothing.
    game.adverts().initUMP();
    EXPECT_EQ(service.updateRequests, 1);
}

TEST(AdvertChainTest, ThePrivacyLinkOpensTheFormAgainAndTheFormsFailureIsQuiet)
{
    AdvertGame game([](AdvertSettings& settings) { settings.consent = ConsentStatus::Required; });
    game.game.reachHome();
    game.game.run("tap mc_consentForm.panel.btn_consent\n");
    EXPECT_EQ(game.standIn().personalisedAdsConsented(), true);
    EXPECT_EQ(game.standIn().consentStatus(), ConsentStatus::Obtained);

    // The status is already Obtained, which in the launch chain means no form. The link has to
    // open it regardless.
    game.game.run("tap mc_home.btn_config\ntap mc_config.tf_privacy\n");
    EXPECT_TRUE(game.standIn().consentFormShown()) << "loaded, then shown";
    game.game.run("tap mc_consentForm.panel.btn_doNotConsent\n");
    EXPECT_EQ(game.standIn().personalisedAdsConsented(), false) << "the new answer replaces the old";
    EXPECT_TRUE(game.app().settings.configShown());

    game.standIn().settings().consentFormLoadFails = true;
    game.game.run("tap mc_config.tf_privacy\n");
    EXPECT_FALSE(game.standIn().consentFormShown());
    EXPECT_EQ(game.app().alert.current(), nullptr) << "a form that fails to load says nothing";
    EXPECT_TRUE(game.app().settings.configShown());
}

} // namespace
} // namespace vexlo
