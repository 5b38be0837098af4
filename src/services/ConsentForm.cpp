#include "services/ConsentForm.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"

namespace vexlo {

namespace {

constexpr std::uint32_t INK = 0x1B2A4A;
constexpr double PANEL_X = 50;
constexpr double PANEL_WIDTH = 540;
constexpr double TEXT_X = 36;
constexpr double TEXT_WIDTH = PANEL_WIDTH - 2 * TEXT_X;
constexpr double BUTTON_WIDTH = 400;
constexpr double BUTTON_HEIGHT = 88;
constexpr double STAGE_MIDDLE = 568;

TextField& addText(
    Container& parent, char const* name, std::string const& text, double y, double size, bool bold, std::uint32_t color)
{
    TextFormat format;
    format.size = size;
    format.bold = bold;
    format.color = color;
    format.leading = 6;
    return DisplayUtils::addCentredText(parent, name, text, format, TEXT_X, y, TEXT_WIDTH);
}

std::unique_ptr<Shape> pill(std::uint32_t fill, std::uint32_t line)
{
    auto shape = std::make_unique<Shape>();
    shape->setFill(fill, 1);
    shape->setStroke(3, line);
    shape->drawRoundRect(0, 0, BUTTON_WIDTH, BUTTON_HEIGHT, BUTTON_HEIGHT / 2);
    return shape;
}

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
    auto overlay = std::make_unique<Container>();
    overlay->setName(OVERLAY_NAME);
    overlay->setMouseEnabled(false);

    auto backdrop = std::make_unique<Shape>();
    backdrop->setFill(0x000000, 0.55);
    backdrop->drawRect(-106, -125, 852, 1386);
    backdrop->setName("backdrop");
    Shape& backdropShape = overlay->add(std::move(backdrop));

    auto& panel = overlay->emplace<Container>();
    panel.setName("panel");
    panel.setMouseEnabled(false);
    TextField& title
        = addText(panel, "tf_title", lang.text("プライバシーの選択", "Your privacy choices"), 44, 36, true, INK);
    TextField& message = addText(panel, "tf_message",
        lang.text("このゲームと広告のパートナーは、この端末のデータを使って、あなたに合った広告を表示します。"
                  "同意しない場合も広告は表示されますが、あなたに合わせたものではなくなります。\n\n"
                  "選択は設定画面の「広告のプライバシー設定」からいつでも変更できます。",
            "This game and its advertising partners would like to use data from this device to show you "
            "ads that suit you. If you do not consent you still see ads, but they are not chosen for you.\n\n"
            "You can change your choice at any time under \"Privacy choices for ads\" in Settings."),
        title.y() + title.textHeight() + 28, 26, false, INK);
    double const consentY = message.y() + message.textHeight() + 44;
    Button& consent = addButton(panel, "btn_consent", lang.text("同意する", "Consent"), consentY, true);
    double const refuseY = consentY + BUTTON_HEIGHT + 24;
    Button& refuse = addButton(panel, "btn_doNotConsent", lang.text("同意しない", "Do not consent"), refuseY, false);
    double const height = refuseY + BUTTON_HEIGHT + 44;
    auto background = std::make_unique<Shape>();
    background->setFill(0xFFFFFF, 1);
    background->drawRoundRect(0, 0, PANEL_WIDTH, height, 28);
    background->setFilters({DropShadowFilter {6, 90, 0x000000, 0.3, 16, 16, 1}});
    background->setMouseEnabled(false);
    panel.addChildAt(std::move(background), 0);
    panel.setPosition(PANEL_X, STAGE_MIDDLE - height / 2);

    _overlay = &_app.stage.add(std::move(overlay));
    _app.displayUtils.addMouseListener(backdropShape, EventType::Press, [](Event&) {});
    _app.displayUtils.addMouseListener(consent, EventType::Tap, [this](Event&) { answer(true); });
    _app.displayUtils.addMouseListener(refuse, EventType::Tap, [this](Event&) { answer(false); });
}

ConsentForm::~ConsentForm()
{
    if (_overlay)
        _app.stage.destroyChild(*_overlay);
}

void ConsentForm::answer(bool consented)
{
    Answered answered = std::move(_answered);
    _answered = nullptr;
    // NOTE: may destroy this form.
    if (answered)
        answered(consented);
}

} // namespace vexlo
