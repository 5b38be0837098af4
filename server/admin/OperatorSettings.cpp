/*
 * Picks the operator's credential from an ordered list of sources and works out the local server's
 * default data folder, where the last of them lies. The first source that is given decides: if its
 * file cannot be read, that result is returned and no later source is tried.
 */
#include "admin/OperatorSettings.h"

namespace vexlo::admin {

namespace {

std::string environmentValue(net::Environment const& env, std::string const& name)
{
    auto const found = env.find(name);
    return found == env.end() ? std::string() : found->second;
}

} // namespace

std::filesystem::path defaultServerDataDir(net::Environment const& env)
{
    if (auto const xdg = environmentValue(env, "XDG_DATA_HOME"); !xdg.empty())
        return std::filesystem::path(xdg) / "vexlo-server";
    if (auto const home = environmentValue(env, "HOME"); !home.empty())
        return std::filesystem::path(home) / ".local/share/vexlo-server";
    // Last resort when neither variable has a value: the result then depends on the folder the
    // program is started in.
    return std::filesystem::current_path() / ".vexlo-server";
}

OperatorSecret readSecretFile(std::filesystem::path const& path)
{
    return server::readSecretFile(path, "operator secret file");
}

OperatorSecret loadOperatorSecret(std::optional<std::filesystem::path> const& secretFile, net::Environment const& env,
    std::optional<std::filesystem::path> const& serverDataDir, bool localBackend)
{
    if (secretFile)
        return readSecretFile(*secretFile);
    if (auto const file = environmentValue(env, "VEXLO_ADMIN_SECRET_FILE"); !file.empty())
        return readSecretFile(file);
    // A variable that is empty after trimming counts as not set, so the search goes on.
    if (auto secret = server::trimmedSecret(environmentValue(env, "VEXLO_ADMIN_SECRET")); !secret.empty())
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
