#pragma once
// The player's saved state: one field per key of the save store, named as the key, with the
// key's type and default, plus the operations that keep the store in step with the fields.
//
// How a change reaches the disk: set the field, store it, flush before the operation
// returns, in one line each:
//     data.setAndStore(data._ownedCoins, coins);   // or change it, then data.store(data._x)
//     data.flush();
// A field that was read from the store (or stored once) stays tied to its key: in-place
// changes to it, such as a count added inside a record triple, are written by the next
// flush() even when nobody stores the key again. A field that still holds its default
// reaches the disk only when it is first stored.
//
// Not for values that are derived or live for one run (`_currentSeason`, the scratch state
// of a match): only the keys below are saved. Traps: flush() on this object, not on the
// LocalStore, is what writes tied fields; store() takes a field of this object (a copy
// throws); `_numAvatars`, `_numAvatarFrames` and `_numWallpapers` are derived, never stored,
// and follow the owned lists only through updateOwnedCounts(). `_ruleMode` is saved as its
// text; a stored text that names no rule mode loads as Normal Mode (it is not unusable).

#include "app/DateTime.h"
#include "app/OrderedRecord.h"
#include "app/SaveValue.h"
#include "rules/RuleMode.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexlo {

class LocalStore;

using TextList = std::vector<std::string>;
using NumberList = std::vector<double>;
// [wins, losses, draws]. One read from an old save may be shorter.
using Triple = std::vector<double>;
using NumberRecord = OrderedRecord<double>;
using TripleRecord = OrderedRecord<Triple>;
using NestedNumberRecord = OrderedRecord<NumberRecord>;
using RecordList = std::vector<SaveRecord>;
using OptionalDate = std::optional<DateTime>;

// Every saved key in the order launch reads them: X(type, key, default).
// clang-format off
#define VEXLO_PLAYER_DATA_FIELDS(X) \
    X(double, _playCount, 0) \
    X(DateTime, _installDate, {}) \
    X(std::string, _initialNickname, "NoName") \
    X(std::string, _nickname, "NoName") \
    X(std::string, _currentChara, "0") \
    X(TextList, _ownedCharas, TextList { "0" }) \
    X(TextList, _newOwnedCharas, {}) \
    X(std::string, _currentFrame, "0") \
    X(TextList, _ownedFrames, TextList { "0" }) \
    X(TextList, _newOwnedFrames, {}) \
    X(std::string, _currentWallpaper, "0") \
    X(TextList, _ownedWallpapers, TextList { "0" }) \
    X(TextList, _newOwnedWallpapers, {}) \
    X(std::string, _uid, "") \
    X(bool, _soundOn, true) \
    X(bool, _hapticOn, true) \
    X(std::string, _emoteSetting, "on") \
    X(bool, _duringRandomMatch, false) \
    X(SaveRecord, _todayWins, {}) \
    X(SaveRecord, _todayWins_item, {}) \
    X(SaveRecord, _todayWins_four, {}) \
    X(SaveRecord, _todayRating, {}) \
    X(SaveRecord, _todayRating_item, {}) \
    X(SaveRecord, _todayRating_four, {}) \
    X(NumberRecord, _rating, defaultRating()) \
    X(NumberRecord, _rating_item, defaultRating()) \
    X(NumberRecord, _rating_four, defaultRating()) \
    X(TripleRecord, _record, defaultRecord()) \
    X(TripleRecord, _record_item, defaultRecord()) \
    X(TripleRecord, _record_four, defaultRecord()) \
    X(TripleRecord, _friendRecord, {}) \
    X(TripleRecord, _friendRecord_item, {}) \
    X(TripleRecord, _friendRecord_four, {}) \
    X(TextList, _recentWatchwords, {}) \
    X(TextList, _recentWatchwords_item, {}) \
    X(TextList, _recentWatchwords_four, {}) \
    X(std::string, _lastWatchword, "") \
    X(std::string, _lastWatchword_item, "") \
    X(std::string, _lastWatchword_four, "") \
    X(NumberList, _recentWinTurns, {}) \
    X(NumberList, _recentWinTurns_item, {}) \
    X(NumberList, _recentWinTurns_four, {}) \
    X(RuleMode, _ruleMode, RuleMode::Normal) \
    X(bool, _watchedItemModeHelp, false) \
    X(bool, _watchedFourModeHelp, false) \
    X(double, _showedNewsAt, 0) \
    X(TextList, _updatedBannedWords, {}) \
    X(NestedNumberRecord, _pastSeasonRanks, {}) \
    X(double, _ownedCoins, 0) \
    X(double, _ownedPlatinumCoins, 0) \
    X(NestedNumberRecord, _achievedMissions, defaultAchievedMissions()) \
    X(OptionalDate, _lastLoginDate, std::nullopt) \
    X(double, _loginToday, 0) \
    X(double, _numRandomMatchesToday, 0) \
    X(double, _numMatchesEmotesUsedToday, 0) \
    X(double, _numWatchVideoAdsToday, 0) \
    X(double, _numCompletedDailyMissions, 0) \
    X(double, _numNicknameChanges, 0) \
    X(double, _changeAvatar, 0) \
    X(double, _changeAvatarFrame, 0) \
    X(double, _changeWallpaper, 0) \
    X(double, _numRandomMatchesInNormal, 0) \
    X(double, _numRandomMatchesInItem, 0) \
    X(double, _numRandomMatchesInFour, 0) \
    X(double, _numFriendMatchesInNormal, 0) \
    X(double, _numFriendMatchesInItem, 0) \
    X(double, _numFriendMatchesInFour, 0) \
    X(double, _numRandomMatchWinsInNormal, 0) \
    X(double, _numRandomMatchWinsInItem, 0) \
    X(double, _numRandomMatchWinsInFour, 0) \
    X(double, _numMatchesEmotesUsed, 0) \
    X(double, _numLogins, 0) \
    X(double, _numWatchVideoAds, 0) \
    X(double, _forcedCpuMatchCount, 0) \
    X(RecordList, _randomMatchRecords, {}) \
    X(NumberRecord, _matchingBanList, {}) \
    X(TextList, _linkedUIDs, {}) \
    X(NestedNumberRecord, _rankingFixedDate, perModeRecords()) \
    X(NestedNumberRecord, _numCrowns, perModeRecords()) \
    X(TextList, _matchReviews, {})
// clang-format on

// The saved fields alone, with their defaults. `_installDate` and `_updatedBannedWords`
// get their launch defaults (now, the built-in banned words) from PlayerData::load.
struct PlayerFields {
    static NumberRecord defaultRating();
    static TripleRecord defaultRecord();
    static NestedNumberRecord defaultAchievedMissions();
    static NestedNumberRecord perModeRecords();

#define VEXLO_DECLARE_FIELD(type, key, ...) type key = __VA_ARGS__;
    VEXLO_PLAYER_DATA_FIELDS(VEXLO_DECLARE_FIELD)
#undef VEXLO_DECLARE_FIELD
};

// What a launch supplies that the save cannot: the time of the launch (the install date of
// a first launch) and the built-in banned-word list, whose copy is the default of
// `_updatedBannedWords`.
struct PlayerLoadContext {
    DateTime now;
    TextList bannedWords;
};

// The suffix of a rule mode's saved keys: "" in Normal Mode, "_item" and "_four" otherwise.
std::string_view ruleModeSuffix(RuleMode ruleMode);

// The key of a season's entries in the per-season records: "season15".
inline std::string seasonKey(int season)
{
    return "season" + std::to_string(season);
}

class PlayerData : public PlayerFields {
public:
    static constexpr double DEFAULT_RATING = 1500;
    static constexpr std::size_t RECENT_WATCHWORDS_LIMIT = 4;
    static constexpr std::size_t RECENT_WIN_TURNS_LIMIT = 10;

    // Items owned beyond each kind's default item; derived, not saved.
    double _numAvatars = 0;
    double _numAvatarFrames = 0;
    double _numWallpapers = 0;

    PlayerData() = default;
    PlayerData(PlayerData const&) = delete;
    PlayerData& operator=(PlayerData const&) = delete;

    // The saved keys in the order launch reads them.
    static std::vector<std::string_view> const& keys();

    // Loads every key from the store (its default where absent or unusable), writes back
    // `_installDate`, `_initialNickname` and `_nickname`, derives the owned counts and
    // flushes once. The store must outlive this object.
    void load(LocalStore& store, PlayerLoadContext const& context);
    bool hasStore() const { return _store != nullptr; }

    // Gives every season from currentSeason down to 1 a rating of 1500 and an empty record
    // in each rule mode where it has none. Stores nothing: tied fields follow with the next
    // flush.
    void avoidNullObject(int currentSeason);
    // `_numAvatars` and its twins from the owned lists (the default item is not counted).
    void updateOwnedCounts();

    // Writes the field (a member of this object) under its key; it reaches the disk with
    // the next flush. Throws std::invalid_argument for anything that is not a saved field.
    template <class T>
    requires(!std::is_array_v<T> && !std::is_pointer_v<T>) void store(T const& field)
    {
        storeIndex(indexOfField(&field));
    }
    // The same by key name, for code that builds per-mode names.
    void storeKey(std::string_view key);
    template <class T, class U> void setAndStore(T& field, U&& value)
    {
        field = std::forward<U>(value);
        store(field);
    }
    // Writes tied fields that changed in place, then commits everything stored since the
    // last successful flush. False when the disk refused; the fields stay as they are, the
    // keys stay pending for the next flush, and the save-failure handler has been told (so a
    // caller has nothing left to do about it). Without a store (a model test) it does nothing
    // and returns true.
    bool flush();
    // Called on the first refused flush of a failure episode, which lasts until a flush
    // succeeds again: one report for a disk that stays full, however often the game saves.
    // NOTE: runs inside flush(), in the middle of whatever operation is saving; defer anything
    // that touches the screens.
    void onSaveFailure(std::function<void()> handler) { _onSaveFailure = std::move(handler); }
    bool saveFailing() const { return _saveFailing; }

    // The per-mode twins of a family.
    NumberRecord& rating(RuleMode ruleMode);
    // The rating of a season key ("season15"): DEFAULT_RATING for a season not played yet.
    double seasonRating(RuleMode ruleMode, std::string_view season);
    TripleRecord& record(RuleMode ruleMode);
    TripleRecord& friendRecord(RuleMode ruleMode);
    TextList& recentWatchwords(RuleMode ruleMode);
    std::string& lastWatchword(RuleMode ruleMode);
    NumberList& recentWinTurns(RuleMode ruleMode);
    SaveRecord& todayWins(RuleMode ruleMode);
    SaveRecord& todayRating(RuleMode ruleMode);

    // After a friend match: the watchword gets a [0, 0, 0] record if it has none and moves
    // to the end of the recent watchwords (the oldest dropped to keep at most 4). Stores
    // both keys; the caller flushes.
    void rememberWatchword(RuleMode ruleMode, std::string_view watchword);
    // After a random-match win: the turn is appended to the recent win turns (the oldest
    // dropped to keep at most 10). Stores the key; the caller flushes.
    void rememberWinTurn(RuleMode ruleMode, double turn);

    // The field's current value as one line of plain JSON; none for a key that is not saved.
    std::optional<std::string> valueAsJson(std::string_view key) const;
    // Keys whose saved value could not be used at load (they hold their defaults).
    std::vector<std::string> const& unusableKeys() const { return _unusableKeys; }
    bool isTied(std::string_view key) const;

private:
    std::size_t indexOfField(void const* field) const;
    std::size_t indexOfKey(std::string_view key) const;
    void storeIndex(std::size_t index);

    LocalStore* _store = nullptr;
    // The value each tied field had when it was last handed to the store.
    PlayerFields _storedCopy;
    std::vector<bool> _tied = std::vector<bool>(keys().size(), false);
    std::vector<std::string> _unusableKeys;
    std::function<void()> _onSaveFailure;
    bool _saveFailing = false;
};

} // namespace vexlo
