#pragma once
// Drawing a player anywhere: the avatar, its frame, the wallpaper and the crown count, each
// into a placeholder container, by item id. An id without a picture is drawn as "0"; "CPU"
// is the computer's portrait.

#include "app/GameArea.h"
#include "rules/RuleMode.h"
#include "runtime/Container.h"

#include <string>

namespace vexlo {

class ProfileIcons : public GameArea {
public:
    using GameArea::GameArea;

    void showProfileIcon(Container& slot, std::string const& charaId);
    void showAvatarFrame(Container& slot, std::string const& frameId);
    void showWallpaper(Container& slot, std::string const& wallpaperId);
    void showCrownIcon(Container& slot, int crowns);
    // Crowns won in the rule mode: one for each past season with a final rank in the top 200
    // or a crown remembered by the crown check.
    int getNumCrowns(RuleMode ruleMode) const;
    // The better of the two final ranks (rating, wins) of a past season in the rule mode; 201
    // for none, for season 0 and for the current season or later.
    int getPastSeasonRank(RuleMode ruleMode, int season) const;
};

} // namespace vexlo
