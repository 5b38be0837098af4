#pragma once
// The missions evaluated against the player's data: which step of each mission is current,
// which steps are newly achieved, the day change that starts the daily missions over, the rows
// the missions screen lists and the claim of a reward. No display and no timers: the missions
// screen turns the results into pictures, sounds and analytics.
//
// The achievement record `_achievedMissions` maps each category name to a record from
// achievement key ("0_7_4") to state: absent (not achieved), 1 (achieved, reward receivable) or
// 2 (claimed). Entries are never removed, except that the whole daily record is replaced by an
// empty one on a new calendar day; keys no table names and categories no one knows stay as they
// were loaded.
//
// Steps of endless missions are generated from the `loop` rule when the previous step is claimed
// and kept in this object's copy of the tables; after a restart they are generated again from
// the counters and the achievement record.
//
// Traps:
// - A saved state that is neither 1 nor 2 (a hand-edited save) reads as: 2 or more claimed,
//   1 up to 2 receivable, below 1 not achieved. So a claimed step never pays again.
// - Every operation that changes the data stores the keys it changed; updateLoginDate and
//   updateAchievedMissions also flush, the row builder and claim leave the flush to the caller
//   only where said.

#include "app/DateTime.h"
#include "app/PlayerData.h"
#include "progression/MissionTables.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

class Wallet;

class MissionBook {
public:
    enum class StepState { None, Receivable, Claimed };
    // How a row shows, in the order the list groups them.
    enum class RowState {
        Claimable, // reached, not claimed: the claim button
        Watch, // a video mission not reached: the watch button
        InProgress, // counted, not reached: locked
        NotStarted, // nothing counted yet: locked
        Claimed, // no button
    };
    enum class ClaimOutcome {
        Paid,
        // The button of a video mission not reached: it starts a video instead.
        Watch,
        // The coins would pass the limit: nothing changes, the step stays receivable.
        OverLimit,
        // Not reached, already claimed or no such step (a second tap on a claimed row).
        NotReceivable,
    };

    struct Row {
        std::size_t missionKey = 0;
        int stepId = 0;
        std::string key; // "0_7_4"
        RowState state = RowState::NotStarted;
        double counter = 0;
        double target = 0;
        double amount = 0;
        // The title with the target in place of its "＊".
        std::string title;
        std::string progress; // "3 / 5"
        // 0 to 1.
        double gaugeFill = 0;
    };

    struct Claim {
        ClaimOutcome outcome = ClaimOutcome::NotReceivable;
        double amount = 0;
        // The balance before a paid claim.
        double coinsBefore = 0;
    };

    // Copies of the built-in tables.
    MissionBook();

    MissionTable const& table(MissionCategory category) const;

    // The value of a counter by name (0 for a name that is no counter of the player's data).
    static double counter(PlayerData const& data, std::string_view var);
    static bool isVideoCounter(std::string_view var);
    static StepState stepState(PlayerData const& data, MissionCategory category, std::string_view key);

    // The step to show and test (1, 2, ...), or 0 for a mission without steps. Generates the
    // next step of an endless mission when every earlier step is claimed.
    int currentStepId(MissionCategory category, std::size_t missionKey, PlayerData const& data);
    // The same as text: "1", ..., or "" for none.
    std::string getCurrentStepID(MissionCategory category, std::size_t missionKey, PlayerData const& data);
    // True when the mission has no step after this one and no loop.
    static bool testAllStepCompleted(Mission const& mission, int stepId);

    // The day change at `now` (a local time): on a first evaluation or a new calendar day the
    // daily counters start over, `_loginToday` becomes 1, the daily record is emptied and one
    // login day is added. `_lastLoginDate` becomes now in every case. True on a new day.
    // A last date in the future (the device clock set back) is a day change when its calendar
    // day differs, like any other.
    bool updateLoginDate(PlayerData& data, DateTime now);
    // Records the steps the counters have newly reached (state 1) in mission order, so that the
    // daily "all other missions" step can be reached in the same pass; a daily one also counts in
    // `_numCompletedDailyMissions`. Returns their keys.
    std::vector<std::string> updateAchievedMissions(MissionCategory category, PlayerData& data);
    // Some step of a table's mission is receivable (keys no table names do not count).
    bool anyReceivableMissions(MissionCategory category, PlayerData const& data) const;

    // The rows of the list in display order: claimable, then in progress (video rows first), not
    // started, claimed, each in table order. A reached step without a state becomes receivable
    // here (stored; no daily count). `japanese` picks the titles.
    std::vector<Row> rows(MissionCategory category, PlayerData& data, bool japanese);

    // Pays the step's coins into the wallet and marks it claimed (stored and flushed), unless the
    // outcome says otherwise.
    Claim claim(MissionCategory category, std::size_t missionKey, int stepId, PlayerData& data, Wallet& wallet);

    // The step of a mission by id, generated loop steps included; null when there is none.
    MissionStep const* step(MissionCategory category, std::size_t missionKey, int stepId) const;

private:
    // Which steps of each mission of a category are claimed ([mission][step - 1]), read from the
    // record in one pass, so that a long claimed history costs one walk, not one search a step.
    using ClaimedSteps = std::vector<std::vector<bool>>;
    ClaimedSteps claimedSteps(MissionCategory category, PlayerData const& data) const;
    int currentStepId(
        MissionCategory category, std::size_t missionKey, PlayerData const& data, ClaimedSteps const& claimed);
    MissionTable& mutableTable(MissionCategory category);
    bool knownKey(MissionCategory category, std::string_view key) const;

    MissionTable _main;
    MissionTable _daily;
};

} // namespace vexlo
