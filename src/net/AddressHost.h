#pragma once
// What an address says about where a request goes: its host, and whether a credential in the
// request would cross the network readable (plain http to another machine).

#include <string>
#include <string_view>

namespace vexlo::net {

// The host of an absolute address ("" when it has none); "[::1]" keeps its brackets.
std::string hostOf(std::string_view url);
// localhost, 127.x.y.z or [::1].
bool isLoopbackHost(std::string_view host);
// Plain http to a host other than this machine.
bool travelsInTheClear(std::string_view url);

} // namespace vexlo::net
