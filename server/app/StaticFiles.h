#pragma once

#include "http/HttpMessage.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vexlo::server {

// The two static addresses of the server: the notice file /static/config.json, read from the
// data folder on every request so that the operator's edits show at once, and the connectivity
// probe /static/probe. Both answer GET and HEAD. Only these two names exist: no request can
// name any other file, so no path from outside ever reaches the file system.
class StaticFiles {
public:
    explicit StaticFiles(std::filesystem::path dataDir);

    // Creates an empty notice ({}) when the data folder has none.
    void ensureNoticeFile() const;
    // nullopt when `path` is not under /static/.
    std::optional<HttpResponse> handle(std::string_view method, std::string_view path) const;

    static constexpr std::string_view PREFIX = "/static/";

private:
    std::filesystem::path _notice;
};

} // namespace vexlo::server
