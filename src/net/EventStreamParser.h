#pragma once
// Incremental parser of the text/event-stream format (the database's streaming answers): feed
// it the body in whatever chunks the network delivers and it hands back each complete event.
// Pure: no I/O, no clock, so the same bytes give the same events however they were split.
//
// What it keeps of the format: "event:" names the event, each "data:" line adds a line of data
// (joined with "\n"), a blank line dispatches, lines starting with ':' are comments, other fields
// (id:, retry:, unknown ones) are ignored, one space after the colon is dropped, lines end with
// LF, CRLF or a lone CR, and a leading byte-order mark is skipped. An event without any data
// line is not dispatched; an event without a name is a "message".
//
// Not for: reconnecting or the last event id; the database client reconnects on its own terms.
//
// Traps:
// - a CR at the end of a chunk may be the first half of a CRLF: the parser remembers it, so
//   a CRLF split between chunks counts as one line end.
// - the buffer is bounded: a line, or the data of one event, longer than the limit breaks the
//   stream for good (failed() stays true and later chunks are ignored); the caller should end
//   the stream then.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo::net {

struct EventStreamEvent {
    std::string name;
    std::string data;

    bool operator==(EventStreamEvent const&) const = default;
};

class EventStreamParser {
public:
    static constexpr std::size_t DEFAULT_MAX_BYTES = 16u * 1024 * 1024;

    explicit EventStreamParser(std::size_t maxBytes = DEFAULT_MAX_BYTES);

    // Appends the events that this chunk completes; false once the stream has failed.
    bool feed(std::string_view chunk, std::vector<EventStreamEvent>& events);
    std::vector<EventStreamEvent> feed(std::string_view chunk);

    bool failed() const { return !_error.empty(); }
    // Why the stream failed; "" while it has not.
    std::string const& error() const { return _error; }

private:
    void processLine(std::string_view line, std::vector<EventStreamEvent>& events);
    void dispatch(std::vector<EventStreamEvent>& events);
    void fail(std::string error);

    std::size_t _maxBytes;
    std::string _line; // the unfinished line carried over from earlier chunks
    std::string _name;
    std::string _data;
    bool _hasData = false;
    bool _afterCr = false; // the last byte seen was a CR, so an LF next is part of that line end
    bool _firstLine = true;
    std::string _error;
};

} // namespace vexlo::net
