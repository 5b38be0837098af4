/*
 * Splits a request target at the first '?' into path and decoded query, and separately turns a
 * ".json" path into the list of its decoded keys.
 */
#include "http/RequestTarget.h"

#include "auth/FormData.h"

namespace vexlo::server {

RequestTarget RequestTarget::parse(std::string_view target)
{
    RequestTarget out;
    size_t question = target.find('?');
    out.path = std::string(target.substr(0, question));
    if (question == std::string_view::npos)
        return out;
    auto parameters = parseFormData(target.substr(question + 1));
    if (!parameters) {
        out.valid = false;
        return out;
    }
    for (auto& [name, value] : *parameters) {
        // The first value met stays: "x=1&x=2" keeps 1 and lists x as repeated.
        if (!out.query.emplace(name, value).second)
            out.repeated.push_back(name);
    }
    return out;
}

std::optional<std::vector<std::string>> databaseKeys(std::string_view path)
{
    constexpr std::string_view SUFFIX = ".json";
    if (path.size() < SUFFIX.size() || path.substr(path.size() - SUFFIX.size()) != SUFFIX || path.empty()
        || path.front() != '/')
        return std::nullopt;
    path.remove_suffix(SUFFIX.size());
    std::vector<std::string> keys;
    // Empty segments are skipped, so the leading slash adds no key and "/.json" gives an empty
    // list, the root.
    while (!path.empty()) {
        size_t slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (segment.empty())
            continue;
        auto decoded = percentDecode(segment, false);
        // "a%2Fb" would decode to one key holding a slash and is refused.
        if (!decoded || decoded->find('/') != std::string::npos)
            return std::nullopt;
        keys.push_back(std::move(*decoded));
    }
    return keys;
}

} // namespace vexlo::server
