#include "online/WatchwordKey.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(WatchwordKeyTest, EscapesEveryByteButAsciiLettersAndDigitsInUppercaseHex)
{
    struct Case {
        char const* typed;
        char const* key;
    };
    Case const cases[] = {
        {"abcXYZ019", "abcXYZ019"},
        {"あいことば", "%E3%81%82%E3%81%84%E3%81%93%E3%81%A8%E3%81%B0"},
        {"ｖ", "%EF%BD%96"}, // full-width letters are not ASCII
        {"two words", "two%20words"},
        {" ", "%20"},
        {"100%", "100%25"},
        {"%25", "%2525"},
        {"a.b#c$d[e]f/g", "a%2Eb%23c%24d%5Be%5Df%2Fg"},
        {"-_~!*'()", "%2D%5F%7E%21%2A%27%28%29"},
        {"tab\there\n", "tab%09here%0A"},
        {"\x7F", "%7F"},
        {"\xFF\xFE", "%FF%FE"}, // not UTF-8: still a key
        {"", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(escapeWatchword(c.typed), c.key) << c.typed;
}

TEST(WatchwordKeyTest, KeysHoldNoCharacterTheDatabaseForbidsAndDifferentTextsNeverCollide)
{
    // Every single byte and pairs that would collide under a lossy scheme ("%" kept as is would
    // make "%41" and "A" meet).
    std::string const forbidden = ".$#[]/";
    for (int b = 0; b < 256; ++b) {
        std::string const key = escapeWatchword(std::string(1, static_cast<char>(b)));
        for (unsigned char const k : key) {
            EXPECT_EQ(forbidden.find(static_cast<char>(k)), std::string::npos) << b;
            EXPECT_GT(k, 0x20) << b;
            EXPECT_LT(k, 0x7F) << b;
        }
    }
    EXPECT_NE(escapeWatchword("%41"), escapeWatchword("A"));
    EXPECT_NE(escapeWatchword("a b"), escapeWatchword("a%20b"));
    EXPECT_NE(escapeWatchword("あ"), escapeWatchword("%E3%81%82"));
}

} // namespace
} // namespace vexlo
