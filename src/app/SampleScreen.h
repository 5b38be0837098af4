#pragma once
// The sample screen the game shows until the real screens exist, and the fixture of the
// headless tests: Japanese text, colour emoji, a glowing title, library buttons, an input field
// (10 characters) that echoes what is typed, and a dialog made by createDialog when
// "btn_dialog" is tapped.
//
// Not for: any game rule. Trap: it makes the whole stage untouchable at start (the touch rule of
// the game) and enables only its own buttons, so a new object added to the stage takes no
// touches until someone calls addMouseListener on it.

#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/TextField.h"

namespace vexlo {

class App;

class SampleScreen {
public:
    static constexpr char const* SCREEN_NAME = "mc_sample";

    // Builds the screen from the library and puts it on the stage. Throws SceneError (or
    // LookupError) when the scene lacks a name the screen uses.
    explicit SampleScreen(App& app);
    ~SampleScreen();
    SampleScreen(SampleScreen const&) = delete;
    SampleScreen& operator=(SampleScreen const&) = delete;

    Container& screen() const { return _screen; }
    int dialogAnswers() const { return _dialogAnswers; }

    void openDialog();

private:
    App& _app;
    Container& _screen;
    Button& _btn_dialog;
    TextField& _tf_input;
    TextField& _tf_status;
    int _dialogAnswers = 0;
};

} // namespace vexlo
