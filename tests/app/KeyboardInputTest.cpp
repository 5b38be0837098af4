/*
 * Checks how keyboard events are routed: to the text field that has the focus, or else to the
 * registered listeners. Both tests send events before and after moving the focus and compare the
 * field's content with what the listeners recorded.
 */
#include "app/KeyboardInput.h"

#include "runtime/Stage.h"
#include "runtime/TextField.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(KeyboardInputTest, TheFocusedFieldTakesEverythingElseTheListenersHearIt)
{
    Stage stage;
    KeyboardInput keyboard(stage);
    auto& field = stage.emplace<TextField>();
    field.setType(TextFieldType::Input);
    std::vector<std::string> heard;
    keyboard.onText([&](TextInput const& input) { heard.push_back("text " + input.utf8); });
    ListenerId const keys = keyboard.onKey([&](KeyInput const& input) {
        heard.push_back(input.key == KeyCode::Enter ? "Enter" : input.key == KeyCode::Backspace ? "Backspace" : "?");
    });

    keyboard.text({"12"});
    keyboard.key({KeyCode::Enter});
    stage.setFocus(&field);
    // The field receives "34" and the Backspace takes off the "4", leaving "3"; neither event
    // reaches the listeners.
    keyboard.text({"34"});
    keyboard.key({KeyCode::Backspace});
    stage.setFocus(nullptr);
    keyboard.remove(keys);
    // With no focus and the key listener removed, this Backspace changes neither the field nor the
    // record.
    keyboard.key({KeyCode::Backspace});

    EXPECT_EQ(field.text(), "3");
    EXPECT_EQ(heard, (std::vector<std::string> {"text 12", "Enter"}));
}

TEST(KeyboardInputTest, ACompositionShowsOnlyInTheFocusedField)
{
    Stage stage;
    KeyboardInput keyboard(stage);
    auto& field = stage.emplace<TextField>();
    field.setType(TextFieldType::Input);
    std::vector<std::string> heard;
    keyboard.onText([&](TextInput const& input) { heard.push_back(input.utf8); });

    keyboard.composition({"\xE3\x81\x8B"});
    EXPECT_EQ(field.composition(), "") << "no field has the focus";
    stage.setFocus(&field);
    keyboard.composition({"\xE3\x81\x8B"});
    EXPECT_EQ(field.composition(), "\xE3\x81\x8B");
    EXPECT_EQ(field.text(), "");
    // An empty composition ends the preview without committing it to the field's text.
    keyboard.composition({""});
    EXPECT_EQ(field.composition(), "");
    EXPECT_TRUE(heard.empty()) << "a preview is never typed text";
}

} // namespace
} // namespace vexlo
