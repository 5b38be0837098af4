/*
 * Asks one yes-or-no question in a modal panel and hands the answer to a callback. The constructor
 * does the work: it lays out title, message and two buttons from top to bottom, gives the finished
 * overlay to the stage and attaches the listeners. Both buttons lead to answer(), which lets go of
 * the callback before calling it, so one answer at most is delivered.
 */
#include "services/ConsentForm.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/ModalPanel.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"

namespace vexlo {

namespace {

constexpr double PANEL_WIDTH = 540;
constexpr double TEXT_MARGIN = 36;
constexpr double BUTTON_WIDTH = 400;
constexpr double BUTTON_HEIGHT = 88;
constexpr double DIM = 0.55;

std::unique_ptr<Shape> pill(std::uint32_t fill, std::uint32_t line)
{
    auto shape = std::make_unique<Shape>();
    shape->setFill(fill, 1);
    shape->setStroke(3, line);
    // The corner radius is half the height, 44, which makes both ends half circles.
    shape->drawRoundRect(0, 0, BUTTON_WIDTH, BUTTON_HEIGHT, BUTTON_HEIGHT / 2);
    return shape;
}

// Adds a button and its label to the panel as separate children, centred across it: (540 - 400) /
// 2 puts the left edge at 70.
Button& addButton(Container& panel, char const* name, std::string const& label, double y, bool primary)
{
    std::uint32_t const fill = primary ? 0x1E88E5 : 0xFFFFFF;
    std::uint32_t const pressed = primary ? 0x1565C0 : 0xE3EEF9;
    auto button = std::make_unique<Button>(pill(fill, 0x1E88E5), pill(pressed, 0x1565C0));
    button->setName(name);
    button->setPosition((PANEL_WIDTH - BUTTON_WIDTH) / 2, y);
    Button& added = panel.add(std::move(button));
    TextFormat format;
    format.size = 30;
    format.bold = true;
    format.color = primary ? 0xFFFFFF : 0x1E88E5;
    // Skips the four characters of "btn_", so "btn_consent" gets the label "tf_consent". A name
    // passed in must start with a prefix of that length.
    DisplayUtils::addCentredText(
        panel, std::string("tf_") + (name + 4), label, format, (PANEL_WIDTH - BUTTON_WIDTH) / 2, y + 24, BUTTON_WIDTH);
    return added;
}

} // namespace

ConsentForm::ConsentForm(App& app, Answered answered)
    : _app(app)
    , _answered(std::move(answered))
{
    Localizer const& lang = _app.localizer;
    ModalPanel modal(OVERLAY_NAME, PANEL_WIDTH, TEXT_MARGIN, DIM);
    Container& panel = modal.panel();
    std::uint32_t const ink = ModalPanel::INK;
    TextField& title
        = modal.addText("tf_title", lang.text("プライバシーの選択", "Your privacy choices"), 44, 36, true, ink);
    TextField& message = modal.addText("tf_message",
        lang.text("このゲームと広告のパートナーは、この端末のデータを使って、あなたに合った広告を表示します。"
                  "同意しない場合も広告は表示されますが、あなたに合わせたものではなくなります。\n\n"
                  "選択は設定画面の「広告のプライバシー設定」からいつでも変更できます。",
            "This game and its advertising partners would like to use data from this device to show you "
            "ads that suit you. If you do not consent you still see ads, but they are not chosen for you.\n\n"
            "You can change your choice at any time under \"Privacy choices for ads\" in Settings."),
        title.y() + title.textHeight() + 28, 26, false, ink);
    // Positions follow the measured text, so a longer translation pushes the buttons down. If the
    // message ends at 400, the buttons start at 444 and 556, and finish() gets 688.
    double const consentY = message.y() + message.textHeight() + 44;
    Button& consent = addButton(panel, "btn_consent", lang.text("同意する", "Consent"), consentY, true);
    double const refuseY = consentY + BUTTON_HEIGHT + 24;
    Button& refuse = addButton(panel, "btn_doNotConsent", lang.text("同意しない", "Do not consent"), refuseY, false);
    Shape& backdropShape = modal.backdrop();
    _overlay = &_app.stage.add(modal.finish(refuseY + BUTTON_HEIGHT + 44, 28));
    // A press beside the buttons does nothing; the form is answered only through its two buttons.
    _app.displayUtils.addMouseListener(backdropShape, EventType::Press, [](Event&) {});
    _app.displayUtils.addMouseListener(consent, EventType::Tap, [this](Event&) { answer(true); });
    _app.displayUtils.addMouseListener(refuse, EventType::Tap, [this](Event&) { answer(false); });
}

ConsentForm::~ConsentForm()
{
    // The stage owns the overlay and the form keeps a plain pointer, so the form has to remove it.
    // Going away unanswered calls nobody.
    if (_overlay)
        _app.stage.destroyChild(*_overlay);
}

void ConsentForm::answer(bool consented)
{
    // The local keeps the callback alive if it destroys the form. The member is cleared explicitly
    // because a moved-from std::function may still hold something; a second tap then finds it
    // empty.
    Answered answered = std::move(_answered);
    _answered = nullptr;
    // NOTE: may destroy this form.
    if (answered)
        answered(consented);
}

} // namespace vexlo
