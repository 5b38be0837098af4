#pragma once
// Past seasons: their fixed final rankings, the player's remembered rank in them
// (`_pastSeasonRanks`) and the crowns (`_numCrowns`) found by the crown check after each sign-in.
//
// Fixed rankings sit at "fixedRanking/season" + N (Normal Mode, without a mode prefix) and at
// "itemMode/..." and "fourMode/..." likewise; "rankingFixedDate2" holds, per mode and season, a
// stamp that changes every time the operator writes that fixed ranking. The app only compares
// stamps for equality, so a stamp going backwards counts as a change like any other.
//
// Reads are rationed:
// - a past list is read at most once per mode, season and ordering in a run (an empty or
//   missing list is remembered too);
// - the crown check reads a fixed ranking only for a season whose stamp differs from the one of
//   the last completed check, or for every stamped season when the number of the player's linked
//   ids changed at this sign-in; it then looks up every linked id. The stamps of the check are
//   kept only once every lookup has answered, so a check cut short is repeated next time.
// Crowns are added, never removed; remembered ranks are overwritten by newer readings.
//
// Not for: drawing a past list (RankingScreen draws what this hands back).

#include "app/GameArea.h"
#include "app/PlayerData.h"
#include "ranking/RankingEntry.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

class PastSeasons : public GameArea {
public:
    using ListCallback = std::function<void(RankingBoard const& list)>;

    struct CrownCheck {
        RuleMode ruleMode = RuleMode::Normal;
        std::string season;
        bool finished = false;
    };

    using GameArea::GameArea;

    // "fixedRanking/season14", "itemMode/fixedRanking/season14", ...
    static std::string fixedRankingPath(RuleMode mode, int season);

    // The player's rank in a past season (the better of wins and rating); 201 when outside the
    // top 200, not recorded, or for season 0 or a season not yet over.
    int getPastSeasonRank(RuleMode mode, int season) const;
    // Past seasons with a remembered rank below 201 or a crown from the check, in the mode.
    int getNumCrowns(RuleMode mode) const;

    // Season N's fixed list of the mode by the ordering: handed to done at once from the cache,
    // otherwise read (then cached) and handed over when the answer comes. Remembers the player's
    // rank in `_pastSeasonRanks` after a read. A read that fails or cannot be made (nobody signed
    // in, a season that is not over or does not exist) hands over an empty, failed list and
    // caches nothing. Requests made while the same list is being read share that read.
    void getPastRanking(RuleMode mode, int season, RankingOrder order, ListCallback done);
    // The cached list, or null when it was not read in this run.
    RankingBoard const* cachedPastRanking(RuleMode mode, int season, RankingOrder order) const;
    // The own-rank text of a cached list in the player's language ("" when not cached).
    std::string myPastRankText(RuleMode mode, int season, RankingOrder order) const;
    // The player's own score in a past list: that season's wins or rating in the mode.
    double ownPastScore(RuleMode mode, int season, RankingOrder order) const;

    // ---- the crown check ----
    // Starts it: reads "rankingFixedDate2"; nothing without a signed-in user and a backend. Then
    // updateNumCrowns (which saves the crowns and stamps and redraws the home's crown) once every
    // lookup has answered.
    void getRemoteRankingFixedDate();
    void collectCrownStatusCheckPaths();
    void executeCrownStatusCheck();
    bool testFinishedCheckFixedRanking() const;
    void updateNumCrowns();

    // The last copy read of "rankingFixedDate2": mode key → "season" + N → stamp.
    NestedNumberRecord _remoteRankingFixedDate;
    // Database path → what that lookup checks and whether it answered.
    std::map<std::string, CrownCheck> _crownStatusCheckPaths;
    NestedNumberRecord _tempNumCrowns;

private:
    struct CacheKey {
        RuleMode mode;
        int season;
        RankingOrder order;
        friend auto operator<=>(CacheKey const&, CacheKey const&) = default;
    };
    void rememberPastRank(RuleMode mode, int season, RankingOrder order, RankingBoard const& list);
    bool canRead() const;

    std::map<CacheKey, RankingBoard> _pastLists;
    std::map<CacheKey, std::vector<ListCallback>> _pendingReads;
    // Bumped by every check, so that answers of an earlier one change nothing.
    unsigned _checkGeneration = 0;
};

} // namespace vexlo
