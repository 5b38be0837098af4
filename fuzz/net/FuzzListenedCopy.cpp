// A listened node's copy fed by whatever a stream carries: the bytes are parsed as an event
// stream, and each "put" or "patch" applied as the database client applies it. Nothing may
// crash or throw, the copy must always be in the database's form (no arrays, no nulls inside
// objects, no empty containers), and a put at the root must leave exactly its value.

#include "net/EventStreamParser.h"
#include "net/LocalCopy.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    using vexlo::net::LocalCopy;
    std::string_view const text(reinterpret_cast<char const*>(data), size);
    vexlo::net::EventStreamParser parser(1 << 16);
    LocalCopy copy;
    for (auto const& event : parser.feed(text)) {
        if (event.name != "put" && event.name != "patch")
            continue;
        auto message = nlohmann::json::parse(event.data, nullptr, false);
        if (!message.is_object() || !message.contains("path") || !message["path"].is_string())
            continue;
        auto const path = message["path"].get<std::string>();
        nlohmann::json const sent = message.contains("data") ? message["data"] : nlohmann::json();
        if (event.name == "put")
            copy.applyPut(path, sent);
        else
            copy.applyPatch(path, sent);
        if (LocalCopy::normalized(copy.value()) != copy.value())
            std::abort();
        if (event.name == "put" && (path == "/" || path.empty()) && copy.value() != LocalCopy::normalized(sent))
            std::abort();
    }
    return 0;
}
