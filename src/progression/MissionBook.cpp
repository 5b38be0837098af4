/*
 * Finds the current step of each mission by comparing a named number of the player's data with the
 * step targets and with the claimed entries of the achievement record, then writes newly reached
 * or paid steps back into that record. A table of member pointers resolves the counter names, and
 * parsed achievement keys give an index of claimed steps. The walk in currentStepId uses that
 * index and appends loop steps to this object's tables, so a generated step has to come out of
 * that walk before step or claim can find it. On a new day updateLoginDate has to run before the
 * daily passes, or they read yesterday's counters.
 */
#include "progression/MissionBook.h"

#include "app/ScoreText.h"
#include "app/Wallet.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace vexlo {

namespace {

constexpr std::int64_t MS_PER_DAY = 24LL * 60 * 60 * 1000;
constexpr std::string_view TARGET_MARK = "＊";

struct Counter {
    std::string_view name;
    double PlayerData::*field;
    // Derived counts are not saved keys.
    bool saved;
};

// Registers a field only when its type is exactly double; for other types the body is empty, so a
// mission naming such a field would find no counter and read 0. The cast turns a pointer to a
// PlayerFields member into one that applies to PlayerData, the type the derived counts use.
template <class T> void addCounter(std::vector<Counter>& counters, std::string_view name, T PlayerFields::*field)
{
    if constexpr (std::is_same_v<T, double>)
        counters.push_back({name, static_cast<double PlayerData::*>(field), true});
}

// Every number of the player's data is a counter a mission may watch.
std::vector<Counter> const& counters()
{
    // Built on the first call and never changed afterwards, so the pointers findCounter returns
    // stay valid for the whole run.
    static std::vector<Counter> const table = [] {
        std::vector<Counter> result;
#define VEXLO_ADD_COUNTER(type, key, ...) addCounter<type>(result, #key, &PlayerFields::key);
        // Expands to one addCounter call per listed field, so a new double field becomes a counter
        // by itself, while a derived count has to be added by hand below.
        VEXLO_PLAYER_DATA_FIELDS(VEXLO_ADD_COUNTER)
#undef VEXLO_ADD_COUNTER
        result.push_back({"_numAvatars", &PlayerData::_numAvatars, false});
        result.push_back({"_numAvatarFrames", &PlayerData::_numAvatarFrames, false});
        result.push_back({"_numWallpapers", &PlayerData::_numWallpapers, false});
        return result;
    }();
    return table;
}

Counter const* findCounter(std::string_view name)
{
    for (Counter const& counter : counters())
        if (counter.name == name)
            return &counter;
    return nullptr;
}

// The calendar day of an instant at a UTC offset, counted from the epoch.
std::int64_t calendarDay(std::int64_t epochMs, int offsetMinutes)
{
    // The offset is added before dividing so that days break at local midnight: 54,000,000 ms
    // (15:00 UTC) at +540 minutes becomes 86,400,000 ms, which is day 1 and not day 0.
    std::int64_t const local = epochMs + static_cast<std::int64_t>(offsetMinutes) * 60000;
    // Integer division rounds toward zero and would merge the day before the epoch with day 0. The
    // negative branch rounds down instead: -1 ms and -86,400,000 ms both give day -1.
    return local >= 0 ? local / MS_PER_DAY : -((-local + MS_PER_DAY - 1) / MS_PER_DAY);
}

NumberRecord const* categoryRecord(PlayerData const& data, MissionCategory category)
{
    return data._achievedMissions.find(missionCategoryName(category));
}

std::string titleFor(Mission const& mission, double target, bool japanese)
{
    std::string title = japanese ? mission.titleJa : mission.titleEn;
    // Replaces the first mark only, by its length in bytes, since the mark is not a single-byte
    // character. A title without a mark stays as it is.
    if (auto const at = title.find(TARGET_MARK); at != std::string::npos)
        title.replace(at, TARGET_MARK.size(), numberText(target));
    return title;
}

// "0_<mission>_<step>" as the mission key and a step id from 1; none for any other text.
std::optional<std::pair<std::size_t, int>> parseAchievementKey(std::string_view key)
{
    // The shortest valid key adds four characters to the set name: two underscores and one digit
    // each for mission and step.
    if (key.size() < MISSION_SET.size() + 4 || !key.starts_with(MISSION_SET) || key[MISSION_SET.size()] != '_')
        return std::nullopt;
    std::string_view const rest = key.substr(MISSION_SET.size() + 1);
    auto const split = rest.find('_');
    if (split == 0 || split == std::string_view::npos || split + 1 == rest.size())
        return std::nullopt;
    std::string_view const missionText = rest.substr(0, split);
    std::string_view const stepText = rest.substr(split + 1);
    std::size_t mission = 0;
    int step = 0;
    auto const [missionEnd, missionError]
        = std::from_chars(missionText.data(), missionText.data() + missionText.size(), mission);
    auto const [stepEnd, stepError] = std::from_chars(stepText.data(), stepText.data() + stepText.size(), step);
    // Both numbers must use up their whole text, so "0_7_4_1" fails because "4_1" stops at the
    // underscore. The step is parsed as a signed int, hence the test against 1, which also lets
    // callers subtract 1 for an index.
    if (missionError != std::errc {} || missionEnd != missionText.data() + missionText.size()
        || stepError != std::errc {} || stepEnd != stepText.data() + stepText.size() || step < 1)
        return std::nullopt;
    return std::pair {mission, step};
}

int groupOrder(MissionBook::RowState state)
{
    return static_cast<int>(state);
}

} // namespace

MissionBook::MissionBook()
    : _main(builtInMainMissions())
    , _daily(builtInDailyMissions())
{
}

MissionTable const& MissionBook::table(MissionCategory category) const
{
    return category == MissionCategory::Main ? _main : _daily;
}

MissionTable& MissionBook::mutableTable(MissionCategory category)
{
    return category == MissionCategory::Main ? _main : _daily;
}

double MissionBook::counter(PlayerData const& data, std::string_view var)
{
    Counter const* found = findCounter(var);
    return found ? data.*(found->field) : 0;
}

bool MissionBook::isVideoCounter(std::string_view var)
{
    return var == "_numWatchVideoAdsToday" || var == "_numWatchVideoAds";
}

MissionBook::StepState MissionBook::stepState(PlayerData const& data, MissionCategory category, std::string_view key)
{
    NumberRecord const* record = categoryRecord(data, category);
    double const* state = record ? record->find(key) : nullptr;
    // The negated comparison also sends a NaN state to None, which a plain "below 1" test would
    // let through.
    if (!state || !(*state >= 1))
        return StepState::None;
    return *state >= 2 ? StepState::Claimed : StepState::Receivable;
}

// Step ids start at 1 and the vector at 0. The id is tested before the cast, because a negative
// one would turn into a huge index. The returned pointer lasts only until currentStepId appends to
// the same mission.
MissionStep const* MissionBook::step(MissionCategory category, std::size_t missionKey, int stepId) const
{
    MissionTable const& missions = table(category);
    if (missionKey >= missions.missions.size() || stepId < 1)
        return nullptr;
    auto const& steps = missions.missions[missionKey].steps;
    return static_cast<std::size_t>(stepId) <= steps.size() ? &steps[static_cast<std::size_t>(stepId) - 1] : nullptr;
}

MissionBook::ClaimedSteps MissionBook::claimedSteps(MissionCategory category, PlayerData const& data) const
{
    ClaimedSteps claimed(table(category).missions.size());
    NumberRecord const* record = categoryRecord(data, category);
    if (!record)
        return claimed;
    for (auto const& [key, state] : *record) {
        if (!(state >= 2))
            continue;
        auto const parsed = parseAchievementKey(key);
        // Keys that do not parse or that name a mission outside the table are passed over here and
        // stay in the record untouched.
        if (!parsed || parsed->first >= claimed.size())
            continue;
        std::vector<bool>& steps = claimed[parsed->first];
        auto const index = static_cast<std::size_t>(parsed->second - 1);
        // The list grows only as far as the highest claimed step, and gaps stay false. Readers
        // must therefore take an index past its end as not claimed, as currentStepId does.
        if (index >= steps.size())
            steps.resize(index + 1, false);
        steps[index] = true;
    }
    return claimed;
}

int MissionBook::currentStepId(MissionCategory category, std::size_t missionKey, PlayerData const& data)
{
    // Builds a fresh index for a single mission. Passes over a whole table build the index once
    // and call the other overload.
    return currentStepId(category, missionKey, data, claimedSteps(category, data));
}

// Returns the first step that is either not reached or not claimed. With targets 1, 5, 10 and a
// loop of 5, a counter of 17 and three claimed steps, the walk appends target 15 and returns 4;
// once step 4 is claimed too, it appends 20 and returns 5.
int MissionBook::currentStepId(
    MissionCategory category, std::size_t missionKey, PlayerData const& data, ClaimedSteps const& claimed)
{
    MissionTable& missions = mutableTable(category);
    if (missionKey >= missions.missions.size())
        return 0;
    Mission& mission = missions.missions[missionKey];
    if (mission.steps.empty())
        return 0;
    double const value = counter(data, mission.var);
    // A counter at zero shows the first step whatever the record says.
    if (value == 0)
        return 1;
    std::vector<bool> const& done = claimed[missionKey];
    // Each turn past a claimed step needs one more claimed key, so the walk ends within the
    // number of keys the record holds, whatever the counter says.
    for (std::size_t n = 1;; ++n) {
        MissionStep const& current = mission.steps[n - 1];
        if (value < current.condition)
            return static_cast<int>(n);
        if (n > done.size() || !done[n - 1])
            return static_cast<int>(n);
        if (n == mission.steps.size()) {
            // With no loop the last step remains current after its claim, so the list can still
            // show the mission as claimed.
            if (!mission.loop)
                return static_cast<int>(n);
            // The append may move the steps and leave the reference to the current one dangling.
            // The new step is computed before that, and the next turn fetches its step again by
            // index.
            mission.steps.push_back({current.condition + mission.loop->condition, mission.loop->amount});
        }
    }
}

std::string MissionBook::getCurrentStepID(MissionCategory category, std::size_t missionKey, PlayerData const& data)
{
    int const id = currentStepId(category, missionKey, data);
    return id == 0 ? std::string() : std::to_string(id);
}

bool MissionBook::testAllStepCompleted(Mission const& mission, int stepId)
{
    return !mission.loop && stepId >= static_cast<int>(mission.steps.size());
}

bool MissionBook::updateLoginDate(PlayerData& data, DateTime now)
{
    bool newDay = !data._lastLoginDate;
    if (!newDay) {
        // Both days on today's calendar: a zone change while away moves no day by itself.
        int const offset = now.utcOffsetMinutes();
        newDay = calendarDay(data._lastLoginDate->epochMs(), offset) != calendarDay(now.epochMs(), offset);
    }
    if (newDay) {
        // The counters to reset come from the daily table itself, so whatever a daily mission
        // watches is zeroed each new day. This includes `_loginToday`, which is why it is set to 1
        // only after the loop.
        for (Mission const& mission : _daily.missions) {
            Counter const* found = findCounter(mission.var);
            if (!found)
                continue;
            data.*(found->field) = 0;
            if (found->saved)
                data.storeKey(found->name);
        }
        data.setAndStore(data._loginToday, 1);
        data._achievedMissions.set(missionCategoryName(MissionCategory::Daily), NumberRecord {});
        data.store(data._achievedMissions);
        data.setAndStore(data._numLogins, data._numLogins + 1);
    }
    data.setAndStore(data._lastLoginDate, now);
    data.flush();
    return newDay;
}

std::vector<std::string> MissionBook::updateAchievedMissions(MissionCategory category, PlayerData& data)
{
    std::vector<std::string> achieved;
    // Nothing is claimed here: one index serves the whole pass.
    ClaimedSteps const claimed = claimedSteps(category, data);
    std::size_t const count = table(category).missions.size();
    for (std::size_t key = 0; key < count; ++key) {
        int const stepId = currentStepId(category, key, data, claimed);
        if (stepId == 0)
            continue;
        // Fetched after currentStepId, which may have appended the very step it returned.
        Mission const& mission = table(category).missions[key];
        MissionStep const& current = mission.steps[static_cast<std::size_t>(stepId) - 1];
        std::string achievement = achievementKey(key, stepId);
        // A step already at 1 or 2 is skipped, so repeated calls neither report it nor count it
        // twice. At most one step per mission is recorded in a pass, because the next one becomes
        // current only after a claim.
        if (!(counter(data, mission.var) >= current.condition)
            || stepState(data, category, achievement) != StepState::None)
            continue;
        data._achievedMissions[missionCategoryName(category)].set(achievement, 1);
        data.store(data._achievedMissions);
        // With the other four daily missions achieved the count is 4, which the last mission in
        // the table then reads as its target in this same loop.
        if (category == MissionCategory::Daily)
            data.setAndStore(data._numCompletedDailyMissions, data._numCompletedDailyMissions + 1);
        achieved.push_back(std::move(achievement));
    }
    data.flush();
    return achieved;
}

bool MissionBook::knownKey(MissionCategory category, std::string_view key) const
{
    auto const parsed = parseAchievementKey(key);
    if (!parsed)
        return false;
    MissionTable const& missions = table(category);
    if (parsed->first >= missions.missions.size())
        return false;
    // Any step id from 1 up is accepted for a mission with a loop; otherwise the listed steps set
    // the limit.
    Mission const& mission = missions.missions[parsed->first];
    // A generated step may not be in this run's copy yet.
    return mission.loop || static_cast<std::size_t>(parsed->second) <= mission.steps.size();
}

bool MissionBook::anyReceivableMissions(MissionCategory category, PlayerData const& data) const
{
    NumberRecord const* record = categoryRecord(data, category);
    if (!record)
        return false;
    for (auto const& [key, state] : *record)
        if (state >= 1 && state < 2 && knownKey(category, key))
            return true;
    return false;
}

std::vector<MissionBook::Row> MissionBook::rows(MissionCategory category, PlayerData& data, bool japanese)
{
    std::vector<Row> result;
    std::size_t const count = table(category).missions.size();
    result.reserve(count);
    bool marked = false;
    ClaimedSteps const claimed = claimedSteps(category, data);
    for (std::size_t key = 0; key < count; ++key) {
        int const stepId = currentStepId(category, key, data, claimed);
        if (stepId == 0)
            continue;
        Mission const& mission = table(category).missions[key];
        MissionStep const& current = mission.steps[static_cast<std::size_t>(stepId) - 1];
        Row row;
        row.missionKey = key;
        row.stepId = stepId;
        row.key = achievementKey(key, stepId);
        row.counter = counter(data, mission.var);
        row.target = current.condition;
        row.amount = current.amount;
        row.title = titleFor(mission, row.target, japanese);
        std::string const target = numberText(row.target);
        if (row.counter >= row.target) {
            row.gaugeFill = 1;
            // The counter is capped at the target only on a final step: 8 against a last target of
            // 5 shows "5 / 5", but "8 / 5" while more steps follow.
            row.progress = (testAllStepCompleted(mission, stepId) ? target : numberText(row.counter)) + " / " + target;
            StepState const state = stepState(data, category, row.key);
            if (state == StepState::Claimed) {
                row.state = RowState::Claimed;
            } else {
                row.state = RowState::Claimable;
                if (state == StepState::None) {
                    data._achievedMissions[missionCategoryName(category)].set(row.key, 1);
                    marked = true;
                }
            }
        } else {
            bool const started = row.counter > 0;
            row.gaugeFill = started && row.target > 0 ? std::clamp(row.counter / row.target, 0.0, 1.0) : 0;
            row.progress = (started ? numberText(row.counter) : std::string("0")) + " / " + target;
            // The video test comes first, so a video mission offers its button even when nothing
            // has been counted yet.
            row.state = isVideoCounter(mission.var) ? RowState::Watch
                : started                           ? RowState::InProgress
                                                    : RowState::NotStarted;
        }
        result.push_back(std::move(row));
    }
    // Stored once after the loop, however many rows were marked, and not flushed here.
    if (marked)
        data.store(data._achievedMissions);
    // The sort must be stable, since only the group is compared and table order has to survive
    // within each group.
    std::stable_sort(result.begin(), result.end(),
        [](Row const& a, Row const& b) { return groupOrder(a.state) < groupOrder(b.state); });
    return result;
}

MissionBook::Claim MissionBook::claim(
    MissionCategory category, std::size_t missionKey, int stepId, PlayerData& data, Wallet& wallet)
{
    Claim result;
    MissionStep const* claimed = step(category, missionKey, stepId);
    if (!claimed)
        return result;
    Mission const& mission = table(category).missions[missionKey];
    double const value = counter(data, mission.var);
    // Set before the checks, so the Watch and OverLimit outcomes carry the reward as well.
    result.amount = claimed->amount;
    if (isVideoCounter(mission.var) && claimed->condition > value) {
        result.outcome = ClaimOutcome::Watch;
        return result;
    }
    std::string const key = achievementKey(missionKey, stepId);
    // The tap of a row that is already claimed, or a stale one of a rebuilt list, pays nothing.
    if (!(value >= claimed->condition) || stepState(data, category, key) == StepState::Claimed)
        return result;
    // The balance is read before the coins are added, and the step is marked only after the wallet
    // accepts them, so a refused payment leaves it claimable.
    double const coins = wallet.coins();
    if (!wallet.addCoins(claimed->amount)) {
        result.outcome = ClaimOutcome::OverLimit;
        return result;
    }
    result.coinsBefore = coins;
    data._achievedMissions[missionCategoryName(category)].set(key, 2);
    data.store(data._achievedMissions);
    data.flush();
    result.outcome = ClaimOutcome::Paid;
    return result;
}

} // namespace vexlo
