/*
 * Checks that an EventStreamParser turns server-sent event text into named events, however the
 * bytes are cut into chunks. Each table case is parsed in one piece, at every possible two-way
 * split and byte by byte, and the results must agree. The separate tests at the end cover the size
 * limit, where a parser that has failed stays failed.
 */
#include "net/EventStreamParser.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using vexlo::net::EventStreamEvent;
using vexlo::net::EventStreamParser;

struct ParserCase {
    char const* name;
    std::string input;
    std::vector<EventStreamEvent> expected;
};

// GoogleTest finds this through the argument's type and prints the short case name in place of the
// struct's raw bytes.
void PrintTo(ParserCase const& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<EventStreamEvent> feedWhole(std::string const& input)
{
    EventStreamParser parser;
    return parser.feed(input);
}

// Every split into two chunks, and one byte at a time, must give the same events as one chunk.
std::vector<std::vector<EventStreamEvent>> feedSplit(std::string const& input)
{
    std::vector<std::vector<EventStreamEvent>> results;
    // The cut runs from 0 up to and including the size, so an empty first chunk and an empty last
    // chunk are covered too.
    for (std::size_t cut = 0; cut <= input.size(); ++cut) {
        EventStreamParser parser;
        std::vector<EventStreamEvent> events;
        // This form of feed appends to the list, so events from both chunks gather in one place.
        parser.feed(std::string_view(input).substr(0, cut), events);
        parser.feed(std::string_view(input).substr(cut), events);
        results.push_back(events);
    }
    EventStreamParser parser;
    std::vector<EventStreamEvent> events;
    // The view points at the loop variable, which changes with the next byte, so the parser has to
    // copy what it keeps between calls.
    for (char const c : input)
        parser.feed(std::string_view(&c, 1), events);
    results.push_back(events);
    return results;
}

class EventStreamParserCases : public ::testing::TestWithParam<ParserCase> { };

TEST_P(EventStreamParserCases, GivesTheEventsHoweverTheBytesAreSplit)
{
    ParserCase const& c = GetParam();
    EXPECT_EQ(feedWhole(c.input), c.expected);
    for (auto const& events : feedSplit(c.input))
        ASSERT_EQ(events, c.expected);
}

// An event without a name is called "message". A bare "data:" adds an empty line, which is why the
// joined case ends in a newline. Splits matter most for "\r\n": when the chunk ends after "\r",
// the "\n" that follows must not count as a second, blank line.
INSTANTIATE_TEST_SUITE_P(Format, EventStreamParserCases,
    ::testing::Values(ParserCase {"PutEvent", "event: put\ndata: {\"path\":\"/\",\"data\":1}\n\n",
                          {{"put", R"({"path":"/","data":1})"}}},
        ParserCase {"CrLfLineEnds", "event: patch\r\ndata: x\r\n\r\n", {{"patch", "x"}}},
        ParserCase {"LoneCrLineEnds", "event: patch\rdata: x\r\r", {{"patch", "x"}}},
        ParserCase {"MixedLineEnds", "event: a\r\ndata: 1\n\revent: b\rdata: 2\r\n\n", {{"a", "1"}, {"b", "2"}}},
        ParserCase {"SeveralDataLinesJoinWithNewline", "data: one\ndata: two\ndata:\n\n", {{"message", "one\ntwo\n"}}},
        ParserCase {"CommentsAreIgnored", ": keep-alive\n\n:x\nevent: put\n: between\ndata: 1\n\n", {{"put", "1"}}},
        ParserCase {"UnknownFieldsAreIgnored", "id: 7\nretry: 100\nfoo: bar\nevent: put\ndata: 1\n\n", {{"put", "1"}}},
        ParserCase {"OnlyOneSpaceAfterTheColonIsDropped", "data:  two spaces\ndata:none\n\n",
            {{"message", " two spaces\nnone"}}},
        ParserCase {"ColonsInTheValueStay", "data: a:b: c\n\n", {{"message", "a:b: c"}}},
        ParserCase {"FieldWithoutColonHasEmptyValue", "event: put\ndata\n\n", {{"put", ""}}},
        ParserCase {"EventWithoutDataIsNotDispatched", "event: keep-alive\n\nevent: put\ndata: 1\n\n", {{"put", "1"}}},
        ParserCase {"NameDoesNotCarryOver", "event: put\ndata: 1\n\ndata: 2\n\n", {{"put", "1"}, {"message", "2"}}},
        ParserCase {"UnfinishedEventWaits", "event: put\ndata: 1\n\nevent: patch\ndata: 2\n", {{"put", "1"}}},
        ParserCase {"ByteOrderMarkAtTheStartIsSkipped",
            "\xEF\xBB\xBF"
            "data: 1\n\n",
            {{"message", "1"}}},
        ParserCase {"EmptyStream", "", {}}, ParserCase {"BlankLinesAlone", "\n\r\n\r\n", {}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(EventStreamParserTest, ALineLongerThanTheLimitBreaksTheStreamForGood)
{
    EventStreamParser parser(16);
    std::vector<EventStreamEvent> events;
    // The first event is complete. The unfinished line after it is 10 bytes long, and the next 12
    // bring it to 22, past the limit of 16 although no line end has arrived.
    EXPECT_TRUE(parser.feed("data: 1\n\ndata: 0123", events));
    EXPECT_FALSE(parser.feed("456789abcdef", events));
    EXPECT_TRUE(parser.failed());
    EXPECT_NE(parser.error(), "");
    // Later chunks are ignored, even well-formed ones.
    EXPECT_FALSE(parser.feed("\n\ndata: 2\n\n", events));
    // The event completed before the failure is kept.
    EXPECT_EQ(events, (std::vector<EventStreamEvent> {{"message", "1"}}));
}

TEST(EventStreamParserTest, DataOfOneEventIsBoundedAcrossLines)
{
    EventStreamParser parser(16);
    std::vector<EventStreamEvent> events;
    // Each line is 11 bytes and passes on its own. The data grows to 5 + 1 + 5 + 1 + 5 = 17 bytes
    // with the third line; without the joining newlines it would be 15 and still fit.
    EXPECT_TRUE(parser.feed("data: 01234\ndata: 56789\n", events));
    EXPECT_FALSE(parser.feed("data: abcde\n", events));
    EXPECT_TRUE(events.empty());
}

TEST(EventStreamParserTest, ALineExactlyAtTheLimitIsFine)
{
    // "data: 12" is exactly 8 bytes, so the line end does not count towards the limit.
    EventStreamParser parser(8);
    EXPECT_EQ(parser.feed("data: 12\n\n"), (std::vector<EventStreamEvent> {{"message", "12"}}));
    EXPECT_FALSE(parser.failed());
}

} // namespace
