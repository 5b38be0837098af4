/*
 * Builds dialogs through DisplayUtils and checks their layout, their button pictures and how they
 * take touches. createDialog returns a detached dialog; attachDialog hands it to the stage, on top
 * and in place of an open one, and disposeDialog takes it away. The tests reach the parts by name
 * and tap them through real pointer events, so that whatever lies on top at that point gets the
 * touch.
 */
#include "app/DisplayUtils.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Touches are switched off for the whole stage first, so an object reacts in these tests only if
// DisplayUtils opened the way to it.
class DialogTest : public ::testing::Test {
protected:
    DialogTest()
        : clock(0)
        , utils(stage, tweens, clock, nullptr, 2)
    {
        utils.disableTouchAll(stage);
    }

    // Returns nullptr when no dialog is open, which the tests use as the sign that it was closed.
    Container* dialog() const { return displayCast<Container>(stage.child(DisplayUtils::DIALOG_NAME)); }

    // Taps the centre of the object's box in stage coordinates. The touch goes to whatever takes
    // touches there, which need not be the object passed in.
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
    // Declared last because it is constructed with references to the three members above and must
    // be destroyed before them.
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

    EXPECT_DOUBLE_EQ(title.x(), 30);
    EXPECT_DOUBLE_EQ(title.y(), 40);
    EXPECT_EQ(title.textFormat().size, 32);
    EXPECT_TRUE(title.textFormat().bold);
    EXPECT_DOUBLE_EQ(message.x(), 30);
    // Each position is built from the measured height of the text above, so a longer message
    // pushes the labels and buttons down.
    EXPECT_DOUBLE_EQ(message.y(), 40 + title.textHeight() + 20);
    EXPECT_GT(message.textHeight(), title.textHeight()) << "two lines of message";
    EXPECT_DOUBLE_EQ(label1.y(), message.y() + message.textHeight() + 60);
    EXPECT_DOUBLE_EQ(button1.x(), 10);
    // The button follows its label: it starts 20 above it and is 40 taller, which leaves 20 of
    // padding above and below the text.
    EXPECT_DOUBLE_EQ(button1.y(), label1.y() - 20);
    EXPECT_DOUBLE_EQ(button1.width(), 540);
    EXPECT_NEAR(button1.height(), label1.textHeight() + 40, 0.01);
    // The label sits 40 below the first button and its own button starts 20 higher, so 20 remain
    // between the two buttons.
    EXPECT_DOUBLE_EQ(label2.y(), button1.y() + button1.height() + 40);
    EXPECT_DOUBLE_EQ(button2.y(), label2.y() - 20);

    for (TextField* field : {&title, &message, &label1, &label2}) {
        EXPECT_EQ(field->textFormat().font, "_ゴシック");
        EXPECT_EQ(field->textFormat().color, 0xFFFFFFu);
        EXPECT_EQ(field->textFormat().align, TextAlign::Center);
        EXPECT_DOUBLE_EQ(field->textFormat().leading, 4);
        EXPECT_TRUE(field->wordWrap());
        EXPECT_DOUBLE_EQ(field->boxWidth(), 500);
        EXPECT_FALSE(field->mouseEnabled());
    }
    // Buttons are drawn beneath their labels.
    EXPECT_LT(panel.childIndex(button1), panel.childIndex(label1));
    EXPECT_LT(panel.childIndex(button2), panel.childIndex(label2));

    // The panel ends 40 below the last button. With its width of 560 on a stage of 640 it starts
    // at x 40, and it is centred on 568, half the stage height of 1136.
    double const panelHeight = button2.y() + button2.height() + 40;
    auto& background = panel.requireAs<Shape>("background");
    EXPECT_EQ(panel.childIndex(background), 0);
    ASSERT_EQ(background.figures().size(), 1u);
    EXPECT_EQ(background.figures()[0].kind, Figure::Kind::RoundRect);
    EXPECT_DOUBLE_EQ(background.figures()[0].cornerRadius, 20);
    EXPECT_EQ(background.figures()[0].fill->color, 0x333333u);
    EXPECT_DOUBLE_EQ(background.figures()[0].box.width, 560);
    EXPECT_DOUBLE_EQ(background.figures()[0].box.height, panelHeight);
    EXPECT_DOUBLE_EQ(panel.x(), 40);
    EXPECT_DOUBLE_EQ(panel.y(), 568 - panelHeight / 2);

    auto& backdrop = made->requireAs<Shape>("backdrop");
    EXPECT_EQ(made->childIndex(backdrop), 0);
    // The backdrop reaches past the stage into the window's margins and takes touches itself, so
    // that none get through beside the panel.
    EXPECT_EQ(backdrop.boundsInParent(), (Rect {-106, -125, 852, 1386}));
    EXPECT_DOUBLE_EQ(backdrop.alpha(), 0.4);
    EXPECT_TRUE(backdrop.mouseEnabled());
}

TEST_F(DialogTest, ButtonPicturesAreRoundedInTheTwoGreys)
{
    auto made = utils.createDialog("t", "m", "OK");
    auto& button = made->requireAs<Button>("panel.btn_dialog1");
    auto* up = displayCast<Shape>(button.upState());
    auto* down = displayCast<Shape>(button.downState());
    ASSERT_TRUE(up && down);
    EXPECT_EQ(up->figures()[0].fill->color, 0x505050u);
    EXPECT_EQ(down->figures()[0].fill->color, 0x808080u);
    EXPECT_DOUBLE_EQ(up->figures()[0].cornerRadius, 10);
}

TEST_F(DialogTest, OneButtonDialogClosesOnItsButtonWithoutAHandler)
{
    // No handler is given, so the button gets the default one, which closes the dialog.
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
    // The two handlers add 1 and 10, so the sum tells which of them ran: 10 after the second
    // label, then 11 after the first. A tap reaching both would show at once.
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
    // A control tap: it proves that the object behind does react before a dialog covers it.
    tap(behind);
    ASSERT_EQ(taps, 1);

    utils.attachDialog(utils.createDialog("t", "m", "OK"));
    // The point lies outside the panel, where just the backdrop can stop the touch. The next one,
    // at x 45, falls in the strip between the panel's edge at 40 and the buttons, which start at
    // 50.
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
    // Counted by hand because a lookup by name would return one dialog even if two were attached.
    for (auto const& child : stage.children())
        dialogs += child->name() == "dialog";
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(dialog()->requireAs<TextField>("panel.tf_title").text(), "second");
}

TEST_F(DialogTest, AButtonThatOpensTheNextDialogReplacesItsOwn)
{
    // The handler replaces the dialog that holds the button being tapped, so that button is taken
    // off the stage while its own tap is still being handled. This must work, as it is how one
    // dialog leads to the next.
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
