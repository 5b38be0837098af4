// The standard in-game dialog.

#include "app/DisplayUtils.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"

namespace vexlo {

namespace {

constexpr std::uint32_t TEXT_COLOR = 0xFFFFFF;
// Insets are in the panel's own coordinates and keep the columns centred in its 560 width: text
// has 30 either side (30 + 500 + 30), buttons 10 (10 + 540 + 10).
constexpr double TEXT_X = 30;
constexpr double TEXT_WIDTH = 500;
constexpr double TEXT_LEADING = 4;
constexpr double TITLE_Y = 40;
constexpr double TITLE_SIZE = 32;
constexpr double BODY_SIZE = 30;
constexpr double MESSAGE_GAP = 20;
constexpr double FIRST_LABEL_GAP = 60;
constexpr double SECOND_LABEL_GAP = 40;
constexpr double BUTTON_X = 10;
constexpr double BUTTON_WIDTH = 540;
constexpr double BUTTON_PADDING = 40; // added to the label's height
constexpr double BUTTON_ABOVE_LABEL = 20;
constexpr double BUTTON_CORNER = 10;
constexpr std::uint32_t BUTTON_COLOR = 0x505050;
constexpr std::uint32_t BUTTON_PRESSED_COLOR = 0x808080;
constexpr double PANEL_X = 40;
constexpr double PANEL_WIDTH = 560;
constexpr double PANEL_CORNER = 20;
constexpr double PANEL_BOTTOM = 40;
constexpr std::uint32_t PANEL_COLOR = 0x333333;
constexpr double STAGE_MIDDLE = 568;
constexpr double BACKDROP_ALPHA = 0.4;
// Centred on the same point as the panel: -106 + 852 / 2 = 320 = PANEL_X + 560 / 2, and -125 +
// 1386 / 2 = 568 = STAGE_MIDDLE. Change them together.
constexpr Rect BACKDROP {-106, -125, 852, 1386};

TextField& addText(Container& panel, std::string const& name, std::string const& text, double y, double size, bool bold)
{
    TextFormat format;
    format.font = "_ゴシック";
    format.size = size;
    format.bold = bold;
    format.color = TEXT_COLOR;
    format.leading = TEXT_LEADING;
    return DisplayUtils::addCentredText(panel, name, text, format, TEXT_X, y, TEXT_WIDTH);
}

std::unique_ptr<Shape> roundRect(double width, double height, double corner, std::uint32_t color)
{
    auto shape = std::make_unique<Shape>();
    shape->setFill(color);
    shape->drawRoundRect(0, 0, width, height, corner);
    return shape;
}

} // namespace

// The format arrives by value, so forcing centred alignment leaves the caller's own untouched. The
// box height of 10 is only a starting value, so lay out what follows by textHeight(), as
// createDialog does.
TextField& DisplayUtils::addCentredText(Container& parent, std::string const& name, std::string const& text,
    TextFormat format, double x, double y, double width)
{
    auto field = std::make_unique<TextField>();
    format.align = TextAlign::Center;
    field->setDefaultTextFormat(format);
    field->setMultiline(true);
    field->setWordWrap(true);
    field->setBoxSize(width, 10);
    field->setAutoSize(AutoSize::Center);
    field->setSelectable(false);
    field->setMouseEnabled(false);
    field->setText(text);
    field->setPosition(x, y);
    field->setName(name);
    return parent.add(std::move(field));
}

// Lays the panel out from top to bottom, taking each y from the measured text above it, so the
// order of the steps matters. A title 40 high puts the message at 40 + 40 + 20 = 100. The result
// is not on screen yet; attachDialog puts it there.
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
    // Takes the touches that miss the buttons, so they don't reach what lies under the dialog.
    backdrop->setMouseEnabled(true);
    backdrop->setName("backdrop");
    dialog->addChild(std::move(backdrop));

    auto& panel = dialog->emplace<Container>();
    panel.setName("panel");
    panel.setMouseEnabled(false);
    TextField& titleField = addText(panel, "tf_title", title, TITLE_Y, TITLE_SIZE, true);
    TextField& messageField = addText(
        panel, "tf_message", message, titleField.y() + titleField.textHeight() + MESSAGE_GAP, BODY_SIZE, false);

    auto addButton
        = [&](std::string const& suffix, std::string const& label, double labelY, EventHandler handler) -> Button& {
        // The button goes beneath its label: add it first, then the label on top.
        int const buttonIndex = panel.numChildren();
        // The label is made before its button because its text height sets the button's. The index
        // taken beforehand then slips the button underneath: with title and message at 0 and 1,
        // the first button goes in at 2 and its label moves to 3.
        TextField& labelField = addText(panel, "tf_label" + suffix, label, labelY, BODY_SIZE, false);
        double const buttonHeight = labelField.textHeight() + BUTTON_PADDING;
        auto button = std::make_unique<Button>(roundRect(BUTTON_WIDTH, buttonHeight, BUTTON_CORNER, BUTTON_COLOR),
            roundRect(BUTTON_WIDTH, buttonHeight, BUTTON_CORNER, BUTTON_PRESSED_COLOR));
        // Starting 20 above the label with 40 added to the height leaves 20 on both sides of the
        // text: text 36 high at y 200 gives a button from 180 to 256.
        button->setPosition(BUTTON_X, labelField.y() - BUTTON_ABOVE_LABEL);
        button->setName("btn_dialog" + suffix);
        if (!handler)
            handler = [this](Event& event) { disposeDialog(&event); };
        // A handler passed in replaces the closing one, so the dialog stays open unless that
        // handler disposes of it.
        button->onTap(std::move(handler));
        return static_cast<Button&>(panel.addChildAt(std::move(button), buttonIndex));
    };

    Button* last = &addButton(
        "1", firstLabel, messageField.y() + messageField.textHeight() + FIRST_LABEL_GAP, std::move(firstHandler));
    // An empty second label means a dialog with one button, and secondHandler is then dropped.
    if (!secondLabel.empty()) {
        // The button starts 20 above its label, so a label gap of 40 leaves 20 between the
        // buttons.
        double const labelY = last->y() + last->height() + SECOND_LABEL_GAP;
        last = &addButton("2", secondLabel, labelY, std::move(secondHandler));
    }

    double const panelHeight = last->y() + last->height() + PANEL_BOTTOM;
    // The panel's height depends on everything above, so its background comes last, at the bottom.
    auto& background = panel.addChildAt(roundRect(PANEL_WIDTH, panelHeight, PANEL_CORNER, PANEL_COLOR), 0);
    background.setName("background");
    background.setMouseEnabled(false);
    // Centres the panel vertically whatever its height: 400 gives y = 568 - 200 = 368.
    panel.setPosition(PANEL_X, STAGE_MIDDLE - panelHeight / 2);
    return dialog;
}

Container& DisplayUtils::attachDialog(std::unique_ptr<Container> dialog)
{
    // One dialog at a time: a new one replaces the one on screen.
    disposeDialog();
    // disposeDialog finds the dialog by this name alone, so it is set here too for a container
    // that createDialog didn't build.
    dialog->setName(DIALOG_NAME);
    _root.setMouseChildren(true);
    return _root.add(std::move(dialog));
}

// Does nothing when no dialog is up, which lets attachDialog call it unconditionally. The event is
// ignored.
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
