#pragma once
// A headless game whose advertising stand-in a test steers before the launch runs: the chain
// starts when the sign-in ends (at once without a backend), so settings changed right after
// the construction apply to the whole run.

#include "ShellTestSupport.h"
#include "app/NativeAlert.h"
#include "match/ActivationRules.h"
#include "services/AdvertStandIn.h"
#include "services/Adverts.h"

#include <functional>
#include <string>

namespace vexlo::testing {

class AdvertGame {
public:
    explicit AdvertGame(std::function<void(AdvertSettings&)> const& tune = {}, std::string lang = "en")
        : game(ShellOptions {std::move(lang)})
    {
        if (tune)
            tune(standIn().settings());
    }

    App& app() { return *game.app; }
    Adverts& adverts() { return game.app->adverts; }
    AdvertStandIn& standIn() { return dynamic_cast<AdvertStandIn&>(*game.app->adverts.service()); }
    void advance(double seconds) { game.advance(seconds); }
    // Past the splash and the chain, with the first video loaded (unless loads fail).
    void reachHomeWithVideo()
    {
        game.reachHome();
        advance(1.5);
    }
    bool onStage(char const* name) { return app().stage.find(name) != nullptr; }
    std::string alertMessage()
    {
        NativeAlert::Alert const* alert = app().alert.current();
        return alert ? alert->message : "";
    }

    ShellGame game;
};

} // namespace vexlo::testing
