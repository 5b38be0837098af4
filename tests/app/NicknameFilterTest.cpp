/*
 * Checks how a typed nickname becomes a stored one. Unwanted characters are removed and broken
 * UTF-8 is repaired, then banned words are masked with "#", and the result is compared with the
 * current name. The first tests call these steps directly with tables of input and expected
 * output. The fixture at the end runs the whole edit against a real save and reads the name and
 * the change count back from disk.
 */
#include "app/NicknameFilter.h"

#include "StoreTestSupport.h"
#include "app/LocalStore.h"
#include "runtime/Utf8.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using testing::TempFolder;

TEST(NicknameFilterTest, DropsSymbolsEmojiVariationSelectorsAndSpaces)
{
    struct Case {
        char const* text;
        char const* cleaned;
    };
    // The row with four symbols marks the edges of a dropped range: U+2600 and U+27BF go, while
    // U+25FF and U+27C0 stay. Joiners are kept, so a family emoji leaves its two U+200D behind.
    Case const cases[] = {
        {"Taro", "Taro"},
        {"Ta ro", "Taro"},
        {"た\u3000ろう", "たろう"},
        {"  \u3000 ", ""},
        {"\U0001F600", ""},
        {"ab\U0001F600cd", "abcd"},
        {"a\u2600b\u27BFc\u25FFd\u27C0", "abc\u25FFd\u27C0"},
        // A heart with its emoji-style selector goes whole; a keycap keeps its digit.
        {"x\u2764\uFE0Fy", "xy"},
        {"1\uFE0F\u20E3", "1\u20E3"},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\u200D\u200D"},
        // Ten four-byte emoji: nothing left.
        {"\U0001F600\U0001F601\U0001F602\U0001F603\U0001F604\U0001F605\U0001F606\U0001F607\U0001F608\U0001F609", ""},
        // Half-width katakana, combining marks, right-to-left override and zero-width
        // characters are letters as far as the filter is concerned.
        {"ｶﾞｷ", "ｶﾞｷ"},
        {"e\u0301", "e\u0301"},
        {"\u202Eabc", "\u202Eabc"},
        {"a\u200Bb", "a\u200Bb"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(removeUnwantedCharacters(c.text), c.cleaned) << c.text;
}

TEST(NicknameFilterTest, BrokenUtf8FromOutsideIsRepairedAndEncodedSurrogatesAreDropped)
{
    struct Case {
        std::string text;
        std::string cleaned;
    };
    // A sequence that is cut short becomes one U+FFFD, not one per byte. Some literals are split
    // after an escape because a following "b" or "c" would be read as another hex digit.
    Case const cases[] = {
        {"ab\xFF"
         "cd",
            "ab\uFFFDcd"},
        {"\xC3", "\uFFFD"},
        {"\xE3\x81", "\uFFFD"},
        {"a\xF0\x9F\x98", "a\uFFFD"},
        {"\xC0\x80x", "\uFFFDx"},
        // A lone high and a lone low surrogate, and a pair, written as UTF-8.
        {"a\xED\xA0\x80"
         "b",
            "ab"},
        {"\xED\xBF\xBFz", "z"},
        {"\xED\xA0\xBD\xED\xB8\x80!", "!"},
        {std::string("a\0b", 3), "ab"},
    };
    for (Case const& c : cases) {
        std::string const cleaned = removeUnwantedCharacters(c.text);
        EXPECT_EQ(cleaned, c.cleaned);
        EXPECT_TRUE(utf8::isValid(cleaned));
    }
}

TEST(NicknameFilterTest, EachWordMasksItsFirstOccurrenceInListOrder)
{
    struct Case {
        TextList words;
        char const* text;
        char const* cleaned;
    };
    // Each word works on the result of the words before it: "a" turns "ac" into "#c", which "#c"
    // then matches, giving "##"; in the other order "#c" finds nothing. A mask has one "#" per
    // character but at most four, so "abcdef" gives "####". A word listed twice masks two
    // occurrences, and empty words do nothing.
    Case const cases[] = {
        {{"ab"}, "abab", "##ab"},
        {{"a", "#c"}, "ac", "##"},
        {{"#c", "a"}, "ac", "#c"},
        {{"a"}, "b", "b"},
        {{"abcdef"}, "xabcdefx", "x####x"},
        {{"abcd"}, "abcd", "####"},
        {{"abc"}, "abc", "###"},
        {{"死"}, "死ね", "#ね"},
        {{"死", "#ね"}, "死ね死ね", "##死ね"},
        {{"ばか"}, "ばかばか", "##ばか"},
        {{"fuck"}, "Fuck", "Fuck"},
        {{"", "a", ""}, "aa", "#a"},
        {{""}, "abc", "abc"},
        {{"ab", "ab"}, "abab", "####"},
        // A word longer than the text, or with a character the text could not hold.
        {{"abcdefg"}, "abc", "abc"},
        {{"a\U0001F600"}, "a", "a"},
        // An invalid word matches what the text shows for the invalid byte, never half of a
        // character.
        {{"\xE3"}, "\xE3\x81\x82", "\xE3\x81\x82"},
        {{"\xFF"}, "a\xFF", "a#"},
    };
    for (Case const& c : cases) {
        std::string const cleaned = sanitizeText(c.text, c.words);
        EXPECT_EQ(cleaned, c.cleaned) << c.text;
        // Masking must never lengthen a name.
        EXPECT_LE(nicknameLength(cleaned), nicknameLength(utf8::sanitize(c.text)));
    }
}

TEST(NicknameFilterTest, HugeAndOddRemoteListsCleanWithoutFailing)
{
    TextList words;
    for (int i = 0; i < 100000; ++i)
        words.push_back(i % 3 == 0 ? std::string() : "<" + std::to_string(i) + ">");
    words.push_back("\xED\xA0\x80");
    words.push_back(std::string("\0", 1));
    words.push_back("<99999>"); // the multiples of 3 above are empty words
    // "<99998>" is in the list and "<99999>" was added by hand, so each becomes four "#". "<6>" is
    // a multiple of 3 and stays, and the three characters of "<5>" give "###".
    EXPECT_EQ(sanitizeText("a<99998><99999><6><5>", words), "a########<6>###");
    EXPECT_EQ(sanitizeText("", words), "");
}

TEST(NicknameFilterTest, LengthCountsUtf16Units)
{
    EXPECT_EQ(nicknameLength("NoName"), 6u);
    EXPECT_EQ(nicknameLength("たろう"), 3u);
    EXPECT_EQ(nicknameLength("ｶﾞ"), 2u);
    // A character beyond U+FFFF takes a surrogate pair, so one emoji counts as 2.
    EXPECT_EQ(nicknameLength("\U0001F600"), 2u);
}

// Holds player data loaded from a real store with two banned words. The folder is declared before
// the store, so the store is destroyed first.
class NicknameEditTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        _store = std::make_unique<LocalStore>(_folder.path());
        _data.load(*_store, PlayerLoadContext {DateTime(1772150400000, 540), {"ばか", "fuck"}});
    }

    // The saved values as a fresh launch reads them.
    std::pair<std::string, double> saved()
    {
        // The open store has to go before the folder can be opened again, so call saved() last in
        // a test. Nothing is flushed here: a change shows up only if the edit saved it itself.
        _store.reset();
        LocalStore store(_folder.path());
        PlayerData data;
        data.load(store, PlayerLoadContext {DateTime(1772150400000, 540), {}});
        return {data._nickname, data._numNicknameChanges};
    }

    TempFolder _folder;
    std::unique_ptr<LocalStore> _store;
    PlayerData _data;
};

TEST_F(NicknameEditTest, ARealChangeIsCleanedSavedAndCountedOnce)
{
    // The space and the emoji go first, leaving "たろうばか"; the banned word then becomes "##".
    NicknameEdit const edit = finishNicknameEdit(_data, "た ろう\U0001F600ばか");
    EXPECT_TRUE(edit.changed);
    EXPECT_EQ(edit.fieldText, "たろう##");
    EXPECT_FALSE(finishNicknameEdit(_data, "たろう##").changed);
    EXPECT_EQ(saved(), (std::pair<std::string, double> {"たろう##", 1}));
}

TEST_F(NicknameEditTest, NothingLeftOrTheSameNameKeepsTheOldNameUncounted)
{
    // "No Name" loses its space and equals the current name, so it counts as no change, just like
    // input that cleans to nothing.
    for (char const* typed : {"", "   ", "\u3000", "\U0001F600", "\u2764\uFE0F", "No Name", "NoName"}) {
        NicknameEdit const edit = finishNicknameEdit(_data, typed);
        EXPECT_FALSE(edit.changed) << typed;
        EXPECT_EQ(edit.fieldText, "NoName") << typed;
    }
    EXPECT_EQ(saved(), (std::pair<std::string, double> {"NoName", 0}));
}

TEST_F(NicknameEditTest, TheListInForceIsTheUpdatedOne)
{
    // The updated list replaces the loaded one and is not added to it: "ばか" was banned at loading
    // and now passes.
    _data._updatedBannedWords = {"Taro"};
    EXPECT_EQ(finishNicknameEdit(_data, "Taroばか").fieldText, "####ばか");
}

} // namespace
} // namespace vexlo
