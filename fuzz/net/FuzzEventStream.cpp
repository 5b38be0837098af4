// Feeds arbitrary bytes to the event-stream parser (a stream's body is outside input: any
// server, proxy or broken connection may have written it). The first byte picks where the rest
// is cut in two; one chunk, two chunks and one byte at a time must give the same events and
// the same failure, and nothing may crash or hang. A small limit lets the fuzzer reach the
// "too long" path.

#include "net/EventStreamParser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t LIMIT = 64;

struct Outcome {
    std::vector<vexlo::net::EventStreamEvent> events;
    bool failed = false;

    bool operator==(Outcome const&) const = default;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string_view const text(reinterpret_cast<char const*>(data) + 1, size - 1);
    std::size_t const cut = text.empty() ? 0 : data[0] % (text.size() + 1);

    Outcome whole;
    {
        vexlo::net::EventStreamParser parser(LIMIT);
        parser.feed(text, whole.events);
        whole.failed = parser.failed();
    }
    Outcome split;
    {
        vexlo::net::EventStreamParser parser(LIMIT);
        parser.feed(text.substr(0, cut), split.events);
        parser.feed(text.substr(cut), split.events);
        split.failed = parser.failed();
    }
    Outcome bytes;
    {
        vexlo::net::EventStreamParser parser(LIMIT);
        for (char const c : text)
            parser.feed(std::string_view(&c, 1), bytes.events);
        bytes.failed = parser.failed();
    }
    if (!(whole == split) || !(whole == bytes))
        std::abort();
    for (auto const& event : whole.events) {
        if (event.name.empty() || event.data.size() > LIMIT)
            std::abort();
    }
    return 0;
}
