/*
 * Fixes a season's final ranking: for each rule mode it reads the season board, keeps the best
 * players by wins and by rating, and stores them with a stamp. The mode and season alone determine
 * the paths read and written. runSeasonFix first collects the results of all modes in one object
 * and sends it only at the end, so a failed read or a dry run leaves the database as it was.
 */
#include "admin/SeasonFixing.h"

#include "admin/Commands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace vexlo::admin {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 3> RULE_MODES = {"normalMode", "itemMode", "fourMode"};
constexpr std::int64_t MAX_SEASON = 1000000;

// Gives no value for a missing, non-numeric, negative or non-finite field, so keepTop neither
// ranks nor keeps that entry by this field. A NaN would also break the ordering that std::sort
// relies on.
std::optional<double> rankValue(json const& entry, char const* field)
{
    if (!entry.is_object())
        return std::nullopt;
    auto const found = entry.find(field);
    if (found == entry.end() || !found->is_number())
        return std::nullopt;
    double const value = found->get<double>();
    if (!std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// Finds the value at the last place, then keeps everyone who reaches it, so ties can exceed
// places: values 9, 7, 7, 7, 2 with 2 places give a lowest of 7 and keep four. With fewer ranked
// than places, all ranked are kept. places must not be 0, or the index would wrap around;
// selectFixedRanking returns before that.
RankingCut keepTop(json const& board, char const* field, std::size_t places, json& entries)
{
    RankingCut cut;
    std::vector<double> values;
    for (auto const& entry : board)
        if (auto value = rankValue(entry, field))
            values.push_back(*value);
    cut.ranked = values.size();
    if (values.empty())
        return cut;
    std::sort(values.begin(), values.end(), std::greater<>());
    double const lowest = values[std::min(places, values.size()) - 1];
    cut.lowestKept = lowest;
    for (auto const& [uid, entry] : board.items()) {
        auto const value = rankValue(entry, field);
        if (!value || *value < lowest)
            continue;
        ++cut.kept;
        entries[uid] = entry;
    }
    return cut;
}

// normalMode has no prefix here: season 12 is fixed under fixedRanking/season12, but for itemMode
// under itemMode/fixedRanking/season12. The board and stamp paths name the mode in every case.
std::string modePrefix(std::string_view mode)
{
    return mode == "normalMode" ? std::string() : std::string(mode) + "/";
}

// Wins and ratings are whole numbers in practice; they read better without ".0".
std::string numberText(double value)
{
    // The bound keeps the cast within long long: 1500.0 prints as "1500", while 1500.5 goes
    // through json.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    return json(value).dump();
}

std::string describe(char const* by, RankingCut const& cut)
{
    // lowestKept is set only when somebody is ranked, so this return must come before it is
    // dereferenced.
    if (cut.ranked == 0)
        return "nobody ranked by " + std::string(by);
    std::string text = std::to_string(cut.kept) + " by " + by + " (down to " + numberText(*cut.lowestKept);
    if (cut.kept > FIXED_PLACES)
        text += ", ties at the last place included";
    return text + ")";
}

} // namespace

// Both passes write into the same entries under the uid, so a player who is among the best by wins
// and by rating is stored once, and entries can be smaller than the two kept counts together.
FixedRanking selectFixedRanking(json const& board, std::size_t places)
{
    FixedRanking fixed;
    if (!board.is_object() || places == 0)
        return fixed;
    fixed.byWins = keepTop(board, "wins", places, fixed.entries);
    fixed.byRating = keepTop(board, "rating", places, fixed.entries);
    return fixed;
}

std::string seasonBoardPath(std::string_view mode, long long season)
{
    return std::string(mode) + "/ranking/season" + std::to_string(season) + "/allTime";
}

std::string fixedRankingPath(std::string_view mode, long long season)
{
    return modePrefix(mode) + "fixedRanking/season" + std::to_string(season);
}

std::string fixedDatePath(std::string_view mode, long long season)
{
    return "rankingFixedDate2/" + std::string(mode) + "/season" + std::to_string(season);
}

int runSeasonFix(CommandContext& context)
{
    long long const season = wholeNumber(context.operand(0), "the season", 1, MAX_SEASON);
    std::vector<std::string_view> modes;
    for (auto const& given : context.command.values("mode")) {
        auto const found = std::find(RULE_MODES.begin(), RULE_MODES.end(), given);
        if (found == RULE_MODES.end())
            throw UsageError("unknown rule mode \"" + given + "\" (normalMode, itemMode or fourMode)");
        // A mode given twice is fixed once. The stored view points into RULE_MODES, not into the
        // option's text.
        if (std::find(modes.begin(), modes.end(), *found) == modes.end())
            modes.push_back(*found);
    }
    if (modes.empty())
        modes.assign(RULE_MODES.begin(), RULE_MODES.end());
    bool const dryRun = context.command.has("dry-run");

    OperatorDatabase& database = context.database();
    // Only a note, not a refusal: fixing season 5 while 5 is current goes on, and with 6 current
    // nothing is said.
    if (json const current = database.read("configs/currentSeason");
        current.is_number() && current.get<double>() <= season)
        context.err << "vexlo-admin: note: the backend still runs season " << current.dump()
                    << " (configs/currentSeason); players may still change this season's board\n";
    json const stamps = database.read("rankingFixedDate2");
    std::int64_t const now = context.nowMs();
    std::string const seasonKey = "season" + std::to_string(season);

    // Every mode's ranking and stamp go in one all-or-nothing write, so the game never sees a
    // new stamp over an old ranking or the reverse.
    json writes = json::object();
    for (std::string_view mode : modes) {
        json const board = database.read(seasonBoardPath(mode, season));
        FixedRanking const fixed = selectFixedRanking(board);
        context.out << mode << " season " << season << ": ";
        if (fixed.entries.empty()) {
            // Left alone rather than emptied: a board already cleaned up after an earlier fix
            // must not wipe that fix.
            context.out << "no ranked entries on " << seasonBoardPath(mode, season) << "; left as it is\n";
            continue;
        }
        // The game looks again only when the stamp changes, so a second fix in the same
        // millisecond still gets a new one.
        std::int64_t stamp = now;
        json const old = stamps.is_object() && stamps.contains(mode) && stamps[std::string(mode)].is_object()
            ? stamps[std::string(mode)].value(seasonKey, json())
            : json();
        // This also covers an old stamp ahead of this machine's clock: old 1005 at now 1000 gives
        // 1006, so a stamp never repeats or goes back.
        if (old.is_number() && old.get<double>() >= double(stamp))
            stamp = std::int64_t(old.get<double>()) + 1;
        writes[fixedRankingPath(mode, season)] = fixed.entries;
        writes[fixedDatePath(mode, season)] = stamp;
        context.out << fixed.entries.size() << " of " << board.size()
                    << " players fixed: " << describe("wins", fixed.byWins) << ", "
                    << describe("rating", fixed.byRating) << "; stamp " << stamp << "\n";
    }
    // Modes without entries are skipped one by one; it is an error only when none is left, in a
    // dry run too.
    if (writes.empty())
        throw CommandFailure("nothing to fix: no season board of season " + std::to_string(season) + " has entries");
    if (dryRun) {
        context.out << "dry run: nothing written\n";
        return 0;
    }
    // The keys of writes are full paths, so the update starts at the root.
    database.update("", writes);
    context.out << "written in one update:";
    for (auto const& [path, _] : writes.items())
        context.out << " " << path;
    context.out << "\n";
    return 0;
}

} // namespace vexlo::admin
