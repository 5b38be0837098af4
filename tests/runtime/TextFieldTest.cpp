/*
 * Checks how a TextField stores, edits and measures its text. Text enters in two ways: code calls
 * setText, while typed text arrives through insertText or through the Stage, which passes text,
 * keys and compositions to the focused field. Typed text is subject to the length limit and the
 * allowed characters, and both ways must leave valid UTF-8 behind. The layout tests compare
 * measures with each other or with the box, not with exact glyph widths, so they don't depend on
 * one font's numbers.
 */
#include "runtime/TextField.h"

#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"
#include "runtime/Utf8.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(TextFieldTest, InvalidUtf8IsReplacedNeverKept)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // Some literals are split in two because a hex escape takes in as many hex digits as follow,
    // so a "b" or "a" straight after it would become part of the number. A whole malformed
    // sequence gives one replacement character: the three bytes E0 80 AF become a single EF BF BD.
    // A zero byte is dropped instead, and its case passes the length 3 because the string would
    // otherwise end at that byte.
    Case const cases[] = {
        {"abc", "abc"},
        {"a\xFF"
         "b",
            "a\xEF\xBF\xBD"
            "b"},
        {"\xC3", "\xEF\xBF\xBD"}, // truncated sequence
        {"\xE0\x80\xAF", "\xEF\xBF\xBD"}, // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD"}, // lone surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD"}, // above U+10FFFF
        {std::string("a\0b", 3), "ab"}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}, // an astral emoji stays
    };
    for (auto const& c : cases) {
        TextField field;
        field.setText(c.in);
        EXPECT_EQ(field.text(), c.out);
        EXPECT_TRUE(utf8::isValid(field.text()));
        (void)field.textWidth(); // lays out without trouble
    }
}

TEST(TextFieldTest, MaxCharsCountsUtf16UnitsAndNeverSplitsAnAstralCharacter)
{
    struct Case {
        int maxChars;
        std::string typed;
        std::string kept;
    };
    Case const cases[] = {
        {3, "12345", "123"},
        {3,
            "a\xF0\x9F\x98\x80"
            "b",
            "a\xF0\x9F\x98\x80"}, // a + emoji = 3 units
        {2, "a\xF0\x9F\x98\x80", "a"}, // the emoji would need 2 more
        {0, "\xE3\x81\x82\xE3\x81\x84", "\xE3\x81\x82\xE3\x81\x84"}, // no limit
    };
    for (auto const& c : cases) {
        TextField field;
        field.setType(TextFieldType::Input);
        field.setMaxChars(c.maxChars);
        // Text that is too long is cut at the limit, not refused as a whole: with a limit of 3,
        // "12345" leaves "123".
        field.insertText(c.typed);
        EXPECT_EQ(field.text(), c.kept) << c.typed;
    }
}

TEST(TextFieldTest, RestrictAndSingleLineFilterTypedText)
{
    TextField field;
    field.setType(TextFieldType::Input);
    field.setRestrict("0-9");
    field.insertText("1a2\n3");
    EXPECT_EQ(field.text(), "123");
    // Empties the field so that the next result isn't appended to "123".
    field.setText("");
    // A leading ^ turns the set round: digits are now what gets dropped.
    field.setRestrict("^0-9");
    field.insertText("x1y");
    EXPECT_EQ(field.text(), "xy");
}

TEST(TextFieldTest, EditingKeysWorkOnWholeCharacters)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    field.setType(TextFieldType::Input);
    stage.setFocus(&field);
    stage.textInput({"a\xF0\x9F\x98\x80\xE3\x81\x82"}); // a, emoji, あ
    // Typing left the caret at the end, after あ. One step left puts it between the emoji and あ, so
    // Backspace takes the emoji and the later Delete takes あ.
    stage.keyDown({KeyCode::Left});
    stage.keyDown({KeyCode::Backspace}); // removes the emoji, all four bytes
    EXPECT_EQ(field.text(), "a\xE3\x81\x82");
    stage.keyDown({KeyCode::Delete});
    EXPECT_EQ(field.text(), "a");
    // The caret goes to the front, so "z" lands before "a" and leaves the caret between them,
    // which is where the replacement character appears next.
    stage.keyDown({KeyCode::Home});
    stage.textInput({"z"});
    EXPECT_EQ(field.text(), "za");
    stage.textInput({"\xFF"}); // invalid from outside: replaced, not kept raw
    EXPECT_EQ(field.text(),
        "z\xEF\xBF\xBD"
        "a");
}

TEST(TextFieldTest, PressFocusesEditableFieldsAndPressElsewhereBlurs)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    field.setType(TextFieldType::Input);
    // The box covers the press at (10, 10), while the shape below covers y 100 to 200 and takes
    // the press at (10, 150).
    field.setBoxSize(200, 40);
    auto& other = stage.emplace<Shape>();
    other.setFill(0);
    other.drawRect(0, 100, 100, 100);
    std::vector<std::string> log;
    field.addHandler(EventType::FocusIn, [&](Event&) { log.push_back("in"); });
    field.addHandler(EventType::FocusOut, [&](Event&) { log.push_back("out"); });
    field.addHandler(EventType::Change, [&](Event&) { log.push_back("change:" + field.text()); });
    field.addHandler(EventType::Enter, [&](Event&) { log.push_back("enter"); });
    stage.pointerDown({{10, 10}});
    stage.pointerUp({{10, 10}});
    EXPECT_TRUE(field.focused());
    stage.textInput({"hi"});
    stage.keyDown({KeyCode::Enter});
    stage.pointerDown({{10, 150}});
    EXPECT_FALSE(field.focused());
    stage.textInput({"lost"}); // nothing focused: ignored
    // Enter is reported as its own event without a change, and the text sent after the blur adds
    // no entry.
    EXPECT_EQ(log, (std::vector<std::string> {"in", "change:hi", "enter", "out"}));
    EXPECT_EQ(field.text(), "hi");
    // Static fields never take the focus.
    auto& label = stage.emplace<TextField>();
    stage.setFocus(&label);
    EXPECT_EQ(stage.focus(), nullptr);
}

TEST(TextFieldTest, FieldTakenOffTheStageOrMadeStaticStopsTyping)
{
    Stage stage;
    auto& holder = stage.emplace<Container>();
    auto& field = holder.emplace<TextField>();
    field.setType(TextFieldType::Input);
    stage.setFocus(&field);
    // The removed subtree is kept in a local because the checks below still read the field inside
    // it.
    auto detached = stage.removeChild(holder);
    stage.textInput({"x"});
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(stage.focus(), nullptr);
    EXPECT_FALSE(field.focused());

    auto& other = stage.emplace<TextField>();
    other.setType(TextFieldType::Input);
    stage.setFocus(&other);
    // The field has the focus when its type changes, so the text and the key that follow must not
    // edit it although it was focused by a valid call.
    other.setType(TextFieldType::Static);
    stage.textInput({"y"});
    stage.keyDown({KeyCode::Enter});
    EXPECT_EQ(other.text(), "");
}

TEST(TextFieldTest, InputMethodCompositionShowsUntilCommitted)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    field.setType(TextFieldType::Input);
    field.setMaxChars(3);
    stage.setFocus(&field);
    stage.textInput({"a"});
    double const before = field.textWidth();
    // A composition is part of what is shown and measured, but not of text(), until it is
    // committed.
    stage.textComposition({"\xE3\x81\x8B"}); // か, still being composed
    EXPECT_EQ(field.text(), "a");
    EXPECT_EQ(field.displayText(), "a\xE3\x81\x8B");
    EXPECT_GT(field.textWidth(), before);
    // The committed text takes the place of the composition instead of following it, so か is gone
    // and 書 stands after "a".
    stage.textInput({"\xE6\x9B\xB8"}); // committed as 書
    EXPECT_EQ(field.text(), "a\xE6\x9B\xB8");
    EXPECT_EQ(field.composition(), "");
    stage.textComposition({"xyz"});
    stage.setFocus(nullptr); // leaving the field drops what was not committed
    EXPECT_EQ(field.displayText(), "a\xE6\x9B\xB8");
}

TEST(TextFieldTest, AbsurdFormatValuesAreSurvived)
{
    Stage stage;
    auto& field = stage.emplace<TextField>();
    TextFormat format;
    format.size = 1e12;
    format.leading = 1e15;
    format.letterSpacing = -1e15;
    field.setDefaultTextFormat(format);
    field.setWordWrap(true);
    field.setBoxSize(1e12, 1e12);
    field.setText("AB\nCD");
    field.setScaleX(1e12);
    Renderer renderer(1);
    // There is no expectation on the picture: drawing with these sizes just has to return.
    renderer.render(stage);
    EXPECT_TRUE(std::isfinite(field.textWidth()));
}

TEST(TextFieldTest, SetTextReappliesTheDefaultFormat)
{
    TextField field;
    TextFormat format;
    format.color = 0x999999;
    field.setDefaultTextFormat(format);
    field.setText("tab");
    TextFormat red = field.textFormat();
    red.color = 0xFF0000;
    field.setTextFormat(red);
    EXPECT_EQ(field.textFormat().color, 0xFF0000u);
    // Setting the very same string must still drop the red, so an early return for unchanged text
    // would break this. setTextFormat had changed the present text but not the default format.
    field.setText("tab");
    EXPECT_EQ(field.textFormat().color, 0x999999u);
}

TEST(TextFieldTest, MeasuresScaleWithSizeAndWrapGrowsHeight)
{
    TextField small, large;
    TextFormat format;
    format.size = 20;
    small.setDefaultTextFormat(format);
    format.size = 40;
    large.setDefaultTextFormat(format);
    small.setText("ひらがなABC");
    large.setText("ひらがなABC");
    EXPECT_GT(small.textWidth(), 50);
    // Doubling the size from 20 to 40 must double the width, give or take 0.1 in the ratio.
    EXPECT_NEAR(large.textWidth() / small.textWidth(), 2.0, 0.1);

    TextField wrapped;
    // format still has size 40 from the large field, so a line of the 200 wide box holds just a
    // few characters. The sentence has no spaces, which forces breaks between characters.
    wrapped.setDefaultTextFormat(format);
    wrapped.setWordWrap(true);
    wrapped.setBoxSize(200, 50);
    wrapped.setText("日本語の長い文章は空白がなくても折り返されます");
    EXPECT_GT(wrapped.numLines(), 2);
    EXPECT_LE(wrapped.textWidth(), 200 - 2 * TextField::GUTTER);
    wrapped.setAutoSize(AutoSize::Left);
    // With wrapping on, auto size adjusts the height alone: the text height plus a gutter above
    // and one below.
    EXPECT_NEAR(wrapped.boxHeight(), wrapped.textHeight() + 2 * TextField::GUTTER, 1e-9);
    EXPECT_DOUBLE_EQ(wrapped.boxWidth(), 200); // wrapping keeps the width
}

TEST(TextFieldTest, AutoSizeKeepsTheNamedEdge)
{
    struct Case {
        AutoSize mode;
        double expectedX; // box starts 100 wide at x = 50
    };
    for (auto const& c : {Case {AutoSize::Left, 50}, Case {AutoSize::Center, -1}, Case {AutoSize::Right, -2}}) {
        TextField field;
        field.setBoxSize(100, 30);
        field.setX(50);
        field.setText("WWWWWWWWWWWWWWWWWWWW");
        field.setAutoSize(c.mode);
        double const w = field.boxWidth();
        // The box must really have grown, or the edge checks below would hold without any work. It
        // began as 50 to 150, so Left keeps x at 50, Center keeps the middle at 100 and Right
        // keeps the far edge at 150.
        EXPECT_GT(w, 100);
        if (c.mode == AutoSize::Left)
            EXPECT_DOUBLE_EQ(field.x(), 50);
        else if (c.mode == AutoSize::Center)
            EXPECT_NEAR(field.x() + w / 2, 100, 1e-9);
        else
            EXPECT_NEAR(field.x() + w, 150, 1e-9);
    }
}

TEST(TextFieldTest, LetterSpacingAndLeadingChangeTheMeasure)
{
    TextField plain, spaced;
    plain.setWordWrap(true);
    spaced.setWordWrap(true);
    plain.setText("ABCD\nEFGH");
    // Starting from the field's own default format makes spacing and leading the only differences
    // from plain.
    TextFormat format = spaced.defaultTextFormat();
    format.letterSpacing = 5;
    format.leading = 10;
    spaced.setDefaultTextFormat(format);
    spaced.setText("ABCD\nEFGH");
    EXPECT_NEAR(spaced.textWidth() - plain.textWidth(), 15, 1.5); // three gaps between four letters
    EXPECT_NEAR(spaced.textHeight() - plain.textHeight(), 10, 0.5); // one gap between two lines
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// Text from outside (IME input, names from the network) can be any bytes: laying it out,
// editing it and drawing it must never fail, and what is kept is always valid UTF-8.
TEST(TextFieldTest, ArbitraryBytesAreDrawnOrReplacedNeverACrash)
{
    // The fixed seed repeats the same run with a given standard library, so a failure can be
    // reproduced. The distributions may give other numbers with another library.
    std::mt19937 random(20241231);
    Stage stage;
    auto& field = stage.emplace<TextField>();
    field.setType(TextFieldType::Input);
    field.setWordWrap(true);
    field.setMultiline(true);
    field.setMaxChars(40);
    field.setBoxSize(300, 200);
    stage.setFocus(&field);
    Renderer renderer(1);
    // Lengths from 0 to 60 bytes cover empty input as well as input beyond the limit of 40.
    std::uniform_int_distribution<int> byte(0, 255), length(0, 60), key(0, 4);
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        for (int i = length(random); i > 0; --i)
            bytes += static_cast<char>(byte(random));
        // Taken before the edit because the bound depends on it: if code had set 55 units, typing
        // may leave 55 but not 56, while from 10 units it may go up to 40.
        std::size_t const before = utf8::utf16Length(field.text());
        if (round % 3 == 0) {
            field.setText(bytes); // code may set any length; the limit is for typing
        } else {
            stage.textInput({bytes});
            // Typing never goes past the limit (text set by code may already be longer).
            ASSERT_LE(utf8::utf16Length(field.text()), std::max<std::size_t>(before, 40));
        }
        stage.keyDown({static_cast<KeyCode>(key(random))});
        ASSERT_TRUE(utf8::isValid(field.text()));
        // Drawing on every 25th round gives 12 frames in 300 rounds, enough to put varied text
        // through the renderer without drawing it each time.
        if (round % 25 == 0)
            renderer.render(stage);
    }
}

} // namespace
} // namespace vexlo
