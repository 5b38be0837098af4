/*
 * Checks the text form in which a SaveValue is stored, mostly by passing values through
 * encodeSaveValue and decodeSaveValue and comparing. The form is JSON in which records sit under a
 * "rec" tag, and "date" and "num" tags carry what plain JSON has no type for. The decoder is
 * strict: an object without a proper tag is refused, which keeps player text and records from
 * being mistaken for tagged values. toPlainJson is a separate, untagged output for reading.
 */
#include "app/SaveValue.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

// Mixes the kinds at several depths, with a date inside a record inside a list inside a record,
// and puts the keys out of alphabetical order.
SaveRecord nestedPlayerRecord()
{
    SaveRecord triples {{"season2", SaveList {3, 1, 0}}, {"season1", SaveList {0, 0, 0}}};
    SaveRecord record;
    record.set("zeta", triples);
    record.set("alpha", SaveList {"0", "12", SaveRecord {{"when", DateTime(1700000000123, 540)}}});
    record.set("empty", SaveRecord {});
    record.set("none", SaveValue {});
    return record;
}

TEST(SaveValueTest, EveryKindSurvivesEncodeAndDecode)
{
    struct Case {
        char const* name;
        SaveValue value;
    };
    // The literal 9007199254740993.0 rounds to 2^53, so that row holds exactly 2^55. The
    // control-character text is given its length of 7 because a plain char pointer would stop at
    // the first null; the seventh character is the literal's own terminator.
    Case const cases[] = {
        {"none", SaveValue {}},
        {"zero", 0},
        {"negative zero", -0.0},
        {"fraction", 0.1},
        {"beyond 2^53", 9007199254740993.0 * 4},
        {"tiny", std::numeric_limits<double>::denorm_min()},
        {"largest", std::numeric_limits<double>::max()},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"minus infinity", -std::numeric_limits<double>::infinity()},
        {"true", true},
        {"false", false},
        {"empty text", ""},
        {"japanese text", "ニックネーム😀"},
        {"control characters", std::string("a\0b\n\"\\", 7)},
        {"date east of utc", DateTime(1772150400000, 540)},
        {"date west of utc", DateTime(-1, -210)},
        {"empty list", SaveList {}},
        {"empty record", SaveRecord {}},
        {"nested", nestedPlayerRecord()},
    };
    for (auto const& c : cases) {
        std::string const text = encodeSaveValue(c.value);
        SaveValue const decoded = decodeSaveValue(text);
        EXPECT_EQ(decoded, c.value) << c.name << ": " << text;
        EXPECT_EQ(decoded.type(), c.value.type()) << c.name;
        // Encoding again must give the same text, so saving an unchanged value does not alter its
        // row.
        EXPECT_EQ(encodeSaveValue(decoded), text) << c.name;
    }
}

TEST(SaveValueTest, NanAndTheSignOfZeroSurvive)
{
    SaveValue const nan = decodeSaveValue(encodeSaveValue(std::numeric_limits<double>::quiet_NaN()));
    ASSERT_NE(nan.getIf<double>(), nullptr);
    EXPECT_TRUE(std::isnan(*nan.getIf<double>()));
    EXPECT_TRUE(std::signbit(*decodeSaveValue(encodeSaveValue(-0.0)).getIf<double>()));
}

TEST(SaveValueTest, RecordOrderIsKeptAsWritten)
{
    SaveRecord record;
    // Neither alphabetical nor numeric order, so a container that sorts its keys would be noticed.
    for (char const* key : {"season15", "season2", "Lv1", "season10", "b", "a"})
        record.set(key, 1);
    // Held in a variable because the loop reads through a pointer into it; a temporary could be
    // gone before the first step.
    SaveValue const decoded = decodeSaveValue(encodeSaveValue(record));
    std::vector<std::string> order;
    for (auto const& entry : *decoded.getIf<SaveRecord>())
        order.push_back(entry.first);
    EXPECT_EQ(order, (std::vector<std::string> {"season15", "season2", "Lv1", "season10", "b", "a"}));
}

// Texts a player can type end up as values and as record keys (watchwords); none of them
// may come back as a tagged value.
TEST(SaveValueTest, PlayerTextIsNeverTakenForATag)
{
    // Texts shaped like whole tagged values, texts that are JSON or dates by themselves, and the
    // bare tag names.
    char const* const texts[] = {
        R"({"date":"2026-02-27T09:30:00.000+09:00"})",
        R"({"rec":{}})",
        R"({"num":"nan"})",
        "2026-02-27T09:30:00.000+09:00",
        "null",
        "true",
        "1500",
        "rec",
        "date",
        "num",
    };
    for (char const* text : texts) {
        SaveValue const asText = decodeSaveValue(encodeSaveValue(text));
        ASSERT_NE(asText.getIf<std::string>(), nullptr) << text;
        EXPECT_EQ(*asText.getIf<std::string>(), text);

        // The same text as the only key of a record, the case closest to a tag.
        SaveRecord keyed {{text, SaveList {1, 0, 0}}};
        SaveValue const asKey = decodeSaveValue(encodeSaveValue(keyed));
        ASSERT_NE(asKey.getIf<SaveRecord>(), nullptr) << text;
        EXPECT_EQ(*asKey.getIf<SaveRecord>(), keyed) << text;
    }
    // A record whose only member is named like a tag stays a record.
    SaveRecord const lookalike {{"date", "2026-02-27T09:30:00.000+09:00"}};
    EXPECT_EQ(decodeSaveValue(encodeSaveValue(lookalike)), SaveValue(lookalike));
}

TEST(SaveValueTest, DecodingRefusesWhatTheEncoderNeverWrites)
{
    // Builds MAX_DEPTH + 2 lists inside one another, past the permitted nesting though valid as
    // JSON.
    std::string deep;
    for (int i = 0; i <= SaveValue::MAX_DEPTH + 1; ++i)
        deep += "[";
    for (int i = 0; i <= SaveValue::MAX_DEPTH + 1; ++i)
        deep += "]";
    // Covers broken JSON, objects with no tag or with two, tags holding the wrong type, a date
    // that does not exist (30 February) and a second value after the first. The row with {"x":2}
    // inside a list shows that inner values are checked too.
    char const* const texts[] = {
        "",
        "{",
        "[1,]",
        "nul",
        "{}",
        R"({"a":1})",
        R"({"rec":{},"date":"2026-02-27T09:30:00.000+09:00"})",
        R"({"rec":[1]})",
        R"({"date":1})",
        R"({"date":"2026-02-30T09:30:00.000+09:00"})",
        R"({"date":"yesterday"})",
        R"({"num":"one"})",
        R"({"num":1})",
        R"([1,{"x":2}])",
        "1 2",
        deep.c_str(),
    };
    for (char const* text : texts)
        EXPECT_THROW(decodeSaveValue(text), SaveValueDecodeError) << text;
}

TEST(SaveValueTest, ARepeatedRecordKeyInAHandEditedRowKeepsOneEntry)
{
    SaveValue const decoded = decodeSaveValue(R"({"rec":{"a":1,"b":2,"a":3}})");
    ASSERT_NE(decoded.getIf<SaveRecord>(), nullptr);
    EXPECT_EQ(decoded.getIf<SaveRecord>()->size(), 2u);
    // Which of the two values for "a" is kept is left open; what counts is that the result is
    // stable when saved again.
    EXPECT_EQ(decodeSaveValue(encodeSaveValue(decoded)), decoded);
}

TEST(SaveValueTest, PlainJsonIsForPeople)
{
    SaveRecord record {{"when", DateTime(1772150400000, 540)}, {"n", 1500}, {"x", 0.5},
        {"inf", std::numeric_limits<double>::infinity()}, {"list", SaveList {"a", true}}};
    // This output cannot be decoded back: the date becomes ordinary text and infinity becomes
    // null, as JSON has no number for it.
    EXPECT_EQ(toPlainJson(record).dump(),
        R"({"when":"2026-02-27T09:00:00.000+09:00","n":1500,"x":0.5,"inf":null,"list":["a",true]})");
}

TEST(SaveValueTest, IntegersAndLiteralsPickTheRightKind)
{
    EXPECT_EQ(SaveValue(7).type(), SaveType::Number);
    EXPECT_EQ(SaveValue(std::size_t {7}).type(), SaveType::Number);
    // A char pointer converts to bool by a built-in conversion, which C++ prefers to building a
    // std::string, so a literal could end up as true without an overload of its own.
    EXPECT_EQ(SaveValue("0").type(), SaveType::Text);
    EXPECT_EQ(SaveValue(false).type(), SaveType::Bool);
}

} // namespace
} // namespace vexlo
