/*
 * Moves the player's fields between typed members, a second copy of them as last read or stored,
 * and the LocalStore that holds them by key. load() resets the fields and fills them through the
 * fromSave overloads; storing or flushing turns them back with toSave. A field is tied once it has
 * been read or stored, and flush() writes just the tied fields that differ from their copy. A
 * change to an untied field therefore stays in memory until that field is stored. The per-mode
 * accessors return references to the live fields, which indexOfField() recognises by address.
 */
#include "app/PlayerData.h"

#include "app/LocalStore.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vexlo {

namespace {

// Calls f(index, key, field) for every saved field, in table order.
template <class Fields, class F> void forEachField(Fields& fields, F&& f)
{
    // The member's name is also its save key, through #key, so renaming a member leaves values
    // saved under the old name unread. The index follows the table order, which keys() and _tied
    // share.
    std::size_t index = 0;
#define VEXLO_VISIT_FIELD(type, key, ...) f(index++, std::string_view(#key), fields.key);
    VEXLO_PLAYER_DATA_FIELDS(VEXLO_VISIT_FIELD)
#undef VEXLO_VISIT_FIELD
}

// The same over the fields and their stored copies side by side.
template <class F> void forEachFieldPair(PlayerFields& fields, PlayerFields& copies, F&& f)
{
    std::size_t index = 0;
#define VEXLO_VISIT_FIELD(type, key, ...) f(index++, std::string_view(#key), fields.key, copies.key);
    VEXLO_PLAYER_DATA_FIELDS(VEXLO_VISIT_FIELD)
#undef VEXLO_VISIT_FIELD
}

// Field types to save values.
SaveValue toSave(double number)
{
    return number;
}
SaveValue toSave(bool flag)
{
    return flag;
}
SaveValue toSave(std::string const& text)
{
    return text;
}
SaveValue toSave(DateTime const& date)
{
    return date;
}
SaveValue toSave(OptionalDate const& date)
{
    return date ? SaveValue(*date) : SaveValue();
}
SaveValue toSave(SaveValue const& value)
{
    return value;
}
SaveValue toSave(RuleMode mode)
{
    return ruleModeName(mode);
}
// Declared ahead of both bodies because lists and records nest in each other: a call on a standard
// type inside a template finds only the overloads already declared at that point.
template <class T> SaveValue toSave(std::vector<T> const& list);
template <class T> SaveValue toSave(OrderedRecord<T> const& record);

template <class T> SaveValue toSave(std::vector<T> const& list)
{
    SaveList result;
    result.reserve(list.size());
    for (auto const& element : list)
        result.push_back(toSave(element));
    return result;
}

template <class T> SaveValue toSave(OrderedRecord<T> const& record)
{
    SaveRecord result;
    result.reserve(record.size());
    for (auto const& [key, element] : record)
        result.appendNew(key, toSave(element));
    return result;
}

// Save values to field types; false when the value cannot be one. Numbers and bools take
// what an older or hand-edited save may hold instead (a bool, a number, a text of one).
bool fromSave(SaveValue const& value, double& out)
{
    if (auto const* number = value.getIf<double>()) {
        out = *number;
        return true;
    }
    if (auto const* flag = value.getIf<bool>()) {
        out = *flag ? 1 : 0;
        return true;
    }
    if (auto const* text = value.getIf<std::string>()) {
        std::string_view digits(*text);
        // from_chars skips no leading blanks, so they are trimmed here: " 12 " reads as 12. The
        // cast to unsigned char keeps isspace defined for bytes above 0x7F.
        while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.front())))
            digits.remove_prefix(1);
        while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
            digits.remove_suffix(1);
        double parsed = 0;
        // Parsing ignores the locale and stops at the first foreign character: "12a" yields 12
        // with end short of the "a" and is refused below, as is "inf", which parses but is not
        // finite.
        auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        // A text that is not wholly a number gives the default rather than a NaN count.
        if (digits.empty() || error != std::errc {} || end != digits.data() + digits.size() || !std::isfinite(parsed))
            return false;
        out = parsed;
        return true;
    }
    return false;
}

bool fromSave(SaveValue const& value, bool& out)
{
    if (auto const* flag = value.getIf<bool>()) {
        out = *flag;
        return true;
    }
    if (auto const* number = value.getIf<double>()) {
        // NaN compares unequal to 0, so without its own test it would read as true.
        out = *number != 0 && !std::isnan(*number);
        return true;
    }
    if (auto const* text = value.getIf<std::string>(); text != nullptr && (*text == "true" || *text == "false")) {
        out = *text == "true";
        return true;
    }
    return false;
}

bool fromSave(SaveValue const& value, std::string& out)
{
    auto const* text = value.getIf<std::string>();
    if (text != nullptr)
        out = *text;
    return text != nullptr;
}

bool fromSave(SaveValue const& value, DateTime& out)
{
    auto const* date = value.getIf<DateTime>();
    if (date != nullptr)
        out = *date;
    return date != nullptr;
}

bool fromSave(SaveValue const& value, OptionalDate& out)
{
    // None is a valid state here and clears the date, whereas the DateTime overload refuses it and
    // leaves its field alone.
    if (value.isNone()) {
        out.reset();
        return true;
    }
    auto const* date = value.getIf<DateTime>();
    if (date != nullptr)
        out = *date;
    return date != nullptr;
}

// A text that names no rule mode plays Normal Mode (and is saved so with the next choice on
// the home); only a value that is no text at all is unusable.
bool fromSave(SaveValue const& value, RuleMode& out)
{
    auto const* text = value.getIf<std::string>();
    if (text != nullptr)
        out = parseRuleMode(*text).value_or(RuleMode::Normal);
    return text != nullptr;
}

bool fromSave(SaveValue const& value, SaveValue& out)
{
    out = value;
    return true;
}

template <class T> bool fromSave(SaveValue const& value, std::vector<T>& out);
template <class T> bool fromSave(SaveValue const& value, OrderedRecord<T>& out);

template <class T> bool fromSave(SaveValue const& value, std::vector<T>& out)
{
    auto const* list = value.getIf<SaveList>();
    if (list == nullptr)
        return false;
    // All or nothing: elements go into a local list, and one that cannot be converted refuses the
    // whole, leaving out untouched. For numbers, ["1", true, 2] reads as 1, 1, 2, but [1, "x"]
    // fails.
    std::vector<T> result(list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        if (!fromSave((*list)[i], result[i]))
            return false;
    }
    out = std::move(result);
    return true;
}

template <class T> bool fromSave(SaveValue const& value, OrderedRecord<T>& out)
{
    auto const* record = value.getIf<SaveRecord>();
    if (record == nullptr)
        return false;
    OrderedRecord<T> result;
    result.reserve(record->size());
    for (auto const& [key, element] : *record) {
        T converted {};
        if (!fromSave(element, converted))
            return false;
        // The keys come from a record that already holds them, so the linear search of set() is
        // skipped; the order of the save is kept.
        result.appendNew(key, std::move(converted));
    }
    out = std::move(result);
    return true;
}

template <class T> T& pickByMode(RuleMode ruleMode, T& normal, T& item, T& four)
{
    // Returns a reference to one of the three arguments, never a copy, so callers can change the
    // field and then store it by address.
    switch (ruleMode) {
    case RuleMode::Item:
        return item;
    case RuleMode::Four:
        return four;
    case RuleMode::Normal:
        break;
    }
    return normal;
}

} // namespace

NumberRecord PlayerFields::defaultRating()
{
    return NumberRecord {{"season1", PlayerData::DEFAULT_RATING}};
}

TripleRecord PlayerFields::defaultRecord()
{
    return TripleRecord {{"season1", {0, 0, 0}}, {"Lv1", {0, 0, 0}}, {"Lv2", {0, 0, 0}}, {"Lv3", {0, 0, 0}},
        {"Lv4", {0, 0, 0}}, {"Lv5", {0, 0, 0}}};
}

NestedNumberRecord PlayerFields::defaultAchievedMissions()
{
    return NestedNumberRecord {{"_mainMissions", {}}, {"_dailyMissions", {}}};
}

NestedNumberRecord PlayerFields::perModeRecords()
{
    NestedNumberRecord records;
    // One empty record per mode, keyed by the mode's name in RULE_MODES order; appendNew relies on
    // those names being distinct.
    for (RuleMode mode : RULE_MODES)
        records.appendNew(std::string(ruleModeName(mode)), {});
    return records;
}

std::string_view ruleModeSuffix(RuleMode ruleMode)
{
    // Matches the naming of the per-mode fields: "_rating" becomes "_rating_item" or
    // "_rating_four", and stays "_rating" for Normal.
    switch (ruleMode) {
    case RuleMode::Item:
        return "_item";
    case RuleMode::Four:
        return "_four";
    case RuleMode::Normal:
        break;
    }
    return "";
}

std::vector<std::string_view> const& PlayerData::keys()
{
    // Built once, on the first call, from a throwaway PlayerFields. The views point at string
    // literals from the field table, so they outlive that object.
    static std::vector<std::string_view> const KEYS = [] {
        std::vector<std::string_view> keys;
        PlayerFields fields;
        forEachField(fields, [&](std::size_t, std::string_view key, auto const&) { keys.push_back(key); });
        return keys;
    }();
    return KEYS;
}

void PlayerData::load(LocalStore& localStore, PlayerLoadContext const& context)
{
    _store = &localStore;
    // Assigned through the base type, so what PlayerData itself adds, such as the _store set just
    // above, is kept.
    static_cast<PlayerFields&>(*this) = PlayerFields {};
    // Set before the loop so that a saved date replaces it; on a first launch this one remains and
    // is stored below.
    _installDate = context.now;
    _updatedBannedWords = context.bannedWords;
    _storedCopy = PlayerFields {};
    _tied.assign(keys().size(), false);
    _unusableKeys = localStore.unreadableKeys();
    bool wrongType = false;
    bool nicknameLoaded = false;

    forEachFieldPair(*this, _storedCopy, [&](std::size_t index, std::string_view key, auto& field, auto& copy) {
        // A missing key keeps its default and stays untied, so flush() will not write it until
        // something stores it.
        SaveValue const* stored = localStore.find(key);
        if (stored == nullptr)
            return;
        // Conversion works on a duplicate, so a failed one leaves the default in the field. The
        // key also stays untied, and flush() alone does not overwrite the unusable value.
        auto converted = field;
        if (!fromSave(*stored, converted)) {
            _unusableKeys.emplace_back(key);
            wrongType = true;
            return;
        }
        field = converted;
        // With field and copy equal, flush() sees no change. A number saved as the text "7" is
        // used as 7 here but stays text in the store until it changes or is stored.
        copy = std::move(converted);
        _tied[index] = true;
        if (key == "_nickname")
            nicknameLoaded = true;
    });
    // Without a saved nickname a player is called by the initial one, itself as loaded.
    if (!nicknameLoaded)
        _nickname = _initialNickname;

    // A value of the wrong type is overwritten as soon as its key is stored again; the
    // store keeps a copy of the file as it is now aside first.
    if (wrongType)
        localStore.keepCopyAside();

    // The first launch fixes the install date and the nickname.
    store(_installDate);
    store(_initialNickname);
    store(_nickname);
    // Runs after the lists are loaded and before flush(), which then compares the recomputed
    // counts.
    updateOwnedCounts();
    flush();
}

void PlayerData::avoidNullObject(int currentSeason)
{
    // Fills gaps only: a season that has an entry keeps its value and place. With currentSeason 3
    // and only "season1" present, seasons 3 and 2 are added for each mode; with 0 or less nothing
    // happens. Nothing is stored here, so saving is left to a later store or flush.
    for (int season = currentSeason; season >= 1; --season) {
        std::string const key = seasonKey(season);
        for (RuleMode mode : RULE_MODES) {
            NumberRecord& ratings = rating(mode);
            if (!ratings.contains(key))
                ratings.set(key, DEFAULT_RATING);
            TripleRecord& records = record(mode);
            if (!records.contains(key))
                records.set(key, Triple {0, 0, 0});
        }
    }
}

void PlayerData::updateOwnedCounts()
{
    // An owned list is never empty in play; a damaged one must not show -1 items.
    auto beyondDefault
        = [](TextList const& owned) { return owned.empty() ? 0.0 : static_cast<double>(owned.size() - 1); };
    // The counts are list sizes less one: three owned entries give 2, and one entry or none gives
    // 0.
    _numAvatars = beyondDefault(_ownedCharas);
    _numAvatarFrames = beyondDefault(_ownedFrames);
    _numWallpapers = beyondDefault(_ownedWallpapers);
}

std::size_t PlayerData::indexOfField(void const* field) const
{
    // keys().size() is one past the last valid index and stands for "not found". The match is by
    // address, so a reference to the member itself is needed; an equal value held in a local
    // variable throws.
    std::size_t found = keys().size();
    forEachField(*this, [&](std::size_t index, std::string_view, auto const& member) {
        if (static_cast<void const*>(&member) == field)
            found = index;
    });
    if (found == keys().size())
        throw std::invalid_argument("PlayerData::store: not a saved field of this object");
    return found;
}

std::size_t PlayerData::indexOfKey(std::string_view key) const
{
    auto const& all = keys();
    auto it = std::find(all.begin(), all.end(), key);
    if (it == all.end())
        throw std::invalid_argument("PlayerData::store: no saved key " + std::string(key));
    return static_cast<std::size_t>(it - all.begin());
}

void PlayerData::storeKey(std::string_view key)
{
    storeIndex(indexOfKey(key));
}

void PlayerData::storeIndex(std::size_t target)
{
    // The fields have different types and cannot be indexed at run time, so all are visited and
    // the others skipped. The value is handed to the store even when unchanged, and the field is
    // tied from then on. Without a store, only the copy and the tie are updated.
    forEachFieldPair(*this, _storedCopy, [&](std::size_t index, std::string_view key, auto& field, auto& copy) {
        if (index != target)
            return;
        copy = field;
        _tied[index] = true;
        if (_store != nullptr)
            _store->write(key, toSave(field));
    });
}

bool PlayerData::flush()
{
    // With no store attached there is nothing to save, which counts as success.
    if (_store == nullptr)
        return true;
    forEachFieldPair(*this, _storedCopy, [&](std::size_t index, std::string_view key, auto& field, auto& copy) {
        if (!_tied[index] || field == copy)
            return;
        // The copy is updated before the store's own flush, so after a failure the next call does
        // not write this value again; it does call _store->flush() again.
        copy = field;
        _store->write(key, toSave(field));
    });
    if (_store->flush()) {
        _saveFailing = false;
        return true;
    }
    // One notice per run of failures: fail, fail, success, fail calls back twice. The flag is set
    // before the callback, so a flush made inside it that fails too does not call back again.
    if (!_saveFailing) {
        _saveFailing = true;
        if (_onSaveFailure)
            _onSaveFailure();
    }
    return false;
}

bool PlayerData::isTied(std::string_view key) const
{
    // An unknown key throws std::invalid_argument rather than answering false.
    return _tied[indexOfKey(key)];
}

NumberRecord& PlayerData::rating(RuleMode mode)
{
    return pickByMode(mode, _rating, _rating_item, _rating_four);
}
double PlayerData::seasonRating(RuleMode mode, std::string_view season)
{
    // Looks without adding: operator[] would append a 0 for an unknown season, where this answers
    // DEFAULT_RATING and leaves the record as it was.
    double const* stored = rating(mode).find(season);
    return stored ? *stored : DEFAULT_RATING;
}
TripleRecord& PlayerData::record(RuleMode mode)
{
    return pickByMode(mode, _record, _record_item, _record_four);
}
TripleRecord& PlayerData::friendRecord(RuleMode mode)
{
    return pickByMode(mode, _friendRecord, _friendRecord_item, _friendRecord_four);
}
TextList& PlayerData::recentWatchwords(RuleMode mode)
{
    return pickByMode(mode, _recentWatchwords, _recentWatchwords_item, _recentWatchwords_four);
}
std::string& PlayerData::lastWatchword(RuleMode mode)
{
    return pickByMode(mode, _lastWatchword, _lastWatchword_item, _lastWatchword_four);
}
NumberList& PlayerData::recentWinTurns(RuleMode mode)
{
    return pickByMode(mode, _recentWinTurns, _recentWinTurns_item, _recentWinTurns_four);
}
SaveRecord& PlayerData::todayWins(RuleMode mode)
{
    return pickByMode(mode, _todayWins, _todayWins_item, _todayWins_four);
}
SaveRecord& PlayerData::todayRating(RuleMode mode)
{
    return pickByMode(mode, _todayRating, _todayRating_item, _todayRating_four);
}

void PlayerData::rememberWatchword(RuleMode ruleMode, std::string_view watchword)
{
    // The watchword must not be a view into the recent list, because the erase below moves or
    // destroys that text before it is appended.
    TripleRecord& records = friendRecord(ruleMode);
    if (!records.contains(watchword))
        records.set(watchword, Triple {0, 0, 0});
    TextList& recent = recentWatchwords(ruleMode);
    auto listed = std::find(recent.begin(), recent.end(), watchword);
    // The list runs from oldest to newest without repeats: using b again turns a, b, c into a, c,
    // b. Only a new word can push out the oldest, and a word pushed out keeps its entry in the
    // friend record.
    if (listed != recent.end()) {
        recent.erase(listed);
    } else {
        if (recent.size() >= RECENT_WATCHWORDS_LIMIT)
            recent.erase(recent.begin());
    }
    recent.emplace_back(watchword);
    store(records);
    store(recent);
}

void PlayerData::rememberWinTurn(RuleMode ruleMode, double turn)
{
    // Unlike watchwords, equal turns are all kept. At the limit the oldest leaves first, so the
    // list holds the latest wins in order.
    NumberList& turns = recentWinTurns(ruleMode);
    if (turns.size() >= RECENT_WIN_TURNS_LIMIT)
        turns.erase(turns.begin());
    turns.push_back(turn);
    store(turns);
}

std::optional<std::string> PlayerData::valueAsJson(std::string_view key) const
{
    // Stays empty when no saved field has this key. The value comes from the live field, so it
    // includes changes not yet flushed.
    std::optional<std::string> json;
    forEachField(*this, [&](std::size_t, std::string_view fieldKey, auto const& field) {
        // The output is compact and leaves non-ASCII characters unescaped. The replace handler
        // puts U+FFFD for invalid UTF-8, where the default handler would throw.
        if (fieldKey == key)
            json = toPlainJson(toSave(field)).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    });
    return json;
}

} // namespace vexlo
