#include "admin/OperatorSettings.h"

#include <fstream>
#include <sstream>

namespace vexlo::admin {

namespace {

std::string environmentValue(net::Environment const& env, std::string const& name)
{
    auto const found = env.find(name);
    return found == env.end() ? std::string() : found->second;
}

std::string trimmed(std::string text)
{
    auto const isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return text.substr(start);
}

} // namespace

std::filesystem::path defaultServerDataDir(net::Environment const& env)
{
    if (auto const xdg = environmentValue(env, "XDG_DATA_HOME"); !xdg.empty())
        return std::filesystem::path(xdg) / "vexlo-server";
    if (auto const home = environmentValue(env, "HOME"); !home.empty())
        return std::filesystem::path(home) / ".local/share/vexlo-server";
    return std::filesystem::current_path() / ".vexlo-server";
}

OperatorSecret readSecretFile(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {"", "cannot read the operator secret file " + path.string(), ""};
    std::ostringstream text;
    text << in.rdbuf();
    std::string secret = trimmed(text.str());
    if (secret.empty())
        return {"", "the operator secret file " + path.string() + " is empty", ""};
    std::string warning;
    std::error_code error;
    auto const permissions = std::filesystem::status(path, error).permissions();
    using std::filesystem::perms;
    if (!error && (permissions & (perms::group_all | perms::others_all)) != perms::none)
        warning = "the operator secret file " + path.string() + " is readable by others (chmod 600 it)";
    return {std::move(secret), "", warning};
}

OperatorSecret loadOperatorSecret(std::optional<std::filesystem::path> const& secretFile, net::Environment const& env,
    std::optional<std::filesystem::path> const& serverDataDir, bool localBackend)
{
    if (secretFile)
        return readSecretFile(*secretFile);
    if (auto const file = environmentValue(env, "VEXLO_ADMIN_SECRET_FILE"); !file.empty())
        return readSecretFile(file);
    if (auto secret = trimmed(environmentValue(env, "VEXLO_ADMIN_SECRET")); !secret.empty())
        return {std::move(secret), "", ""};
    if (serverDataDir)
        return readSecretFile(*serverDataDir / "admin-secret");
    if (localBackend)
        return readSecretFile(defaultServerDataDir(env) / "admin-secret");
    return {"",
        "no operator credential: give --secret-file FILE, or set VEXLO_ADMIN_SECRET_FILE or VEXLO_ADMIN_SECRET "
        "(for a hosted database, its database secret)",
        ""};
}

} // namespace vexlo::admin
