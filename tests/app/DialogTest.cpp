#include "app/DisplayUtils.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"

#include <utility>
#include <variant>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

class DialogTest : public ::testing::Test {
protected:
    DialogTest()
        : clock(0)
        , utils(stage, tweens, clock, nullptr, 2)
    {
        utils.disableTouchAll(stage);
    }

    Container* dialog() const { return displayCast<Container>(stage.child(DisplayUtils::DIALOG_NAME)); }

    void tap(DisplayObject const& object)
    {
        Rect const box = object.boundsIn(nullptr);
        Point const at {box.x + box.width / 2, box.y + box.height / 2};
        stage.pointerDown({at, 0});
        stage.pointerUp({at, 0});
    }

    Stage stage;
    TweenEngine tweens;
    VirtualClock clock;
    DisplayUtils utils;
};

TEST_F(DialogTest, LayoutFollowsTheTextHeights)
{
    auto made = utils.createDialog("確認", "この対戦を放棄して終了しますか？\n二行目", "終了する", {}, "対戦に戻る");
    EXPECT_EQ(made->name(), "dialog");
    auto& panel = made->requireAs<Container>("panel");
    auto& title = panel.requireAs<TextField>("tf_title");
    auto& message = panel.requireAs<TextField>("tf_message");
    auto& label1 = panel.requireAs<TextField>("tf_label1");
    auto& label2 = panel.requireAs<TextField>("tf_label2");
    auto& button1 = panel.requireAs<Button>("btn_dialog1");
    auto& button2 = panel.requireAs<Button>("btn_dialog2");

    EXPECT_TRUE(title.textFormat().bold);
    EXPECT_GT(title.textFormat().size, message.textFormat().size);
    EXPECT_GT(message.textHeight(), title.textHeight()) << "two lines of message";
    // Top to bottom without overlap: title, message, first button, second button.
    EXPECT_GE(message.y(), title.y() + title.textHeight());
    EXPECT_GE(button1.y(), message.y() + message.textHeight());
    EXPECT_GE(button2.y(), button1.y() + button1.height());
    // Centres agree within the half width of the white pill's outline, which its bounds include.
    double const outline = 1.5;
    for (auto [button, label] : {std::pair {&button1, &label1}, std::pair {&button2, &label2}}) {
        EXPECT_GE(button->height(), 88) << "a touch target";
        EXPECT_GE(button->height(), label->textHeight() + 40);
        EXPECT_NEAR(label->y() + label->textHeight() / 2, button->y() + button->height() / 2, outline)
            << label->name() << " centred on its button";
        EXPECT_NEAR(label->x() + label->boxWidth() / 2, button->x() + button->width() / 2, outline);
        EXPECT_TRUE(label->textFormat().bold);
        // Buttons are drawn beneath their labels.
        EXPECT_LT(panel.childIndex(*button), panel.childIndex(*label));
    }
    for (TextField* field : {&title, &message, &label1, &label2}) {
        EXPECT_EQ(field->textFormat().font, "_ゴシック");
        EXPECT_EQ(field->textFormat().align, TextAlign::Center);
        EXPECT_TRUE(field->wordWrap());
        EXPECT_FALSE(field->mouseEnabled());
    }
    EXPECT_EQ(title.textFormat().color, 0x1B2A4Au);
    EXPECT_EQ(message.textFormat().color, 0x1B2A4Au);
    EXPECT_EQ(label1.textFormat().color, 0xFFFFFFu) << "white on the warm pill";
    EXPECT_EQ(label2.textFormat().color, 0x1B2A4Au) << "dark on the white pill";

    auto& background = panel.requireAs<Shape>("background");
    EXPECT_EQ(panel.childIndex(background), 0);
    ASSERT_EQ(background.figures().size(), 1u);
    Figure const& plate = background.figures()[0];
    EXPECT_EQ(plate.kind, Figure::Kind::RoundRect);
    EXPECT_DOUBLE_EQ(plate.cornerRadius, 24);
    EXPECT_EQ(plate.fill->color, 0xFFFFFFu);
    ASSERT_EQ(background.filters().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<DropShadowFilter>(background.filters()[0]));
    // Everything inside the plate, and the plate in the middle of the stage.
    for (DisplayObject* part : std::initializer_list<DisplayObject*> {&title, &message, &button1, &button2}) {
        Rect const box = part->boundsInParent();
        EXPECT_GE(box.x, plate.box.x) << part->name();
        EXPECT_LE(box.x + box.width, plate.box.x + plate.box.width) << part->name();
        EXPECT_GE(box.y, plate.box.y) << part->name();
        EXPECT_LE(box.y + box.height, plate.box.y + plate.box.height - 20) << part->name();
    }
    EXPECT_DOUBLE_EQ(panel.x() + plate.box.width / 2, 320);
    EXPECT_DOUBLE_EQ(panel.y() + plate.box.height / 2, 568);

    auto& backdrop = made->requireAs<Shape>("backdrop");
    EXPECT_EQ(made->childIndex(backdrop), 0);
    EXPECT_EQ(backdrop.boundsInParent(), (Rect {-106, -125, 852, 1386}));
    EXPECT_DOUBLE_EQ(backdrop.alpha(), 0.4);
    EXPECT_TRUE(backdrop.mouseEnabled());
}

TEST_F(DialogTest, TheFirstButtonIsTheWarmPillAndTheSecondTheWhiteOne)
{
    auto made = utils.createDialog("t", "m", "OK", {}, "Cancel");
    auto picture = [&](std::string const& button, bool pressed) -> Figure const& {
        auto& made1 = made->requireAs<Button>("panel." + button);
        auto* shape = displayCast<Shape>(pressed ? made1.downState() : made1.upState());
        EXPECT_TRUE(shape);
        return shape->figures().at(0);
    };
    Figure const& warm = picture("btn_dialog1", false);
    ASSERT_TRUE(warm.fill && warm.fill->gradient);
    EXPECT_EQ(warm.fill->gradient->stops.front().color, 0xFF9A3Cu);
    EXPECT_EQ(warm.fill->gradient->stops.back().color, 0xE0542Bu);
    EXPECT_DOUBLE_EQ(warm.cornerRadius, warm.box.height / 2) << "a pill";
    EXPECT_NE(picture("btn_dialog1", true).fill->color, 0xFFFFFFu);
    Figure const& plain = picture("btn_dialog2", false);
    EXPECT_FALSE(plain.fill->gradient);
    EXPECT_EQ(plain.fill->color, 0xFFFFFFu);
    EXPECT_DOUBLE_EQ(plain.cornerRadius, plain.box.height / 2);
    EXPECT_NE(picture("btn_dialog2", true).fill->color, 0xFFFFFFu) << "a pressed look";
}

TEST_F(DialogTest, OneButtonDialogClosesOnItsButtonWithoutAHandler)
{
    auto& made = utils.attachDialog(utils.createDialog("確認", "メッセージ", "とじる"));
    EXPECT_EQ(made.find("panel.tf_label2"), nullptr);
    EXPECT_EQ(made.find("panel.btn_dialog2"), nullptr);
    EXPECT_EQ(stage.childIndex(made), stage.numChildren() - 1);
    tap(made.require("panel.btn_dialog1"));
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(DialogTest, TheLabelOverAButtonDoesNotStopTheTap)
{
    int answers = 0;
    auto& made = utils.attachDialog(utils.createDialog(
        "t", "m", "はい", [&](Event&) { ++answers; }, "いいえ", [&](Event&) { answers += 10; }));
    // The centre of the label lies on the label, which takes no touches: the button gets it.
    tap(made.require("panel.tf_label2"));
    EXPECT_EQ(answers, 10);
    EXPECT_NE(dialog(), nullptr) << "a given handler decides itself whether to close";
    tap(made.require("panel.tf_label1"));
    EXPECT_EQ(answers, 11);
}

TEST_F(DialogTest, NothingBehindTheDialogCanBeTouched)
{
    auto& behind = stage.emplace<Shape>();
    behind.setFill(0xFF0000);
    behind.drawRect(0, 0, 640, 1136);
    int taps = 0;
    utils.addMouseListener(behind, EventType::Tap, [&](Event&) { ++taps; });
    tap(behind);
    ASSERT_EQ(taps, 1);

    utils.attachDialog(utils.createDialog("t", "m", "OK"));
    stage.pointerDown({{5, 5}, 0});
    stage.pointerUp({{5, 5}, 0});
    stage.pointerDown({{45, 568}, 0}); // on the panel's edge, beside the buttons
    stage.pointerUp({{45, 568}, 0});
    EXPECT_EQ(taps, 1);
    utils.disposeDialog();
    tap(behind);
    EXPECT_EQ(taps, 2);
}

TEST_F(DialogTest, ADialogReplacesTheOneOpenAndDisposeWithoutOneIsHarmless)
{
    utils.disposeDialog();
    utils.attachDialog(utils.createDialog("first", "m", "OK"));
    utils.attachDialog(utils.createDialog("second", "m", "OK"));
    int dialogs = 0;
    for (auto const& child : stage.children())
        dialogs += child->name() == "dialog";
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dialog()->requireAs<TextField>("panel.tf_title").text(), "second");
}

TEST_F(DialogTest, AButtonThatOpensTheNextDialogReplacesItsOwn)
{
    utils.attachDialog(utils.createDialog(
        "first", "m", "next", [this](Event&) { utils.attachDialog(utils.createDialog("second", "m", "OK")); }));
    tap(dialog()->require("panel.btn_dialog1"));
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->requireAs<TextField>("panel.tf_title").text(), "second");
    tap(dialog()->require("panel.btn_dialog1"));
    EXPECT_EQ(dialog(), nullptr) << "the second closes on its default handler";
}

} // namespace
} // namespace vexlo
