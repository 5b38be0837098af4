/*
 * Reads the final rankings of finished seasons and keeps what they say about the player.
 * getPastRanking answers from _pastLists or sends one query per mode, season and ordering, parks
 * callers in _pendingReads until it answers, and writes the player's rank into the save. The crown
 * check is a chain: getRemoteRankingFixedDate fetches the stamps, collectCrownStatusCheckPaths
 * turns changed ones into lookup paths, executeCrownStatusCheck sends the lookups, and the last
 * answer runs updateNumCrowns. These steps share maps that one fills for the next, so they have to
 * run in that order.
 */
#include "ranking/PastSeasons.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "net/Backend.h"
#include "online/SignIn.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileIcons.h"

#include <charconv>
#include <cmath>

namespace vexlo {

namespace {

using nlohmann::json;

// The season of a "season" + N key from the database; none for any other key.
std::optional<int> seasonOfKey(std::string_view key)
{
    constexpr std::string_view PREFIX = "season";
    // At most seven digits may follow the prefix, so the parsed number cannot overflow an int.
    // "season14" gives 14, while "season", "season014", "season-3" and "season14b" give none.
    if (!key.starts_with(PREFIX) || key.size() == PREFIX.size() || key.size() > PREFIX.size() + 7)
        return std::nullopt;
    int season = 0;
    auto const [end, error] = std::from_chars(key.data() + PREFIX.size(), key.data() + key.size(), season);
    if (error != std::errc() || end != key.data() + key.size() || season < 1 || key[PREFIX.size()] == '0')
        return std::nullopt;
    return season;
}

// A linked id that can stand as one segment of a database path.
bool usableUid(std::string const& uid)
{
    // The id becomes the last segment of a lookup path, where a slash would reach a different node
    // and an empty id would name no entry.
    if (uid.empty() || uid.size() > RankingEntry::MAX_ID_BYTES)
        return false;
    for (unsigned char c : uid)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '.' || c == '#' || c == '$' || c == '[' || c == ']')
            return false;
    return true;
}

std::string rankKey(RuleMode mode, RankingOrder order)
{
    return std::string(orderField(order)) + std::string(ruleModeSuffix(mode));
}

} // namespace

std::string PastSeasons::fixedRankingPath(RuleMode mode, int season)
{
    std::string const prefix = mode == RuleMode::Normal ? std::string() : std::string(ruleModeName(mode)) + "/";
    return prefix + "fixedRanking/" + seasonKey(season);
}

bool PastSeasons::canRead() const
{
    return _app.backend->database() && _app.backend->auth().signedIn();
}

int PastSeasons::getPastSeasonRank(RuleMode mode, int season) const
{
    return _app.profileIcons.getPastSeasonRank(mode, season);
}

int PastSeasons::getNumCrowns(RuleMode mode) const
{
    return _app.profileIcons.getNumCrowns(mode);
}

// Missing or non-finite saved values fall back to DEFAULT_RATING for a rating and to 0 for wins.
// The season is not compared with the current one, and Ranking relies on this to read the running
// season's scores.
double PastSeasons::ownPastScore(RuleMode mode, int season, RankingOrder order) const
{
    PlayerData const& data = _app.data;
    std::string const key = seasonKey(season);
    if (order == RankingOrder::Rating) {
        NumberRecord const& ratings = mode == RuleMode::Item ? data._rating_item
            : mode == RuleMode::Four                         ? data._rating_four
                                                             : data._rating;
        double const* rating = ratings.find(key);
        return rating && std::isfinite(*rating) ? *rating : PlayerData::DEFAULT_RATING;
    }
    TripleRecord const& records = mode == RuleMode::Item ? data._record_item
        : mode == RuleMode::Four                         ? data._record_four
                                                         : data._record;
    Triple const* record = records.find(key);
    return record && !record->empty() && std::isfinite(record->front()) ? record->front() : 0;
}

RankingBoard const* PastSeasons::cachedPastRanking(RuleMode mode, int season, RankingOrder order) const
{
    // The pointer goes to a std::map element, which later insertions do not move, so it stays
    // usable while other seasons are being cached.
    auto const found = _pastLists.find({mode, season, order});
    return found == _pastLists.end() ? nullptr : &found->second;
}

std::string PastSeasons::myPastRankText(RuleMode mode, int season, RankingOrder order) const
{
    RankingBoard const* list = cachedPastRanking(mode, season, order);
    return list ? rankText(list->myRank, _app.localizer.japanese()) : "";
}

void PastSeasons::getPastRanking(RuleMode mode, int season, RankingOrder order, ListCallback done)
{
    if (RankingBoard const* cached = cachedPastRanking(mode, season, order)) {
        done(*cached);
        return;
    }
    RankingBoard unreadable;
    unreadable.key = seasonKey(season);
    unreadable.order = order;
    unreadable.failed = true;
    // The running season is refused as well: with _currentSeason at 15, seasons 1 to 14 can be
    // read. The callback runs before this method returns, as it does for a cached list.
    if (season < 1 || season >= _app._currentSeason || !canRead()) {
        done(unreadable);
        return;
    }
    CacheKey const key {mode, season, order};
    // A second request while the first is in flight waits for the same answer.
    auto [pending, first] = _pendingReads.try_emplace(key);
    pending->second.push_back(std::move(done));
    if (!first)
        return;
    // Children come sorted ascending by the field, so limitToLast keeps the highest scores.
    _app.backend->database()
        ->ref(fixedRankingPath(mode, season))
        .orderByChild(std::string(orderField(order)))
        .limitToLast(RANKING_LIMIT)
        .once([this, span = _timers.span(), key, unreadable](
                  std::optional<net::DatabaseError> error, std::vector<net::DataSnapshot> children) {
            if (!span)
                return;
            // The waiting callbacks leave the map before the first of them runs. A callback that
            // asks for the same list again then finds it cached, or after a failure starts a new
            // read instead of joining the finished one.
            auto waiting = _pendingReads.extract(key);
            std::vector<ListCallback> const callbacks
                = waiting ? std::move(waiting.mapped()) : std::vector<ListCallback> {};
            if (error) {
                for (ListCallback const& callback : callbacks)
                    callback(unreadable);
                return;
            }
            OwnPlace own;
            if (_app.backend->auth().signedIn())
                own.uid = _app.backend->auth().uid();
            own.value = ownPastScore(key.mode, key.season, key.order);
            own.nickname = _app.data._nickname;
            // A season that has no fixed ranking shows no list at all, not the player alone at
            // the top: the remembered rank is then outside the top 200 and earns no crown.
            own.mayInsert = !children.empty();
            RankingBoard list = readRankingList(seasonKey(key.season), children, key.order, own);
            // The list is cached first, so the callbacks receive a reference to the stored element
            // and not to a local.
            auto const [cached, added] = _pastLists.try_emplace(key, std::move(list));
            rememberPastRank(key.mode, key.season, key.order, cached->second);
            for (ListCallback const& callback : callbacks)
                callback(cached->second);
        });
}

void PastSeasons::rememberPastRank(RuleMode mode, int season, RankingOrder order, RankingBoard const& list)
{
    PlayerData& data = _app.data;
    NumberRecord& ranks = data._pastSeasonRanks[seasonKey(season)];
    // Each mode and ordering has its own field in the season's record. A list without a rank for
    // the player writes OUTSIDE_RANK, even over a better rank remembered earlier.
    ranks.set(rankKey(mode, order), list.myRank ? *list.myRank : OUTSIDE_RANK);
    data.store(data._pastSeasonRanks);
    data.flush();
}

// ---- the crown check ----

void PastSeasons::getRemoteRankingFixedDate()
{
    if (!canRead())
        return;
    // With the old stamps gone, an earlier check that finishes before the new answer saves its
    // crowns but no stamps.
    _remoteRankingFixedDate.clear();
    _app.backend->database()
        ->ref("rankingFixedDate2")
        .once([this, span = _timers.span()](std::optional<net::DatabaseError> error, net::DataSnapshot stamps) {
            if (!span || error)
                return;
            // Two requests may be under way at once; clearing again keeps the seasons of one
            // answer from mixing with those of the other.
            _remoteRankingFixedDate.clear();
            for (RuleMode mode : RULE_MODES) {
                net::DataSnapshot const seasons = stamps.child(ruleModeName(mode));
                for (net::DataSnapshot const& season : seasons.children()) {
                    json const& stamp = season.value();
                    if (!seasonOfKey(season.key()) || !stamp.is_number() || !std::isfinite(stamp.get<double>()))
                        continue;
                    _remoteRankingFixedDate[ruleModeName(mode)].set(season.key(), stamp.get<double>());
                }
            }
            collectCrownStatusCheckPaths();
            executeCrownStatusCheck();
        });
}

void PastSeasons::collectCrownStatusCheckPaths()
{
    _crownStatusCheckPaths.clear();
    PlayerData const& data = _app.data;
    // A newly linked id may have a crown in a season that was already checked, so after a change
    // in the count equal stamps no longer excuse a season.
    bool const linksChanged = data._linkedUIDs.size() != _app.signIn._beforeLinkedUIDsLength;
    for (auto const& [modeKey, seasons] : _remoteRankingFixedDate) {
        std::optional<RuleMode> mode;
        for (RuleMode candidate : RULE_MODES)
            if (ruleModeName(candidate) == modeKey)
                mode = candidate;
        if (!mode)
            continue;
        NumberRecord const* checked = data._rankingFixedDate.find(modeKey);
        for (auto const& [season, stamp] : seasons) {
            std::optional<int> const number = seasonOfKey(season);
            if (!number)
                continue;
            // No stored stamp means that no check of the season has been completed. With 7 stored,
            // a remote 7 is skipped and a remote 8 or 6 is looked up.
            double const* done = checked ? checked->find(season) : nullptr;
            if (!linksChanged && done && *done == stamp)
                continue;
            for (std::string const& uid : data._linkedUIDs) {
                if (!usableUid(uid))
                    continue;
                // The path is the map key, so an id listed twice costs one lookup. Three ids and
                // two changed seasons of one mode give six paths.
                _crownStatusCheckPaths[fixedRankingPath(*mode, *number) + "/" + uid] = {*mode, season, false};
            }
        }
    }
}

void PastSeasons::executeCrownStatusCheck()
{
    if (!canRead())
        return;
    // Raising the generation silences lookups still under way from the previous check, which would
    // otherwise put crowns into the fresh _tempNumCrowns.
    ++_checkGeneration;
    _tempNumCrowns = PlayerFields::perModeRecords();
    // Every path is "checking" before the first read goes out, so only the last answer updates.
    for (auto& [path, check] : _crownStatusCheckPaths)
        check.finished = false;
    for (auto const& [path, check] : _crownStatusCheckPaths) {
        _app.backend->database()->ref(path).once(
            [this, span = _timers.span(), generation = _checkGeneration, path = path](
                std::optional<net::DatabaseError> error, net::DataSnapshot entry) {
                // A refused or failed lookup leaves its path checking: the stamps then stay as
                // they were, and the next sign-in looks again.
                if (!span || generation != _checkGeneration || error)
                    return;
                auto const found = _crownStatusCheckPaths.find(path);
                if (found == _crownStatusCheckPaths.end() || found->second.finished)
                    return;
                found->second.finished = true;
                // An entry under the linked id means that this id is in the fixed ranking. Two ids
                // found in the same season set the same field to 1, so the season counts one
                // crown.
                if (entry.exists())
                    _tempNumCrowns[ruleModeName(found->second.ruleMode)].set(found->second.season, 1);
                if (testFinishedCheckFixedRanking())
                    updateNumCrowns();
            });
    }
}

// True for an empty map as well, but executeCrownStatusCheck asks only after a lookup has
// answered: with no paths, updateNumCrowns does not run.
bool PastSeasons::testFinishedCheckFixedRanking() const
{
    for (auto const& [path, check] : _crownStatusCheckPaths)
        if (!check.finished)
            return false;
    return true;
}

void PastSeasons::updateNumCrowns()
{
    PlayerData& data = _app.data;
    // Crowns are merged into the saved ones season by season, so a lookup that finds nothing
    // leaves an earlier crown in place.
    for (auto const& [mode, seasons] : _tempNumCrowns)
        for (auto const& [season, crown] : seasons)
            if (crown > 0)
                data._numCrowns[mode].set(season, 1);
    data.store(data._numCrowns);
    // The whole copy of the stamps is kept, including seasons skipped as unchanged, and the next
    // check compares against it.
    for (auto const& [mode, seasons] : _remoteRankingFixedDate)
        for (auto const& [season, stamp] : seasons)
            data._rankingFixedDate[mode].set(season, stamp);
    data.store(data._rankingFixedDate);
    data.flush();
    _app.home.showCrown();
}

} // namespace vexlo
