#pragma once
// One entry of a ranking board as the game reads it, the lists built from a board's answer, and
// the values a written entry carries. Display-free: the ranking and records screens draw these.
//
// Reading is defensive, because every entry on a board was written by some other player's app:
// a field of the wrong type or a number that is not finite reads as absent, an id longer than any
// real id or a nickname longer than any the game lets a player type is cut, and control
// characters are dropped from texts. An entry whose ordering value is absent or negative is left
// out of its list altogether.
//
// Positions are consecutive: two entries with equal values take two positions, and the player's
// rank is the position of their first row. Among equal values the entries stand in the order of
// their ids; a row the game added for its own player stands after the entries it ties with.
//
// Not for: the screens (RankingScreen), the reads themselves (Ranking, PastSeasons).

#include "net/DataSnapshot.h"
#include "rules/RuleMode.h"

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The child a list is ordered by.
enum class RankingOrder { Wins, Rating };
// The boards of the live rankings: today's board and the season board ("allTime").
enum class RankingBoardKind { Today, AllTime };

// "wins" or "rating".
std::string_view orderField(RankingOrder order);
// "today" or "allTime".
std::string_view boardKindName(RankingBoardKind kind);

// A list holds at most this many entries from the database; the rank after them means "not listed".
inline constexpr int RANKING_LIMIT = 200;
inline constexpr int OUTSIDE_RANK = RANKING_LIMIT + 1;

struct RankingEntry {
    // Longer texts are no real id or nickname; they are cut (at a character boundary).
    static constexpr std::size_t MAX_ID_BYTES = 128;
    static constexpr std::size_t MAX_NICKNAME_CHARS = 20;
    static constexpr std::size_t MAX_TEXT_BYTES = 256;

    std::string uid;
    std::string nickname;
    std::string charaID;
    std::string frameID;
    std::optional<double> rating;
    std::optional<double> wins;
    std::string appVer;
    std::optional<double> winRate;
    std::optional<double> averageWinTurn;
    std::string recentWinTurns;
    std::optional<double> lastSeasonRank;
    std::optional<double> numCrowns;

    // The entry under key uid; anything that is not an object gives an entry with the uid alone.
    static RankingEntry fromJson(std::string_view uid, nlohmann::json const& value);
    std::optional<double> value(RankingOrder order) const { return order == RankingOrder::Wins ? wins : rating; }
    // The crowns drawn for another player: "numCrowns" when above 0, else one when
    // "lastSeasonRank" is below 201, else none. Never negative, at most 999.
    int crownsShown() const;
};

struct RankingRow {
    // From 1: the row's index + 1.
    int position = 0;
    RankingEntry entry;
    // The row the game added for its own player (only uid, the ordering value and nickname).
    bool inserted = false;
};

// One list as read: the rows in rank order and where the player stands in them.
struct RankingBoard {
    // The key of the node that was read: a date, "allTime" or "season" + N.
    std::string key;
    RankingOrder order = RankingOrder::Wins;
    std::vector<RankingRow> rows;
    // The player's rank (the first row with the player's id); none when not in the list.
    std::optional<int> myRank;
    // An answer arrived; false for a list never read (fresh run, offline, refused).
    bool answered = false;
    // The last read of this list failed or could not be made.
    bool failed = false;

    bool empty() const { return rows.empty(); }
    // The index of the row drawn as the player's: the first row whose uid is one of ids.
    std::optional<std::size_t> rowOfAny(std::vector<std::string> const& ids) const;
};

// "12位" / "#12"; "201位以下" / "#201〜" without a rank.
std::string rankText(std::optional<int> rank, bool japanese);

// What a list needs to know about the player when it is read.
struct OwnPlace {
    // The signed-in user's id; none when nobody is signed in.
    std::optional<std::string> uid;
    // The player's own value for this list; none when it has none.
    std::optional<double> value;
    // The list's own extra conditions for adding the player (today's lists: clock verified and
    // the record dated the board's day).
    bool mayInsert = true;
    std::string nickname;
};

// Reads one answer: keeps the entries with a number ≥ 0 under the ordering child, sorts them
// highest first, adds the player when missing (not for a value of 0 or below the lowest listed
// value; the list may then hold 201 rows) and finds the player's rank.
RankingBoard readRankingList(
    std::string key, std::vector<net::DataSnapshot> const& children, RankingOrder order, OwnPlace const& own);

// ---- values a written entry carries ----

// The win-rate text: wins ÷ all matches × 100 with two decimals; "0.00" without a match.
std::string winRateText(double wins, double losses, double draws);
// The win-rate text as hundredths of a percent, truncated: "66.67" gives 6667.
long long winRateHundredths(double wins, double losses, double draws);
// The mean rounded to the nearest whole number, halves up; -1 for an empty list.
long long getAverageTurn(std::vector<double> const& turns);
// "5/7/4"; "" for an empty list.
std::string joinWinTurns(std::vector<double> const& turns);

} // namespace vexlo
