/*
 * Turns a match kind into its lowercase text; a value outside the enum yields "single".
 */
#include "match/GameMode.h"

namespace vexlo {

std::string_view gameModeName(GameMode mode)
{
    switch (mode) {
    case GameMode::Single:
        return "single";
    case GameMode::Random:
        return "random";
    case GameMode::Friend:
        return "friend";
    }
    return "single";
}

} // namespace vexlo
