#pragma once
// A headless App on a fresh data folder and the virtual clock, launched to an interactive
// home, with the few moves a player makes in a match: taps that must reach their object,
// typed digits and keys, and time. Every sound name plays (the headless audio records it),
// whatever sound files the assets hold.

#include "StoreTestSupport.h"
#include "app/App.h"
#include "app/LocalStore.h"
#include "match/MatchFlow.h"
#include "runtime/Audio.h"

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace vexlo::testing {

class MatchApp : public ::testing::Test {
protected:
    static constexpr char const* START_TIME = "2026-03-07T09:00:00+09:00";

    void SetUp() override;
    void TearDown() override;
    // The language the App starts in.
    virtual std::string language() const { return "ja"; }

    // (Re)starts the App on this test's folder.
    void launch(std::uint64_t seed = 7);
    void shutDown() { app.reset(); }

    void advance(double seconds) { app->loop.advance(seconds * 1000); }
    DisplayObject& object(std::string const& path) const;
    template <class T> T& as(std::string const& path) const
    {
        auto* typed = dynamic_cast<T*>(&object(path));
        if (!typed)
            throw std::runtime_error(path + ": wrong kind");
        return *typed;
    }
    std::string text(std::string const& path) const { return as<TextField>(path).text(); }
    bool shown(std::string const& path) const;
    // A tap on the object's centre; fails the test when something else would take it.
    void tap(std::string const& path);
    void type(std::string const& text) { app->keyboard.text({text}); }
    void key(KeyCode code) { app->keyboard.key({code}); }
    // Leaves the game for the seconds and comes back (the return's connectivity test included).
    void background(double seconds);

    // Home -> single-play screen -> level button, through the covers.
    void openSinglePlay();
    void startSingle(int level);
    // Switches the home to the rule mode's panel (as the mode buttons do).
    void chooseRuleMode(std::string const& ruleMode);
    // Decides who moves first in the match being set up.
    void setFirstPlayer(int side);
    // Confirms the secret on the keypad and waits for the first turn.
    void confirmSecret(std::string const& secret);
    // The local move: digits and the confirm button.
    void guess(std::string const& number);

    MatchFlow& flow() const { return app->matchFlow; }
    MatchState& state() const { return app->matchFlow.state; }
    int played(std::string const& sound) const;
    std::string savedJson(std::string const& key);

    TempFolder _temp;
    std::filesystem::path const folder = _temp.path();
    std::unique_ptr<App> app;
};

} // namespace vexlo::testing
