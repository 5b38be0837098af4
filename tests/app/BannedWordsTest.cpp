/*
 * Checks the built-in word list from two sides: entry by entry for form, repeats and order, and
 * then as a whole by cleaning nicknames through sanitizeText. Order matters because an entry is
 * matched against what the entries before it left, mask signs included.
 */
#include "app/BannedWords.h"

#include "app/NicknameFilter.h"
#include "runtime/Utf8.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(BannedWordsTest, EveryEntryCanMatchAndTheSingleCharactersComeBeforeWhatTheyLeave)
{
    TextList const& words = builtInBannedWords();
    EXPECT_EQ(words.size(), 536u);
    std::set<std::string> seen;
    std::vector<std::string> repeated;
    for (std::string const& word : words) {
        EXPECT_TRUE(utf8::isValid(word)) << word;
        EXPECT_GE(nicknameLength(word), 1u) << word;
        EXPECT_LE(nicknameLength(word), 6u) << word;
        // A word holding a character that cleaning drops could never match.
        EXPECT_EQ(removeUnwantedCharacters(word), word) << word;
        // The insert fails for a word already seen, so this collects the extra copies and a word
        // listed three times would count twice. The two repeats are expected, as the ばかばかばか case
        // below depends on one of them.
        if (!seen.insert(word).second)
            repeated.push_back(word);
    }
    EXPECT_EQ(repeated.size(), 2u);

    // 死ね shows why the order counts: masking 死 leaves #ね, which an entry beginning with # then
    // turns into ##.
    auto const firstMasked = std::find_if(words.begin(), words.end(), [](auto const& w) { return w[0] == '#'; });
    ASSERT_NE(firstMasked, words.end());
    for (auto it = firstMasked; it != words.end(); ++it)
        EXPECT_GT(nicknameLength(*it), 1u) << "a single character after the masked entries: " << *it;
}

TEST(BannedWordsTest, TheBuiltInListMasksWhatItShouldAndLeavesOrdinaryNames)
{
    struct Case {
        char const* nickname;
        char const* cleaned;
    };
    // Case and spaces do not protect a word, as "FUCK you" shows. The mask can be shorter than the
    // word: the five letters of Idiot become four signs.
    Case const cases[] = {
        // The single character first, then what it left.
        {"死ね", "##"},
        {"殺す", "##"},
        {"しね", "##"},
        {"4ね", "##"},
        {"ﾀﾋね", "###"},
        {"ばか", "##"},
        // Listed twice: two occurrences masked, the third stays.
        {"ばかばかばか", "####ばか"},
        {"FUCK you", "####you"},
        {"fuckfuck", "########"},
        {"ちんこ", "###"},
        {"Idiot", "####"},
        {"cheater", "####er"},
        {"最強Taro", "##Taro"},
        {"NoName", "NoName"},
        {"Taro", "Taro"},
        {"さくら", "さくら"},
        {"はると", "はると"},
        {"Yuki", "Yuki"},
        {"たけし", "たけし"},
        {"ケンタ", "ケンタ"},
        {"Player01", "Player01"},
        {"ｿｳﾀ", "ｿｳﾀ"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(sanitizeText(c.nickname, builtInBannedWords()), c.cleaned) << c.nickname;
}

} // namespace
} // namespace vexlo
