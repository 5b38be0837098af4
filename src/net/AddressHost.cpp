/*
 * Picks the host out of an address by plain text search, and from it tells whether a request would
 * leave this machine unencrypted.
 */
#include "net/AddressHost.h"

namespace vexlo::net {

std::string hostOf(std::string_view url)
{
    auto const scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return "";
    std::string_view const authority = url.substr(scheme + 3, url.find_first_of("/?#", scheme + 3) - (scheme + 3));
    if (authority.starts_with("[")) {
        auto const close = authority.find(']');
        return close == std::string_view::npos ? "" : std::string(authority.substr(0, close + 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

bool isLoopbackHost(std::string_view host)
{
    return host == "localhost" || host.starts_with("127.") || host == "[::1]";
}

bool travelsInTheClear(std::string_view url)
{
    // A host that cannot be read comes back as "", which is not loopback, so plain http then
    // counts as in the clear.
    return url.starts_with("http://") && !isLoopbackHost(hostOf(url));
}

} // namespace vexlo::net
