/*
 * Puts one library screen on the stage, echoes typed text into a status field and answers a button
 * tap with a dialog in Japanese or English. The constructor attaches the screen, looks up its
 * children, turns touches off for the whole stage and only then adds the listeners that let the
 * button and the input take touches again.
 */
#include "app/SampleScreen.h"

#include "app/App.h"

namespace vexlo {

namespace {

Container& attachScreen(App& app)
{
    auto screen = app.library.createScreen(SampleScreen::SCREEN_NAME);
    screen->setName(SampleScreen::SCREEN_NAME);
    return app.stage.add(std::move(screen));
}

} // namespace

SampleScreen::SampleScreen(App& app)
    : _app(app)
    , _screen(attachScreen(app))
    , _btn_dialog(_screen.requireAs<Button>("btn_dialog"))
    , _tf_input(_screen.requireAs<TextField>("tf_input"))
    , _tf_status(_screen.requireAs<TextField>("tf_status"))
{
    // The game's touch rule: nothing takes touches until a listener is attached to it.
    _app.displayUtils.disableTouchAll(_app.stage);
    _app.displayUtils.addMouseListener(_btn_dialog, EventType::Tap, [this](Event&) { openDialog(); });
    _app.displayUtils.addMouseListener(_tf_input, EventType::Change, [this](Event&) {
        bool const japanese = _app.appInfo->languageCode() == "ja";
        _tf_status.setText((japanese ? "入力: " : "Typed: ") + _tf_input.text());
    });
}

SampleScreen::~SampleScreen()
{
    // The dialog's answer callback captures this object, so the dialog goes first, while the
    // screen is still in place.
    _app.displayUtils.disposeDialog();
    if (Container* parent = _screen.parent())
        parent->removeChild(_screen);
}

void SampleScreen::openDialog()
{
    bool const japanese = _app.appInfo->languageCode() == "ja";
    auto dialog = _app.displayUtils.createDialog(
        japanese ? "確認" : "Confirm",
        japanese ? "これはサンプルのダイアログです 🎲\n数字は 0 から 9 まで。"
                 : "This is the sample dialog 🎲\nDigits run from 0 to 9.",
        japanese ? "はい 👍" : "Yes 👍",
        [this, japanese](Event& event) {
            // Counted before the text is written, so the first answer shows 1. The language stays
            // the one captured when the dialog opened.
            ++_dialogAnswers;
            _tf_status.setText((japanese ? "こたえた回数: " : "Answers: ") + std::to_string(_dialogAnswers));
            _app.displayUtils.disposeDialog(&event);
        },
        japanese ? "とじる" : "Close");
    _app.displayUtils.attachDialog(std::move(dialog));
}

} // namespace vexlo
