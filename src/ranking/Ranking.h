#pragma once
// The live rankings of this release's season: the player's entries on the season board and on
// each day's board of every rule mode, today's wins and rating, the four lists of a refresh and
// the daily lines of the home's mode panels.
//
// Writing: an entry is replaced whole, never compared with what is stored and never read first;
// the daily board is written only while the clock is verified, the season board always. Writes
// are fire-and-forget: the next submission replaces the entry anyway.
// Reading: a refresh of a mode issues four one-shot queries of the top 200 (today and season,
// by wins and by rating); each answer replaces its list, in whatever order they come, and the
// mode's ranking button shows once both of today's lists of that refresh are in. Lists are never
// renewed otherwise: a daily list keeps the day it was read on after midnight.
//
// Not for: drawing the lists (RankingScreen), the past seasons and crowns (PastSeasons), the
// avatar and frame patches (ProfileScreen).
// Traps:
// - today's wins neither roll over to a new day nor count same-day wins while the clock is not
//   verified; today's rating follows the season rating with no clock condition.
// - a read that fails or cannot be made (no backend, nobody signed in) leaves the list as it was
//   and marks it failed; the panel then says there is no data instead of loading forever.
// - late answers from a refresh that an earlier one overlapped still replace their list: the
//   last answer to arrive wins.

#include "app/GameArea.h"
#include "ranking/RankingEntry.h"
#include "runtime/Button.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"

#include <array>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {

class Ranking : public GameArea {
public:
    // The lists of one rule mode, with the loaded flags of today's two.
    struct ModeLists {
        RankingBoard todayWins;
        RankingBoard todayRating;
        RankingBoard allTimeWins;
        RankingBoard allTimeRating;
        bool loadedTodayWins = false;
        bool loadedTodayRating = false;
    };
    // Called after each answer (or failure) has replaced a list.
    using ListListener = std::function<void(RuleMode mode, RankingBoardKind kind, RankingOrder order)>;

    using GameArea::GameArea;

    // Binds the home's mode panels (their ranking buttons and daily lines), once.
    void bind(SceneBinder const& home);

    // ---- the entry tree ----
    // "normalMode/ranking/season15": the season node of this release's live rankings.
    std::string seasonPath(RuleMode mode) const;
    // The entry the player would write now with the given rating and wins, "updatedAt" included.
    nlohmann::json makeEntry(RuleMode mode, double rating, double wins) const;

    // ---- submission ----
    // The season-board entry; nothing without a signed-in user.
    void sendAllTimeBestScore(double rating, double wins, RuleMode mode);
    // The entry on the board of date; nothing without a signed-in user or a verified clock, or
    // for a date that is not eight digits.
    void sendTodayBestScore(double rating, double wins, std::string const& date, RuleMode mode);
    // Today's wins with added (0 or 1), by the season, day and clock rules; saves and sets the
    // panel's "Loading" line.
    void updateTodayWins(RuleMode mode, int added);
    // Today's rating: today's date and the mode's current-season rating; saves and sets the line.
    void updateTodayRating(RuleMode mode);
    // After the clock has been accepted at start-up: every mode's today's records and entries,
    // the user record, then a refresh of the current rule mode.
    void sendAndGetInitialRanking();

    // ---- retrieval ----
    // Refreshes the four lists of the mode. Nothing is read without a signed-in user or a
    // backend: the lists are then marked failed and the panel says there is no data.
    void getRanking(RuleMode mode);
    // Any of the mode's four lists is empty (the home refreshes such a mode on a touch).
    bool anyListEmpty(RuleMode mode) const;
    ModeLists const& lists(RuleMode mode) const;
    RankingBoard const& list(RuleMode mode, RankingBoardKind kind, RankingOrder order) const;
    // The own-rank text of a list in the player's language.
    std::string myRankText(RuleMode mode, RankingBoardKind kind, RankingOrder order) const;
    // The player's score shown with a list: today's "bestScore" values or the season's record
    // and rating; 0 when never set.
    double ownScore(RuleMode mode, RankingBoardKind kind, RankingOrder order) const;
    void addListListener(ListListener listener) { _listListeners.push_back(std::move(listener)); }

    // ---- home panels ----
    // The panel lines while nothing can be read (no backend, sign-in or time check failed).
    void showTodayRankingUnavailable();

    // Today's records (the save keys' values), for the screens and tests.
    double todayWins(RuleMode mode) const;
    double todayRating(RuleMode mode) const;
    // The eight-digit date of a today's record, or none.
    std::optional<std::string> todayWinsDate(RuleMode mode) const;
    std::optional<std::string> todayRatingDate(RuleMode mode) const;

private:
    struct PanelView {
        Bound<Button> btn_ranking;
        Bound<TextField> tf_todayRating;
        Bound<TextField> tf_todayWins;
    };

    bool signedIn() const;
    ModeLists& listsOf(RuleMode mode);
    RankingBoard& listOf(RuleMode mode, RankingBoardKind kind, RankingOrder order);
    void query(RuleMode mode, RankingBoardKind kind, RankingOrder order, std::string const& day);
    void onList(RuleMode mode, RankingBoardKind kind, RankingOrder order, std::string key,
        std::vector<net::DataSnapshot> const& children);
    void onListFailed(RuleMode mode, RankingBoardKind kind, RankingOrder order);
    OwnPlace ownPlace(RuleMode mode, RankingBoardKind kind, RankingOrder order, std::string const& key) const;
    void showPanelLoading(RuleMode mode, RankingOrder order);
    void showPanelRank(RuleMode mode, RankingOrder order);
    void showPanelNoData(RuleMode mode, RankingOrder order);
    // "Wins:" / "Rating:" with today's value, then `tail` (the rank or the no-data text).
    void showPanelLine(RuleMode mode, RankingOrder order, std::string const& tail);
    void notify(RuleMode mode, RankingBoardKind kind, RankingOrder order);
    PanelView* panel(RuleMode mode);

    std::array<ModeLists, 3> _lists;
    std::array<PanelView, 3> _panels;
    bool _bound = false;
    std::vector<ListListener> _listListeners;
};

} // namespace vexlo
