#pragma once
// The built-in mission tables: the main missions, which never expire and advance step by step
// (some of them without end), and the daily missions, which start over every calendar day. Each
// mission watches one counter of the player's data and pays coins when the counter reaches the
// target of its current step.
//
// Pure data: no display, no save store. MissionBook evaluates the tables against a player's data.
//
// Traps: step ids count from 1 and a mission's `steps[0]` is step "1"; a `loop` step's condition
// is the increment added to the previous step's target, not a target of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

enum class MissionCategory { Main, Daily };

// The category's name in the achievement record and the analytics ("_mainMissions",
// "_dailyMissions"); none for any other text.
std::string_view missionCategoryName(MissionCategory category);
std::optional<MissionCategory> missionCategoryFromName(std::string_view name);

struct MissionStep {
    // The counter value that achieves the step (in a loop: the increment).
    double condition = 0;
    // Coins paid when the step is claimed ("coin" is the only reward type).
    double amount = 0;
};

struct Mission {
    // The counter the mission watches.
    std::string var;
    // A full-width "＊" stands for the current step's target.
    std::string titleJa;
    std::string titleEn;
    // Step "1", "2", ... in order.
    std::vector<MissionStep> steps;
    std::optional<MissionStep> loop;
};

// One mission set (the only set, "0"): missions keyed "0", "1", ... by their index.
struct MissionTable {
    MissionCategory category = MissionCategory::Main;
    std::vector<Mission> missions;
};

// The key of the only mission set.
inline constexpr std::string_view MISSION_SET = "0";

MissionTable const& builtInMainMissions();
MissionTable const& builtInDailyMissions();

// "0_7_4": the set, the mission key and the step id joined by "_".
std::string achievementKey(std::size_t missionKey, int stepId);

} // namespace vexlo
