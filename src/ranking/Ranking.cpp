/*
 * Keeps the player's scores of the day, sends them to a season's board and reads the ranking lists
 * back for the home panels and other listeners. sendAndGetInitialRanking runs the whole cycle: the
 * day's records are refreshed, entries built by makeEntry are sent, and getRanking starts four
 * queries for the selected mode. An answer goes to onList or onListFailed, which update the
 * matching board in _lists, then the panel line if it is a today list, then the listeners. Panels
 * are optional: until bind has run, panel() gives null and the panel lines are left alone.
 */
#include "ranking/Ranking.h"

#include "app/App.h"
#include "app/DateTime.h"
#include "app/DisplayUtils.h"
#include "app/Localizer.h"
#include "app/NicknameFilter.h"
#include "app/Screens.h"
#include "net/Backend.h"
#include "online/SignIn.h"
#include "online/TimeCheck.h"
#include "ranking/PastSeasons.h"
#include "ranking/RemoteConfigs.h"

#include <algorithm>
#include <cmath>

namespace vexlo {

namespace {

using nlohmann::json;

constexpr std::array<RankingBoardKind, 2> BOARD_KINDS = {RankingBoardKind::Today, RankingBoardKind::AllTime};
constexpr std::array<RankingOrder, 2> ORDERS = {RankingOrder::Wins, RankingOrder::Rating};

// The enumerator's value is the index into _panels and _lists, so the order of RuleMode has to
// match Screens::MODE_PANELS, by which bind fills the panels.
std::size_t modeIndex(RuleMode mode)
{
    return static_cast<std::size_t>(mode);
}

// Tests the shape, eight digits, and not the calendar. The empty text that
// sendAndGetInitialRanking passes for a missing date fails here, so nothing is sent under a
// nameless day.
bool isDateKey(std::string const& day)
{
    return day.size() == 8 && std::all_of(day.begin(), day.end(), [](char c) { return c >= '0' && c <= '9'; });
}

SaveRecord const& pick(RuleMode mode, SaveRecord const& normal, SaveRecord const& item, SaveRecord const& four)
{
    return mode == RuleMode::Item ? item : mode == RuleMode::Four ? four : normal;
}

// A missing field, a field of another type and a non-finite number read as 0, so callers can add
// to the result or display it without a test of their own.
double numberOf(SaveRecord const& record, std::string_view key)
{
    SaveValue const* value = record.find(key);
    double const* number = value ? value->getIf<double>() : nullptr;
    return number && std::isfinite(*number) ? *number : 0;
}

std::optional<std::string> dateOf(SaveRecord const& record)
{
    SaveValue const* value = record.find("date");
    std::string const* text = value ? value->getIf<std::string>() : nullptr;
    if (!text || text->empty())
        return std::nullopt;
    return *text;
}

// A whole number as a JSON integer (the board's numbers are whole in practice).
json numberJson(double value)
{
    // Below 1e15 a double holds whole numbers exactly and the cast fits a long long: 1500.0
    // becomes 1500, while 1512.5 stays a double. NaN fails the first comparison and infinity the
    // second.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return static_cast<long long>(value);
    return value;
}

// Wins and ratings read best without ".0".
std::string scoreText(double value)
{
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    return json(value).dump();
}

// Sets a panel line; a text wider than the line is drawn smaller so that all of it shows.
void setLine(TextField& line, std::string const& text)
{
    line.setText(text);
    double const room = line.width() - 2 * TextField::GUTTER;
    double const width = line.textWidth();
    if (width <= room || room <= 0)
        return;
    TextFormat smaller = line.textFormat();
    // Size 20 with 180 of room and a text 240 wide gives 15. The size is rounded down because
    // rounding up could make the text too wide again.
    smaller.size = std::floor(smaller.size * room / width);
    line.setTextFormat(smaller);
}

} // namespace

void Ranking::bind(SceneBinder const& home)
{
    for (std::size_t i = 0; i < Screens::MODE_PANELS.size(); ++i) {
        SceneBinder const panel = home.under(Screens::MODE_PANELS[i]);
        panel.bind(_panels[i].btn_ranking, "btn_ranking");
        panel.bind(_panels[i].tf_todayRating, "tf_todayRating");
        panel.bind(_panels[i].tf_todayWins, "tf_todayWins");
    }
    _bound = true;
}

Ranking::PanelView* Ranking::panel(RuleMode mode)
{
    return _bound ? &_panels[modeIndex(mode)] : nullptr;
}

bool Ranking::signedIn() const
{
    return _app.backend->database() && _app.backend->auth().signedIn();
}

Ranking::ModeLists& Ranking::listsOf(RuleMode mode)
{
    return _lists[modeIndex(mode)];
}

Ranking::ModeLists const& Ranking::lists(RuleMode mode) const
{
    return _lists[modeIndex(mode)];
}

// Maps mode, kind and ordering to the stored board. The const list() calls this through a
// const_cast, so it must not change anything itself.
RankingBoard& Ranking::listOf(RuleMode mode, RankingBoardKind kind, RankingOrder order)
{
    ModeLists& lists = listsOf(mode);
    if (kind == RankingBoardKind::Today)
        return order == RankingOrder::Wins ? lists.todayWins : lists.todayRating;
    return order == RankingOrder::Wins ? lists.allTimeWins : lists.allTimeRating;
}

RankingBoard const& Ranking::list(RuleMode mode, RankingBoardKind kind, RankingOrder order) const
{
    return const_cast<Ranking*>(this)->listOf(mode, kind, order);
}

// Empty text means that no answer has come yet. An answered list without the player is a different
// case: rankText then gets an empty rank to put into words.
std::string Ranking::myRankText(RuleMode mode, RankingBoardKind kind, RankingOrder order) const
{
    RankingBoard const& board = list(mode, kind, order);
    if (!board.answered)
        return "";
    return rankText(board.myRank, _app.localizer.japanese());
}

// The value comes back whatever day the record is dated; ownPlace compares the date before the
// player may be inserted into a list.
double Ranking::todayWins(RuleMode mode) const
{
    PlayerData const& data = _app.data;
    return numberOf(pick(mode, data._todayWins, data._todayWins_item, data._todayWins_four), "bestScore");
}

double Ranking::todayRating(RuleMode mode) const
{
    PlayerData const& data = _app.data;
    return numberOf(pick(mode, data._todayRating, data._todayRating_item, data._todayRating_four), "bestScore");
}

std::optional<std::string> Ranking::todayWinsDate(RuleMode mode) const
{
    PlayerData const& data = _app.data;
    return dateOf(pick(mode, data._todayWins, data._todayWins_item, data._todayWins_four));
}

std::optional<std::string> Ranking::todayRatingDate(RuleMode mode) const
{
    PlayerData const& data = _app.data;
    return dateOf(pick(mode, data._todayRating, data._todayRating_item, data._todayRating_four));
}

double Ranking::ownScore(RuleMode mode, RankingBoardKind kind, RankingOrder order) const
{
    if (kind == RankingBoardKind::Today)
        return order == RankingOrder::Wins ? todayWins(mode) : todayRating(mode);
    return _app.pastSeasons.ownPastScore(mode, _app._currentSeason, order);
}

bool Ranking::anyListEmpty(RuleMode mode) const
{
    ModeLists const& lists = this->lists(mode);
    return lists.todayWins.empty() || lists.todayRating.empty() || lists.allTimeWins.empty()
        || lists.allTimeRating.empty();
}

// ---- the entry tree ----

std::string Ranking::seasonPath(RuleMode mode) const
{
    return std::string(ruleModeName(mode)) + "/ranking/" + seasonKey(_app._rankingNode);
}

// Builds the entry that both boards store, from the save and the two scores handed in. The
// nickname is cleaned here, and the senders copy it from the entry back into the save data.
json Ranking::makeEntry(RuleMode mode, double rating, double wins) const
{
    PlayerData const& data = _app.data;
    std::string const season = seasonKey(_app._currentSeason);
    TripleRecord const& records = mode == RuleMode::Item ? data._record_item
        : mode == RuleMode::Four                         ? data._record_four
                                                         : data._record;
    Triple const* record = records.find(season);
    // A missing record or a triple too short for the index gives 0, so a player without games this
    // season still gets an entry.
    auto part = [record](std::size_t i) { return record && record->size() > i ? (*record)[i] : 0.0; };
    NumberList const& turns = mode == RuleMode::Item ? data._recentWinTurns_item
        : mode == RuleMode::Four                     ? data._recentWinTurns_four
                                                     : data._recentWinTurns;
    PastSeasons const& past = _app.pastSeasons;
    return json {
        {"nickname", sanitizeText(data._nickname, data._updatedBannedWords)},
        {"charaID", data._currentChara},
        {"frameID", data._currentFrame},
        {"rating", numberJson(rating)},
        {"wins", numberJson(wins)},
        {"appVer", _app._appVersion},
        {"winRate", winRateHundredths(part(0), part(1), part(2))},
        {"averageWinTurn", getAverageTurn(turns)},
        {"recentWinTurns", joinWinTurns(turns)},
        {"lastSeasonRank", past.getPastSeasonRank(mode, _app._currentSeason - 1)},
        {"numCrowns", past.getNumCrowns(mode)},
        {"updatedAt", DateTime::localAt(static_cast<std::int64_t>(_app.loop.clock().nowMs())).toDateText()},
    };
}

// ---- submission ----

void Ranking::sendAllTimeBestScore(double rating, double wins, RuleMode mode)
{
    if (!signedIn())
        return;
    json entry = makeEntry(mode, rating, wins);
    // The cleaned nickname is the one the player goes by from now on.
    _app.data._nickname = entry["nickname"].get<std::string>();
    _app.backend->database()->ref(seasonPath(mode)).child("allTime").child(_app.backend->auth().uid()).set(entry);
}

void Ranking::sendTodayBestScore(double rating, double wins, std::string const& date, RuleMode mode)
{
    // A day's board is addressed by date, so a wrong clock would put the score under the wrong
    // day. The all-time path has no day in it and is sent without this test.
    if (!signedIn() || !_app.timeCheck._timeIsCorrect || !isDateKey(date))
        return;
    json entry = makeEntry(mode, rating, wins);
    _app.data._nickname = entry["nickname"].get<std::string>();
    _app.backend->database()
        ->ref(seasonPath(mode))
        .child("today")
        .child(date)
        .child(_app.backend->auth().uid())
        .set(entry);
}

// Adds wins to the day's record or starts a new day. With 5 wins saved and 1 added, a record of
// today becomes 6 and one of an earlier day restarts at 1, but both stay as they are while the
// clock is unverified. Adding 0 just moves the record on to a new day.
void Ranking::updateTodayWins(RuleMode mode, int added)
{
    PlayerData& data = _app.data;
    SaveRecord& record = data.todayWins(mode);
    SaveValue const* season = record.find("season");
    double const* seasonNumber = season ? season->getIf<double>() : nullptr;
    if (!seasonNumber || *seasonNumber != _app._currentSeason) {
        record.set("season", SaveValue(_app._currentSeason));
        // Without its date the record takes the first branch below, which restarts the count at
        // added even on an unverified clock.
        record.erase("date");
    }
    std::string const today = _app.displayUtils.getDateString();
    bool const verified = _app.timeCheck._timeIsCorrect;
    std::optional<std::string> const date = dateOf(record);
    if (!date) {
        record.set("date", SaveValue(today));
        record.set("bestScore", SaveValue(added));
    } else if (*date != today) {
        if (verified) {
            record.set("date", SaveValue(today));
            record.set("bestScore", SaveValue(added));
        }
    } else if (verified) {
        record.set("bestScore", SaveValue(numberOf(record, "bestScore") + added));
    }
    data.store(record);
    data.flush();
    showPanelLoading(mode, RankingOrder::Wins);
}

void Ranking::updateTodayRating(RuleMode mode)
{
    PlayerData& data = _app.data;
    SaveRecord& record = data.todayRating(mode);
    record.set("date", SaveValue(_app.displayUtils.getDateString()));
    // Despite the field's name, the current season rating overwrites the old value even when it is
    // lower. The date above is set without a clock test; ownPlace and sendTodayBestScore make that
    // test before they use it.
    record.set("bestScore", SaveValue(data.seasonRating(mode, seasonKey(_app._currentSeason))));
    data.store(record);
    data.flush();
    showPanelLoading(mode, RankingOrder::Rating);
}

void Ranking::sendAndGetInitialRanking()
{
    // The day's records have to be refreshed before the sends that read them; otherwise an older
    // day's wins could go out under today's date.
    for (RuleMode mode : RULE_MODES)
        updateTodayWins(mode, 0);
    for (RuleMode mode : RULE_MODES)
        updateTodayRating(mode);
    _app.signIn.sendUserData();
    PastSeasons const& season = _app.pastSeasons;
    for (RuleMode mode : RULE_MODES)
        sendAllTimeBestScore(season.ownPastScore(mode, _app._currentSeason, RankingOrder::Rating),
            season.ownPastScore(mode, _app._currentSeason, RankingOrder::Wins), mode);
    // The rating's date serves for the wins too: updateTodayRating has just set it, and on a
    // verified clock updateTodayWins has moved the wins to the current day.
    for (RuleMode mode : RULE_MODES)
        sendTodayBestScore(todayRating(mode), todayWins(mode), todayRatingDate(mode).value_or(""), mode);
    getRanking(_app.data._ruleMode);
}

// ---- retrieval ----

void Ranking::getRanking(RuleMode mode)
{
    ModeLists& lists = listsOf(mode);
    if (!signedIn()) {
        // When signed out, the four lists fail at once, so listeners hear about each of them and
        // the panel lines do not stay on loading.
        for (RankingBoardKind kind : BOARD_KINDS)
            for (RankingOrder order : ORDERS)
                onListFailed(mode, kind, order);
        return;
    }
    // The button stays hidden until both of today's lists have answered; flags left from an
    // earlier request would bring it back after the first.
    lists.loadedTodayWins = false;
    lists.loadedTodayRating = false;
    if (PanelView* view = panel(mode))
        view->btn_ranking->setVisible(false);
    _app.configs.getServerSeason();
    // The day is taken once, so both of today's queries ask for the same day even when midnight
    // falls between them.
    std::string const day = _app.displayUtils.getDateString();
    for (RankingBoardKind kind : BOARD_KINDS)
        for (RankingOrder order : ORDERS)
            query(mode, kind, order, day);
}

void Ranking::query(RuleMode mode, RankingBoardKind kind, RankingOrder order, std::string const& day)
{
    net::DatabaseReference board = _app.backend->database()->ref(seasonPath(mode)).child(boardKindName(kind));
    if (kind == RankingBoardKind::Today)
        board = board.child(day);
    // For today's board the key is the day that was asked for. It travels with the callback, so an
    // answer arriving after midnight is still compared with that day.
    std::string key = board.key();
    board.orderByChild(std::string(orderField(order)))
        .limitToLast(RANKING_LIMIT)
        .once([this, span = _timers.span(), mode, kind, order, key = std::move(key)](
                  std::optional<net::DatabaseError> error, std::vector<net::DataSnapshot> children) {
            if (!span)
                return;
            if (error) {
                onListFailed(mode, kind, order);
                return;
            }
            onList(mode, kind, order, key, children);
        });
}

OwnPlace Ranking::ownPlace(RuleMode mode, RankingBoardKind kind, RankingOrder order, std::string const& key) const
{
    OwnPlace own;
    if (_app.backend->auth().signedIn())
        own.uid = _app.backend->auth().uid();
    own.nickname = _app.data._nickname;
    if (kind == RankingBoardKind::AllTime) {
        own.value = ownScore(mode, kind, order);
        return own;
    }
    // Today's own values count only for the day they were counted on, and only on a clock
    // that is known to be right.
    std::optional<std::string> const date = order == RankingOrder::Wins ? todayWinsDate(mode) : todayRatingDate(mode);
    own.value = ownScore(mode, kind, order);
    // Yesterday's wins must not place the player in today's list, so the saved date has to equal
    // the board's key. A missing date or an unverified clock bars the insertion as well.
    own.mayInsert = _app.timeCheck._timeIsCorrect && date && *date == key;
    return own;
}

void Ranking::onList(RuleMode mode, RankingBoardKind kind, RankingOrder order, std::string key,
    std::vector<net::DataSnapshot> const& children)
{
    // The own place has to be worked out before the key is moved into readRankingList.
    OwnPlace const own = ownPlace(mode, kind, order, key);
    listOf(mode, kind, order) = readRankingList(std::move(key), children, order, own);
    if (kind == RankingBoardKind::Today) {
        ModeLists& lists = listsOf(mode);
        (order == RankingOrder::Wins ? lists.loadedTodayWins : lists.loadedTodayRating) = true;
        showPanelRank(mode, order);
        // The two answers come in no fixed order, so each tests both flags and the later one shows
        // the button. A failed list leaves its flag false and the button hidden.
        if (lists.loadedTodayWins && lists.loadedTodayRating)
            if (PanelView* view = panel(mode))
                view->btn_ranking->setVisible(true);
    }
    notify(mode, kind, order);
}

void Ranking::onListFailed(RuleMode mode, RankingBoardKind kind, RankingOrder order)
{
    // The list keeps what it held; it only says that this read brought nothing.
    listOf(mode, kind, order).failed = true;
    if (kind == RankingBoardKind::Today)
        showPanelNoData(mode, order);
    notify(mode, kind, order);
}

void Ranking::notify(RuleMode mode, RankingBoardKind kind, RankingOrder order)
{
    // A listener may add another; walk a copy.
    std::vector<ListListener> const listeners = _listListeners;
    for (ListListener const& listener : listeners)
        listener(mode, kind, order);
}

// ---- home panels ----

void Ranking::showPanelLoading(RuleMode mode, RankingOrder order)
{
    PanelView* view = panel(mode);
    if (!view)
        return;
    Localizer const& lang = _app.localizer;
    if (order == RankingOrder::Wins)
        view->tf_todayWins->setText(
            lang.text("勝利数:", "Wins:") + scoreText(todayWins(mode)) + lang.text("  順位取得中", "  Loading"));
    else
        view->tf_todayRating->setText(
            lang.text("レート:", "Rating:") + scoreText(todayRating(mode)) + lang.text("  順位取得中", "  Loading"));
}

void Ranking::showPanelRank(RuleMode mode, RankingOrder order)
{
    showPanelLine(mode, order, myRankText(mode, RankingBoardKind::Today, order));
}

void Ranking::showPanelNoData(RuleMode mode, RankingOrder order)
{
    // A list read earlier in the run still stands: its rank stays on the line.
    if (list(mode, RankingBoardKind::Today, order).answered) {
        showPanelRank(mode, order);
        return;
    }
    // In the rank's place, so that the two lines still say which is which.
    showPanelLine(
        mode, order, _app.localizer.text("この期間のランキングデータはありません", "No data for this period."));
}

// Both the rank and the no-data notice come through here, so the score stays in front of either:
// 12 wins give "Wins:12", two spaces and then the tail.
void Ranking::showPanelLine(RuleMode mode, RankingOrder order, std::string const& tail)
{
    PanelView* view = panel(mode);
    if (!view)
        return;
    Localizer const& lang = _app.localizer;
    if (order == RankingOrder::Wins)
        setLine(*view->tf_todayWins, lang.text("勝利:", "Wins:") + scoreText(todayWins(mode)) + "  " + tail);
    else
        setLine(*view->tf_todayRating, lang.text("レート:", "Rating:") + scoreText(todayRating(mode)) + "  " + tail);
}

// Marks the today and all-time boards of each mode as failed but leaves their entries, so a rank
// read earlier stays on the panel through showPanelNoData. Listeners are not called here, unlike
// in onListFailed.
void Ranking::showTodayRankingUnavailable()
{
    for (RuleMode mode : RULE_MODES)
        for (RankingOrder order : ORDERS) {
            listOf(mode, RankingBoardKind::Today, order).failed = true;
            listOf(mode, RankingBoardKind::AllTime, order).failed = true;
            showPanelNoData(mode, order);
        }
}

} // namespace vexlo
