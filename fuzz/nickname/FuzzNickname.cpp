// Feeds arbitrary bytes to the nickname filter as another player's name and a remote word list
// (the bytes up to the first newline are the words, split at every ","; the rest is the name).
// The cleaned name must be valid UTF-8, no longer than the name as shown, free of everything
// the filter drops, and a second cleaning of what is left must drop nothing more.

#include "app/NicknameFilter.h"
#include "runtime/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    std::size_t const newline = input.find('\n');
    std::string_view const list = newline == std::string_view::npos ? std::string_view() : input.substr(0, newline);
    std::string_view const name = newline == std::string_view::npos ? input : input.substr(newline + 1);

    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        std::size_t const comma = list.find(',', start);
        std::size_t const end = comma == std::string_view::npos ? list.size() : comma;
        words.emplace_back(list.substr(start, end - start));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }

    std::string const cleaned = vexlo::sanitizeText(name, words);
    if (!vexlo::utf8::isValid(cleaned))
        std::abort();
    if (vexlo::nicknameLength(cleaned) > vexlo::nicknameLength(vexlo::utf8::sanitize(name)))
        std::abort();
    if (vexlo::removeUnwantedCharacters(cleaned) != cleaned)
        std::abort();
    return 0;
}
