/*
 * Turns the raw children of a ranking answer into a sorted, numbered list, and formats the
 * statistics a written entry carries. readRankingList passes each child through fromJson, where
 * texts are cleaned and cut and numbers are checked. It then drops entries without a usable value,
 * sorts, adds the player's own row where that is allowed, and numbers the rows last, because
 * positions and the player's rank depend on the final order. The functions keep no state between
 * calls.
 */
#include "ranking/RankingEntry.h"

#include "runtime/Utf8.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vexlo {

namespace {

using nlohmann::json;

std::optional<double> numberField(json const& value, char const* field)
{
    auto const found = value.find(field);
    if (found == value.end() || !found->is_number())
        return std::nullopt;
    double const number = found->get<double>();
    // A NaN let through here would break the strict ordering that std::sort needs in
    // readRankingList.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

// A text of another player's entry as the screens may draw it: valid UTF-8 without control
// characters, at most maxChars characters and maxBytes bytes.
std::string cleanText(std::string_view text, std::size_t maxChars, std::size_t maxBytes)
{
    // Cutting to twice the byte limit bounds the work on a huge text and still leaves room for
    // characters the loop drops. The cut can fall inside a multi-byte character, so sanitize has
    // to come after it.
    std::string const valid = utf8::sanitize(text.substr(0, std::min(text.size(), maxBytes * 2)));
    std::string out;
    std::size_t offset = 0;
    std::size_t chars = 0;
    while (offset < valid.size() && chars < maxChars) {
        std::size_t const start = offset;
        char32_t const c = utf8::next(valid, offset);
        if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029)
            continue;
        // Tested before appending, so a character goes in whole or not at all: with 255 of 256
        // bytes used, a three-byte character ends the text.
        if (out.size() + (offset - start) > maxBytes)
            break;
        out.append(valid, start, offset - start);
        ++chars;
    }
    return out;
}

std::string textField(json const& value, char const* field, std::size_t maxChars, std::size_t maxBytes)
{
    auto const found = value.find(field);
    if (found == value.end() || !found->is_string())
        return {};
    return cleanText(found->get_ref<std::string const&>(), maxChars, maxBytes);
}

} // namespace

std::string_view orderField(RankingOrder order)
{
    return order == RankingOrder::Wins ? "wins" : "rating";
}

std::string_view boardKindName(RankingBoardKind kind)
{
    return kind == RankingBoardKind::Today ? "today" : "allTime";
}

RankingEntry RankingEntry::fromJson(std::string_view uid, json const& value)
{
    RankingEntry entry;
    entry.uid = cleanText(uid, MAX_ID_BYTES, MAX_ID_BYTES);
    if (!value.is_object())
        return entry;
    entry.nickname = textField(value, "nickname", MAX_NICKNAME_CHARS, MAX_TEXT_BYTES);
    entry.charaID = textField(value, "charaID", MAX_ID_BYTES, MAX_ID_BYTES);
    entry.frameID = textField(value, "frameID", MAX_ID_BYTES, MAX_ID_BYTES);
    entry.rating = numberField(value, "rating");
    entry.wins = numberField(value, "wins");
    entry.appVer = textField(value, "appVer", MAX_ID_BYTES, MAX_ID_BYTES);
    entry.winRate = numberField(value, "winRate");
    entry.averageWinTurn = numberField(value, "averageWinTurn");
    entry.recentWinTurns = textField(value, "recentWinTurns", MAX_TEXT_BYTES, MAX_TEXT_BYTES);
    entry.lastSeasonRank = numberField(value, "lastSeasonRank");
    entry.numCrowns = numberField(value, "numCrowns");
    return entry;
}

int RankingEntry::crownsShown() const
{
    constexpr double MOST_CROWNS = 999;
    // Capped as a double, before the cast, because converting a value beyond int's range is
    // undefined: 2.7 gives 2 and 5000 gives 999.
    if (numCrowns && *numCrowns > 0)
        return static_cast<int>(std::min(std::floor(*numCrowns), MOST_CROWNS));
    if (lastSeasonRank && *lastSeasonRank < OUTSIDE_RANK)
        return 1;
    return 0;
}

std::optional<std::size_t> RankingBoard::rowOfAny(std::vector<std::string> const& ids) const
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::find(ids.begin(), ids.end(), rows[i].entry.uid) != ids.end())
            return i;
    return std::nullopt;
}

std::string rankText(std::optional<int> rank, bool japanese)
{
    if (!rank)
        return japanese ? "201位以下" : "#201〜";
    return japanese ? std::to_string(*rank) + "位" : "#" + std::to_string(*rank);
}

RankingBoard readRankingList(
    std::string key, std::vector<net::DataSnapshot> const& children, RankingOrder order, OwnPlace const& own)
{
    RankingBoard board;
    board.key = std::move(key);
    board.order = order;
    // Set for an answer without children too, which tells an empty board from one never read.
    board.answered = true;
    bool found = false;
    for (net::DataSnapshot const& child : children) {
        RankingEntry entry = RankingEntry::fromJson(child.key(), child.value());
        std::optional<double> const value = entry.value(order);
        // Rows that pass have a value, so byRank can dereference it without a check.
        if (!value || *value < 0)
            continue;
        // Compared on the key as stored: a cleaned id may differ from a hostile one.
        if (own.uid && child.key() == *own.uid)
            found = true;
        board.rows.push_back({0, std::move(entry), false});
    }
    // Ids settle ties because std::sort is not stable; without them equal values could change
    // places between two reads.
    auto const byRank = [order](RankingRow const& a, RankingRow const& b) {
        double const va = *a.entry.value(order);
        double const vb = *b.entry.value(order);
        if (va != vb)
            return va > vb;
        if (a.inserted != b.inserted)
            return b.inserted;
        return a.entry.uid < b.entry.uid;
    };
    std::sort(board.rows.begin(), board.rows.end(), byRank);

    // back() is the lowest value only because the rows have just been sorted. With a lowest value
    // of 12, an own value of 12 is added and 11 is not; an empty list has no such bound.
    if (!found && own.uid && own.value && *own.value != 0 && std::isfinite(*own.value) && own.mayInsert
        && (board.rows.empty() || *board.rows.back().entry.value(order) <= *own.value)) {
        RankingRow self;
        self.inserted = true;
        self.entry.uid = *own.uid;
        self.entry.nickname = own.nickname;
        (order == RankingOrder::Wins ? self.entry.wins : self.entry.rating) = *own.value;
        board.rows.push_back(std::move(self));
        std::sort(board.rows.begin(), board.rows.end(), byRank);
        found = true;
    }
    for (std::size_t i = 0; i < board.rows.size(); ++i) {
        board.rows[i].position = static_cast<int>(i) + 1;
        // The found test keeps a row whose cleaned id merely equals the player's from counting as
        // theirs.
        if (found && !board.myRank && own.uid && board.rows[i].entry.uid == *own.uid)
            board.myRank = board.rows[i].position;
    }
    return board;
}

std::string winRateText(double wins, double losses, double draws)
{
    double const all = wins + losses + draws;
    // Written as a negated comparison so that NaN also ends here.
    if (!(all > 0) || !std::isfinite(all))
        return "0.00";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", wins / all * 100);
    return text;
}

long long winRateHundredths(double wins, double losses, double draws)
{
    // From the text, as the records screen shows it, so the two never disagree by a rounding.
    std::string const text = winRateText(wins, losses, draws);
    double const value = std::strtod(text.c_str(), nullptr);
    // Rounding to thousandths first absorbs binary error: 1.15 * 100 comes out just below 115, and
    // a bare trunc would give 114.
    return static_cast<long long>(std::trunc(std::round(value * 100 * 1000) / 1000));
}

long long getAverageTurn(std::vector<double> const& turns)
{
    if (turns.empty())
        return -1;
    double sum = 0;
    for (double turn : turns)
        sum += turn;
    // Turns 5 and 6 average 5.5, and floor(6.0) gives 6.
    return static_cast<long long>(std::floor(sum / static_cast<double>(turns.size()) + 0.5));
}

std::string joinWinTurns(std::vector<double> const& turns)
{
    std::string text;
    for (double turn : turns) {
        if (!text.empty())
            text += "/";
        // Whole numbers print as "5", where dump would write "5.0"; the bound keeps the cast
        // within long long.
        if (turn == std::floor(turn) && std::abs(turn) < 1e15)
            text += std::to_string(static_cast<long long>(turn));
        else
            text += json(turn).dump();
    }
    return text;
}

} // namespace vexlo
