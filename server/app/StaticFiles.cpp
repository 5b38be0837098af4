/*
 * Answers requests under /static/ for two fixed names, and turns every other name there into a
 * 404. The notice is opened afresh on each request, while the probe never touches the disk.
 */
#include "app/StaticFiles.h"

#include <fstream>
#include <sstream>

namespace vexlo::server {

namespace {
// The text goes between the quotes unescaped, so it must hold no quote or backslash.
HttpResponse jsonError(int status, const char* text)
{
    return HttpResponse::json(status, std::string("{\"error\":\"") + text + "\"}");
}
} // namespace

StaticFiles::StaticFiles(std::filesystem::path dataDir)
    : _notice(std::move(dataDir) / "config.json")
{
}

void StaticFiles::ensureNoticeFile() const
{
    std::error_code ec;
    if (std::filesystem::exists(_notice, ec))
        return;
    std::ofstream out(_notice);
    out << "{}\n";
}

std::optional<HttpResponse> StaticFiles::handle(std::string_view method, std::string_view path) const
{
    // substr clips, so a shorter path just compares unequal: "/static" without the last slash
    // gives nullopt.
    if (path.substr(0, PREFIX.size()) != PREFIX)
        return std::nullopt;
    std::string_view name = path.substr(PREFIX.size());
    if (name != "config.json" && name != "probe")
        return jsonError(404, "Not found");
    // Checked after the name, so a POST to an unknown name gets 404, not 405.
    if (method != "GET" && method != "HEAD")
        return jsonError(405, "Method not allowed");
    HttpResponse response;
    response.headers.emplace_back("Cache-Control", "no-cache");
    if (name == "probe") {
        response.contentType = "text/plain; charset=utf-8";
        response.body = "ok\n";
        return response;
    }
    std::ifstream in(_notice, std::ios::binary);
    if (!in)
        return jsonError(404, "Not found");
    std::ostringstream text;
    text << in.rdbuf();
    response.body = text.str();
    return response;
}

} // namespace vexlo::server
