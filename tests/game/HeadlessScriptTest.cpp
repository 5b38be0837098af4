/*
 * Runs script texts through parseHeadlessScript and checks both outcomes it can return: a list of
 * commands, or one error with a line number and a message. Texts that must parse go through
 * commandsOf, which turns an error into a test failure and an empty list. Texts that must fail are
 * given to the parser directly, so that the error itself can be examined. No game is started and
 * no command is carried out here; the text is the only input.
 */
#include "game/HeadlessScript.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Uses ADD_FAILURE because a fatal ASSERT cannot stand in a function that returns a value. The
// caller therefore goes on with an empty list after a parse error.
std::vector<ScriptCommand> commandsOf(std::string const& text)
{
    auto result = parseHeadlessScript(text);
    if (auto const* error = std::get_if<ScriptError>(&result)) {
        ADD_FAILURE() << error->message;
        return {};
    }
    return std::get<std::vector<ScriptCommand>>(result);
}

TEST(HeadlessScriptTest, ParsesEveryCommandWithItsLine)
{
    auto const commands = commandsOf("# a journey\n"
                                     "tap mc_home.btn_play\n"
                                     "\n"
                                     "wait 1.5   # let the fade end\n"
                                     "drag mc_list 0 -300\n"
                                     "drag mc_list 10 20 1\n"
                                     "type 123\n"
                                     "type \"a # b\"\n"
                                     "background 7\n"
                                     "offline\n"
                                     "online\n"
                                     "shot out/a.png\n"
                                     "print mc_game.tf_message\n"
                                     "print-tree\n"
                                     "print-tree mc_game.mc_board\n"
                                     "print-save _record\n"
                                     "focus mc_x.tf_name\n"
                                     "blur\n"
                                     "press btn_a\n"
                                     "release btn_a\n"
                                     "compose \"かな \"\n"
                                     "compose\n");
    // The script has 22 lines; without the comment line and the blank one, 20 commands remain.
    // ASSERT ends the test on another count, since the checks below index up to 19.
    ASSERT_EQ(commands.size(), 20u);
    EXPECT_EQ(commands[0].verb, ScriptVerb::Tap);
    EXPECT_EQ(commands[0].argument, "mc_home.btn_play");
    EXPECT_EQ(commands[0].line, 2);
    EXPECT_EQ(commands[1].verb, ScriptVerb::Wait);
    EXPECT_DOUBLE_EQ(commands[1].seconds, 1.5);
    EXPECT_EQ(commands[1].line, 4);
    EXPECT_DOUBLE_EQ(commands[2].dy, -300);
    // A drag without a fourth word takes 0.3 seconds; the next one names its own time of 1.
    EXPECT_DOUBLE_EQ(commands[2].seconds, 0.3);
    EXPECT_DOUBLE_EQ(commands[3].seconds, 1);
    EXPECT_EQ(commands[4].argument, "123");
    // Inside quotes a hash is text and starts no comment. The quotes themselves are not part of
    // the argument.
    EXPECT_EQ(commands[5].argument, "a # b");
    EXPECT_EQ(commands[6].verb, ScriptVerb::Background);
    EXPECT_EQ(commands[11].argument, "");
    EXPECT_EQ(commands[12].argument, "mc_game.mc_board");
    EXPECT_EQ(commands[13].verb, ScriptVerb::PrintSave);
    EXPECT_EQ(commands[15].verb, ScriptVerb::Blur);
    EXPECT_EQ(commands[17].verb, ScriptVerb::Release);
    // The eighteenth command, pushed down by the two lines that yield none: 18 + 2 = 20.
    EXPECT_EQ(commands[17].line, 20);
    EXPECT_EQ(commands[18].verb, ScriptVerb::Compose);
    // The space before the closing quote is kept, so quoted text must not be trimmed.
    EXPECT_EQ(commands[18].argument, "かな ");
    EXPECT_EQ(commands[19].argument, "") << "an empty composition ends it";
}

TEST(HeadlessScriptTest, KeyTakesEveryNameOfTheWindowsKeys)
{
    // A round trip: keyName writes the name and the parser must turn it back into the same key. A
    // new KeyCode is covered only once it is added to this list.
    for (KeyCode key :
        {KeyCode::Backspace, KeyCode::Delete, KeyCode::Left, KeyCode::Right, KeyCode::Up, KeyCode::Down, KeyCode::Home,
            KeyCode::End, KeyCode::PageUp, KeyCode::PageDown, KeyCode::Enter, KeyCode::Escape, KeyCode::Tab}) {
        auto const commands = commandsOf(std::string("key ") + keyName(key) + "   # one key\nprint-sounds\n");
        ASSERT_EQ(commands.size(), 2u) << keyName(key);
        EXPECT_EQ(commands[0].verb, ScriptVerb::Key);
        EXPECT_EQ(commands[0].key, key) << keyName(key);
        EXPECT_EQ(commands[1].verb, ScriptVerb::PrintSounds);
    }
}

TEST(HeadlessScriptTest, WaitForTakesAPathAnOptionalQuotedTextAndALimit)
{
    struct Case {
        char const* line;
        ScriptWaitCondition condition;
        char const* text;
        double seconds;
    };
    // What stands between path and limit selects the condition: nothing gives Reachable, a quoted
    // text TextIs, and the word not before a quoted text TextIsNot. In the last row the spaces
    // between words collapse while the two inside the quotes stay, and a limit of 0 is accepted.
    Case const cases[] = {
        {"wait-for mc_home.btn_randomMatch 30", ScriptWaitCondition::Reachable, "", 30},
        {"wait-for mc_game.tf_message \"Guess opponent's number\" 60  # my move", ScriptWaitCondition::TextIs,
            "Guess opponent's number", 60},
        {"wait-for mc_home.tf_uid not \"\" 2.5", ScriptWaitCondition::TextIsNot, "", 2.5},
        {"wait-for tf_a \"not # a comment\" 1", ScriptWaitCondition::TextIs, "not # a comment", 1},
        {"wait-for tf_a   not   \"x  y\"   0", ScriptWaitCondition::TextIsNot, "x  y", 0},
    };
    for (auto const& c : cases) {
        auto const commands = commandsOf(c.line);
        ASSERT_EQ(commands.size(), 1u) << c.line;
        EXPECT_EQ(commands[0].verb, ScriptVerb::WaitFor);
        EXPECT_EQ(commands[0].condition, c.condition) << c.line;
        EXPECT_EQ(commands[0].text, c.text) << c.line;
        EXPECT_DOUBLE_EQ(commands[0].seconds, c.seconds) << c.line;
        // rfind with position 0 can match only at the start, so this is a prefix test on the path.
        EXPECT_EQ(commands[0].argument.rfind("tf_a", 0) == 0 || commands[0].argument.rfind("mc_", 0) == 0, true);
    }
    EXPECT_EQ(commandsOf("wait-for a.b 3")[0].argument, "a.b");
}

TEST(HeadlessScriptTest, ErrorsNameTheLine)
{
    struct Case {
        char const* script;
        int line;
        char const* mentions;
    };
    Case const cases[] = {
        {"tap a\ntapp b\n", 2, "unknown command \"tapp\""},
        {"wait\n", 1, "usage: wait SECONDS"},
        {"\n\nwait soon\n", 3, "\"soon\" is not a number"},
        {"wait -1\n", 1, "not a number of seconds"},
        {"background nan\n", 1, "not a number"},
        {"tap a b\n", 1, "usage: tap PATH"},
        {"offline now\n", 1, "usage: offline"},
        {"drag a 1\n", 1, "usage: drag"},
        {"drag a x y\n", 1, "two numbers"},
        {"type\n", 1, "usage: type"},
        {"type \"open\n", 1, "unterminated"},
        {"shot\n", 1, "usage: shot"},
        {"key\n", 1, "usage: key NAME"},
        {"key Enter Escape\n", 1, "usage: key NAME"},
        {"wait 1\nkey Return\n", 2, "unknown key \"Return\""},
        {"key enter\n", 1, "unknown key \"enter\""},
        {"print-sounds all\n", 1, "usage: print-sounds"},
        {"video now\n", 1, "usage: video"},
        {"wait-for mc_a\n", 1, "usage: wait-for PATH"},
        {"wait-for mc_a soon\n", 1, "\"soon\" is not a number"},
        {"wait-for mc_a \"text\"\n", 1, "is not a number"},
        {"wait-for mc_a text 5\n", 1, "the text in quotes"},
        {"wait-for mc_a not 5\n", 1, "the text in quotes"},
        {"wait-for mc_a \"open 5\n", 1, "the text in quotes"},
    };
    for (auto const& c : cases) {
        auto const result = parseHeadlessScript(c.script);
        // Null when the script parsed after all; the ASSERT then stops before the pointer is used.
        auto const* error = std::get_if<ScriptError>(&result);
        ASSERT_NE(error, nullptr) << c.script;
        EXPECT_EQ(error->line, c.line) << c.script;
        EXPECT_EQ(error->message.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error->message;
        EXPECT_NE(error->message.find(c.mentions), std::string::npos) << error->message;
    }
}

} // namespace
} // namespace vexlo
