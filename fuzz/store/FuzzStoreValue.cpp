// Feeds arbitrary bytes to the decoder of stored values (a save file's rows are outside
// input: another version, a disk error or a person may have written them). Whatever
// decodes must encode to a text that decodes to the same encoding again, and nothing may
// crash, hang or throw anything but SaveValueDecodeError.

#include "app/DateTime.h"
#include "app/SaveValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const text(reinterpret_cast<char const*>(data), size);

    if (auto const date = vexlo::DateTime::fromIsoText(text)) {
        if (vexlo::DateTime::fromIsoText(date->toIsoText()) != date)
            std::abort();
    }

    vexlo::SaveValue value;
    try {
        value = vexlo::decodeSaveValue(text);
    } catch (vexlo::SaveValueDecodeError const&) {
        return 0;
    }
    std::string const encoded = vexlo::encodeSaveValue(value);
    if (vexlo::encodeSaveValue(vexlo::decodeSaveValue(encoded)) != encoded)
        std::abort();
    (void)vexlo::toPlainJson(value).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return 0;
}
