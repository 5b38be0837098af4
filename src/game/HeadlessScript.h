#pragma once
// The command language of the headless driver: one command a line, "#" starts a comment.
// Parsing is separate from running so that a script with a typo fails before it has touched
// anything, and so that the grammar is tested without a display.
//
//   tap PATH | press PATH | release PATH      a touch on the object's centre
//   drag PATH DX DY [SECONDS]                 press, move by (DX, DY) stage points, release
//   type TEXT | type "TEXT"                   text into the focused field, else to the keyboard's listeners
//   key NAME                                  one key as the window sends it (Backspace, Enter, Escape, Left,
//                                             Right, Up, Down, Home, End, PageUp, PageDown, Delete, Tab)
//   focus PATH | blur [PATH]                  keyboard focus of a text field
//   wait SECONDS | background SECONDS         advance the clock; the second leaves the game meanwhile
//   wait-for PATH [[not] "TEXT"] SECONDS      run the clock until a tap on PATH would reach it (or until the
//                                             text field PATH shows TEXT, or anything but TEXT); fails after
//                                             SECONDS
//   offline | online                          network reachability
//   shot FILE.png | print PATH | print-tree [PATH] | print-save KEY   output on standard output
//   print-sounds                              the sound effects played since the last print-sounds
//
// PATH names an object from the stage by instance names joined with dots (mc_home.btn_play).

#include "runtime/Events.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vexlo {

enum class ScriptVerb {
    Tap,
    Press,
    Release,
    Drag,
    Type,
    Compose,
    Key,
    Focus,
    Blur,
    Wait,
    WaitFor,
    Background,
    Offline,
    Online,
    Shot,
    Print,
    PrintTree,
    PrintSave,
    PrintSounds,
    Video,
};

// What `wait-for` waits for.
enum class ScriptWaitCondition {
    Reachable, // a tap on the object would reach it
    TextIs, // the text field shows exactly `text`
    TextIsNot, // the text field shows anything but `text`
};

struct ScriptCommand {
    int line = 0; // 1-based line of the script
    ScriptVerb verb = ScriptVerb::Tap;
    std::string argument; // object path, text, PNG file or save key; empty when the command takes none
    KeyCode key = KeyCode::Enter; // key
    double seconds = 0; // wait, background, drag; the limit of wait-for
    ScriptWaitCondition condition = ScriptWaitCondition::Reachable; // wait-for
    std::string text; // wait-for with a text
    double dx = 0;
    double dy = 0;
};

struct ScriptError {
    int line = 0;
    std::string message; // already names the line: "line 3: unknown command \"tapp\""
};

std::variant<std::vector<ScriptCommand>, ScriptError> parseHeadlessScript(std::string const& text);

char const* scriptVerbName(ScriptVerb verb);

} // namespace vexlo
