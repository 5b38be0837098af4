#include "Pictures.h"

namespace vexlo::pictures {

namespace {

// One symbol a line, so that a change to one picture is a change to one line.
std::string symbolFile(Symbols const& symbols)
{
    std::string text = "{\n \"symbols\": {\n";
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        text += "  " + Json(symbols[i].first).dump() + ": " + symbols[i].second.dump();
        text += i + 1 < symbols.size() ? ",\n" : "\n";
    }
    return text + " }\n}\n";
}

} // namespace

std::vector<std::pair<std::string, std::string>> pictureFiles()
{
    return {{"chara.json", symbolFile(makeAvatars())}, {"frames.json", symbolFile(makeFrames())},
        {"wallpapers.json", symbolFile(makeWallpapers())}, {"badges.json", symbolFile(makeBadges())},
        {"gacha.json", symbolFile(makeGachaPictures())}};
}

} // namespace vexlo::pictures
