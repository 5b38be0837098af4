// The standard in-game dialog.

#include "app/DisplayUtils.h"
#include "runtime/Filters.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"

#include <algorithm>

namespace vexlo {

namespace {

// The dialog wears the game's shared look: a white rounded panel with a soft shadow, dark
// text, the warm gradient pill for the first choice and a white pill for the second.
constexpr std::uint32_t INK = 0x1B2A4A;
constexpr std::uint32_t WHITE = 0xFFFFFF;
constexpr double TEXT_X = 30;
constexpr double TEXT_WIDTH = 500;
constexpr double TEXT_LEADING = 4;
constexpr double TITLE_Y = 40;
constexpr double TITLE_SIZE = 40;
constexpr double BODY_SIZE = 28;
constexpr double LABEL_SIZE = 30;
constexpr double MESSAGE_GAP = 20;
constexpr double FIRST_BUTTON_GAP = 40;
constexpr double SECOND_BUTTON_GAP = 20;
constexpr double BUTTON_X = 30;
constexpr double BUTTON_WIDTH = 500;
constexpr double BUTTON_PADDING = 40; // added to the label's height
constexpr double MIN_BUTTON_HEIGHT = 88; // a comfortable touch target
constexpr std::uint32_t WARM_TOP = 0xFF9A3C;
constexpr std::uint32_t WARM_BOTTOM = 0xE0542B;
constexpr std::uint32_t WARM_PRESSED = 0xB8431F;
constexpr std::uint32_t PLAIN_PRESSED = 0xE3E8F0;
constexpr std::uint32_t PLAIN_OUTLINE = 0x9FB3D1;
constexpr double PLAIN_OUTLINE_WIDTH = 3;
constexpr double PANEL_X = 40;
constexpr double PANEL_WIDTH = 560;
constexpr double PANEL_CORNER = 24;
constexpr double PANEL_BOTTOM = 36;
constexpr double STAGE_MIDDLE = 568;
constexpr double BACKDROP_ALPHA = 0.4;
constexpr Rect BACKDROP {-106, -125, 852, 1386};

TextField& addText(Container& panel, std::string const& name, std::string const& text, double y, double size, bool bold,
    std::uint32_t color)
{
    auto field = std::make_unique<TextField>();
    TextFormat format;
    format.font = "_ゴシック";
    format.size = size;
    format.bold = bold;
    format.color = color;
    format.align = TextAlign::Center;
    format.leading = TEXT_LEADING;
    field->setDefaultTextFormat(format);
    field->setMultiline(true);
    field->setWordWrap(true);
    field->setBoxSize(TEXT_WIDTH, 10);
    field->setAutoSize(AutoSize::Center);
    field->setSelectable(false);
    field->setMouseEnabled(false);
    field->setText(text);
    field->setPosition(TEXT_X, y);
    field->setName(name);
    return panel.add(std::move(field));
}

// A pill: a rounded rectangle whose ends are half circles.
std::unique_ptr<Shape> pill(double height, bool warm, bool pressed)
{
    auto shape = std::make_unique<Shape>();
    if (warm && !pressed) {
        shape->setGradientFill({{0, 0}, {0, height}, {{0, WARM_TOP, 1}, {1, WARM_BOTTOM, 1}}});
    } else if (warm) {
        shape->setFill(WARM_PRESSED);
    } else {
        shape->setFill(pressed ? PLAIN_PRESSED : WHITE);
        shape->setStroke(PLAIN_OUTLINE_WIDTH, PLAIN_OUTLINE);
    }
    shape->drawRoundRect(0, 0, BUTTON_WIDTH, height, height / 2);
    return shape;
}

std::unique_ptr<Shape> panelBackground(double height)
{
    auto shape = std::make_unique<Shape>();
    shape->setFill(WHITE);
    shape->drawRoundRect(0, 0, PANEL_WIDTH, height, PANEL_CORNER);
    DropShadowFilter shadow;
    shadow.distance = 6;
    shadow.angle = 90;
    shadow.alpha = 0.25;
    shadow.blurX = 16;
    shadow.blurY = 16;
    shape->setFilters({shadow});
    return shape;
}

} // namespace

std::unique_ptr<Container> DisplayUtils::createDialog(std::string const& title, std::string const& message,
    std::string const& firstLabel, EventHandler firstHandler, std::string const& secondLabel,
    EventHandler secondHandler)
{
    auto dialog = std::make_unique<Container>();
    dialog->setName(DIALOG_NAME);
    // Neither the dialog nor its panel is ever the target itself: a touch on a label falls
    // through to the button beneath it, and one on the panel to the backdrop.
    dialog->setMouseEnabled(false);

    auto backdrop = std::make_unique<Shape>();
    backdrop->setFill(0x000000, 1);
    backdrop->drawRect(BACKDROP.x, BACKDROP.y, BACKDROP.width, BACKDROP.height);
    backdrop->setAlpha(BACKDROP_ALPHA);
    backdrop->setMouseEnabled(true);
    backdrop->setName("backdrop");
    dialog->addChild(std::move(backdrop));

    auto& panel = dialog->emplace<Container>();
    panel.setName("panel");
    panel.setMouseEnabled(false);
    TextField& titleField = addText(panel, "tf_title", title, TITLE_Y, TITLE_SIZE, true, INK);
    TextField& messageField = addText(
        panel, "tf_message", message, titleField.y() + titleField.textHeight() + MESSAGE_GAP, BODY_SIZE, false, INK);

    // Each button is a pill at least a touch target high, its label centred on it; the
    // button goes beneath its label: add it first, then the label on top.
    auto addButton = [&](std::string const& suffix, std::string const& label, double top, bool warm,
                         EventHandler handler) -> Button& {
        int const buttonIndex = panel.numChildren();
        TextField& labelField = addText(panel, "tf_label" + suffix, label, top, LABEL_SIZE, true, warm ? WHITE : INK);
        double const buttonHeight = std::max(MIN_BUTTON_HEIGHT, labelField.textHeight() + BUTTON_PADDING);
        labelField.setY(top + (buttonHeight - labelField.textHeight()) / 2);
        auto button = std::make_unique<Button>(pill(buttonHeight, warm, false), pill(buttonHeight, warm, true));
        button->setPosition(BUTTON_X, top);
        button->setName("btn_dialog" + suffix);
        if (!handler)
            handler = [this](Event& event) { disposeDialog(&event); };
        button->onTap(std::move(handler));
        return static_cast<Button&>(panel.addChildAt(std::move(button), buttonIndex));
    };

    Button* last = &addButton("1", firstLabel, messageField.y() + messageField.textHeight() + FIRST_BUTTON_GAP, true,
        std::move(firstHandler));
    if (!secondLabel.empty())
        last = &addButton(
            "2", secondLabel, last->y() + last->height() + SECOND_BUTTON_GAP, false, std::move(secondHandler));

    double const panelHeight = last->y() + last->height() + PANEL_BOTTOM;
    // The panel's height depends on everything above, so its background comes last, at the bottom.
    auto& background = panel.addChildAt(panelBackground(panelHeight), 0);
    background.setName("background");
    background.setMouseEnabled(false);
    panel.setPosition(PANEL_X, STAGE_MIDDLE - panelHeight / 2);
    return dialog;
}

Container& DisplayUtils::attachDialog(std::unique_ptr<Container> dialog)
{
    // One dialog at a time: a new one replaces the one on screen.
    disposeDialog();
    dialog->setName(DIALOG_NAME);
    _root.setMouseChildren(true);
    return _root.add(std::move(dialog));
}

void DisplayUtils::disposeDialog(Event*)
{
    DisplayObject* dialog = _root.child(DIALOG_NAME);
    if (!dialog)
        return;
    // NOTE: usually called from a tap on the dialog's own button; destroyChild defers the
    // destruction until the dispatch has returned.
    if (Container* parent = dialog->parent())
        parent->destroyChild(*dialog);
}

} // namespace vexlo
