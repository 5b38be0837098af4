#pragma once
// Where vexlo-admin finds the backend, the operator's credential and the notice file. Nothing
// here has a built-in credential: the secret comes from a file or the environment only (never
// from a flag, which other users of the machine could see in the process list), and no error
// text ever holds it.
//
// The credential, first found wins:
//   --secret-file FILE, VEXLO_ADMIN_SECRET_FILE (a file holding the secret), VEXLO_ADMIN_SECRET
//   (the secret itself), then the admin-secret file of the local server's data folder
//   (--server-data-dir, else vexlo-server's default folder) when the backend is the local one
//   or --server-data-dir is given.
// The notice file: --notice-file FILE, else config.json in that same server data folder.
//
// Not for: talking to anything (OperatorDatabase), the meaning of a command's operands.

#include "auth/SecretFile.h"
#include "net/BackendSettings.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vexlo::admin {

// The secret, or an error; a warning e.g. for a secret file that others may read.
using OperatorSecret = server::SecretRead;

// vexlo-server's data folder when it is given none: $XDG_DATA_HOME/vexlo-server, else
// ~/.local/share/vexlo-server.
std::filesystem::path defaultServerDataDir(net::Environment const& env);

// serverDataDir: --server-data-dir; localBackend: the backend is the local vexlo-server.
OperatorSecret loadOperatorSecret(std::optional<std::filesystem::path> const& secretFile, net::Environment const& env,
    std::optional<std::filesystem::path> const& serverDataDir, bool localBackend);

// The secret in a file: its content without surrounding white space; error when the file
// cannot be read or holds nothing.
OperatorSecret readSecretFile(std::filesystem::path const& path);

} // namespace vexlo::admin
