#pragma once
// The desktop's stand-in for the phone's share sheet after a match: the picture of the match
// screen and the share text are written into the `shares` folder of the data folder, and the
// player is told where. A share never fails loudly: a folder that cannot be written is
// reported in the same dialog.

#include "app/GameArea.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vexlo {

class ResultShare : public GameArea {
public:
    static constexpr char const* STORE_URL = "https://vexlo.example/app";

    using GameArea::GameArea;

    // The text that goes with the picture, in the player's language.
    std::string shareText() const;
    // Writes `result-<n>.png` and `result-<n>.txt`; returns the picture's path, none when the
    // folder could not be written.
    std::optional<std::filesystem::path> share();
    std::filesystem::path folder() const;
    // What the dialog after a share says: where the picture and the text went (the folder, then
    // the two file names), or which folder could not be written, in the player's language.
    std::string savedMessage(std::optional<std::filesystem::path> const& picture) const;

    // A folder as a player reads it: the home folder (when given) as "~", a break opportunity
    // (a zero-width space) after every "/" and none after a hyphen (a word joiner), so that a
    // long path wraps between folder names rather than inside one.
    static std::string displayFolder(std::filesystem::path const& folder, std::string const& home);

private:
    int _count = 0;
};

} // namespace vexlo
