#pragma once
// Runs a headless script against a real App on its virtual clock (or, with --clock real, in real
// time): touches go through the
// stage's own input path (so the touch rules are the ones a player meets), time moves only on
// wait, wait-for, background and drag, and shots are the renderer's own frames. On the real
// clock `wait-for` is how a script follows what it cannot time (a server, another player).
//
// Not for: window mode, or anything a player could not do (it never calls game code directly;
// it presses, types and waits).
//
// Errors stop the run: the message names the script line ("line 4: no object \"mc_x\""), and
// run() returns 2. A touch must reach the object it names: a missing object, one that takes no
// touches and one covered by another object are all errors.

#include "game/HeadlessScript.h"
#include "runtime/TimerOwner.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace vexlo {

class App;
class DisplayObject;

class HeadlessDriver {
public:
    static constexpr int EXIT_OK = 0;
    static constexpr int EXIT_SCRIPT_ERROR = 2;

    // `out` receives print, print-tree and print-save output; `err` the error message.
    HeadlessDriver(App& app, std::ostream& out, std::ostream& err);

    // Parses and runs the whole text; returns the exit code.
    int runText(std::string const& script);
    int run(std::vector<ScriptCommand> const& commands);

    // One JSON object describing a display object (what `print` writes).
    static std::string describe(App& app, DisplayObject const& object);
    // The indented tree below the object, one object a line (what `print-tree` writes).
    static std::string tree(DisplayObject const& root);

private:
    void execute(ScriptCommand const& command);
    DisplayObject& lookup(ScriptCommand const& command) const;
    void touch(ScriptCommand const& command, bool down, bool up);
    // Why a tap on the object would not reach it; empty when it would.
    std::string unreachable(ScriptCommand const& command, DisplayObject& object) const;
    bool waitConditionHolds(ScriptCommand const& command) const;
    void waitFor(ScriptCommand const& command);
    void drag(ScriptCommand const& command);
    void advanceSeconds(double seconds);
    void settle();
    std::string soundsSinceLastPrint();
    // `video`: the rewarded video as a caller shows it; its end is printed when it comes.
    void showRewardedVideo();

    App& _app;
    std::ostream& _out;
    std::ostream& _err;
    std::size_t _soundsPrinted = 0; // what print-sounds has written of the audio's record
    // The video's end may come after this driver is gone.
    TimerOwner _lifetime;
};

} // namespace vexlo
