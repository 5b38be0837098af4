/*
 * Cuts a byte stream into lines and gathers them into named events, wherever the chunk borders
 * fall. feed keeps an unfinished line in _line for the next call, processLine sorts fields into
 * _name and _data, and an empty line makes dispatch emit them. Input beyond the size limit goes to
 * fail, and feed stops once failed() holds.
 */
#include "net/EventStreamParser.h"

#include <algorithm>
#include <utility>

namespace vexlo::net {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

EventStreamParser::EventStreamParser(std::size_t maxBytes)
    : _maxBytes(maxBytes)
{
}

// Events completed before a failure in the same chunk are still returned.
std::vector<EventStreamEvent> EventStreamParser::feed(std::string_view chunk)
{
    std::vector<EventStreamEvent> events;
    feed(chunk, events);
    return events;
}

bool EventStreamParser::feed(std::string_view chunk, std::vector<EventStreamEvent>& events)
{
    std::size_t pos = 0;
    while (!failed() && pos < chunk.size()) {
        // "\r\n" is one line end, even when split between chunks. If the "\n" were not skipped, it
        // would count as an empty line and dispatch the event too early.
        if (_afterCr) {
            _afterCr = false;
            if (chunk[pos] == '\n') {
                ++pos;
                continue;
            }
        }
        auto const end = std::find_if(chunk.begin() + static_cast<std::ptrdiff_t>(pos), chunk.end(), isLineEnd);
        auto const endPos = static_cast<std::size_t>(end - chunk.begin());
        std::string_view const piece = chunk.substr(pos, endPos - pos);
        // Checked before appending, so an endless line cannot grow the buffer past the limit.
        if (_line.size() + piece.size() > _maxBytes) {
            fail("line longer than " + std::to_string(_maxBytes) + " bytes");
            break;
        }
        if (end == chunk.end()) {
            _line.append(piece);
            break;
        }
        _afterCr = *end == '\r';
        pos = endPos + 1;
        if (_line.empty()) {
            // The usual case: the whole line is in this chunk, no copy needed.
            processLine(piece, events);
        } else {
            _line.append(piece);
            // processLine gets a view, and fail clears _line, so the text must live in a string of
            // its own.
            std::string line = std::move(_line);
            _line.clear();
            processLine(line, events);
        }
    }
    return !failed();
}

void EventStreamParser::processLine(std::string_view line, std::vector<EventStreamEvent>& events)
{
    // The line is complete here, so the mark is found even if its bytes came in separate chunks.
    if (_firstLine) {
        _firstLine = false;
        if (line.starts_with(BYTE_ORDER_MARK))
            line.remove_prefix(BYTE_ORDER_MARK.size());
    }
    if (line.empty()) {
        dispatch(events);
        return;
    }
    if (line.front() == ':')
        return;
    std::string_view field = line;
    std::string_view value;
    if (auto const colon = line.find(':'); colon != std::string_view::npos) {
        field = line.substr(0, colon);
        value = line.substr(colon + 1);
        // Only one space goes: "data:  x" keeps " x".
        if (value.starts_with(' '))
            value.remove_prefix(1);
    }
    if (field == "event") {
        _name.assign(value);
    } else if (field == "data") {
        // The extra byte stands for the joining newline but is counted for the first line too:
        // with a limit of 10, 9 bytes pass and 10 fail.
        if (_data.size() + value.size() + 1 > _maxBytes) {
            fail("event data longer than " + std::to_string(_maxBytes) + " bytes");
            return;
        }
        // Tests the flag, not the text, so an empty first data line still counts: "data:" and
        // "data: b" give "\nb".
        if (_hasData)
            _data.push_back('\n');
        _data.append(value);
        _hasData = true;
    }
    // id, retry and unknown fields carry nothing this game uses.
}

void EventStreamParser::dispatch(std::vector<EventStreamEvent>& events)
{
    // An event without data is dropped, and its name is cleared so that it cannot stick to the
    // next one.
    if (_hasData)
        events.push_back(EventStreamEvent {_name.empty() ? "message" : std::move(_name), std::move(_data)});
    _name.clear();
    _data.clear();
    _hasData = false;
}

void EventStreamParser::fail(std::string error)
{
    _error = std::move(error);
    _line.clear();
    _data.clear();
    _name.clear();
    _hasData = false;
}

} // namespace vexlo::net
