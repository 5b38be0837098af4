/*
 * Supplies the two built-in mission tables and the text forms of categories and achievement keys
 * under which progress is saved. A mission has no id of its own: its position in the table is the
 * number achievementKey writes, so inserting or reordering entries would attach saved states to
 * other missions. The first string of each entry must match a counter name of MissionBook exactly,
 * or the mission reads 0 forever.
 */
#include "progression/MissionTables.h"

namespace vexlo {

namespace {

// Every listed step of a main mission pays the same.
std::vector<MissionStep> steps(std::initializer_list<double> targets, double amount)
{
    // Pairs each target with the shared amount: targets 3 and 6 at 30 give {3, 30} and {6, 30}.
    std::vector<MissionStep> result;
    result.reserve(targets.size());
    for (double target : targets)
        result.push_back({target, amount});
    return result;
}

Mission mission(std::string var, std::string ja, std::string en, std::vector<MissionStep> listed,
    std::optional<MissionStep> loop = std::nullopt)
{
    return Mission {std::move(var), std::move(ja), std::move(en), std::move(listed), loop};
}

} // namespace

// These names are the keys of the achievement record, so changing one would cut players off from
// the progress saved under it.
std::string_view missionCategoryName(MissionCategory category)
{
    return category == MissionCategory::Main ? "_mainMissions" : "_dailyMissions";
}

std::optional<MissionCategory> missionCategoryFromName(std::string_view name)
{
    if (name == "_mainMissions")
        return MissionCategory::Main;
    if (name == "_dailyMissions")
        return MissionCategory::Daily;
    // An unknown name gives no category instead of falling back to one.
    return std::nullopt;
}

MissionTable const& builtInMainMissions()
{
    // Positions count from 0, so the Normal Mode wins are mission 7. The optional last argument is
    // the loop: its first number is added to the previous target, its second is the reward. Wins
    // thus go 1, 5, 10, 15, 20, and video ads 3, 6, 9, 12.
    static MissionTable const table {MissionCategory::Main,
        {
            mission("_numNicknameChanges", "ニックネームを設定する", "Set your nickname", steps({1}, 10)),
            mission("_changeAvatar", "アバターを変更する", "Change your avatar", steps({1}, 10)),
            mission("_changeAvatarFrame", "アバターフレームを変更する", "Change your avatar frame", steps({1}, 10)),
            mission("_changeWallpaper", "壁紙を変更する", "Change the Number Cards", steps({1}, 10)),
            mission("_numAvatars", "アバターを＊種獲得する", "Unlock ＊ avatars", steps({1, 5, 10, 15, 20, 25}, 20)),
            mission("_numAvatarFrames", "アバターフレームを＊種獲得する", "Unlock ＊ avatar frames",
                steps({1, 5, 10, 15, 20, 25, 30}, 20)),
            mission("_numWallpapers", "壁紙を＊種獲得する", "Unlock ＊ Number Cards", steps({1, 5, 10, 15}, 20)),
            mission("_numRandomMatchWinsInNormal", "ノーマルモードのランダムマッチで＊回勝つ",
                "Win ＊ Random Matches in Normal Mode", steps({1, 5, 10}, 10), MissionStep {5, 10}),
            mission("_numRandomMatchWinsInItem", "アイテムモードのランダムマッチで＊回勝つ",
                "Win ＊ Random Matches in Item Mode", steps({1, 5, 10}, 10), MissionStep {5, 10}),
            mission("_numRandomMatchWinsInFour", "4けたモードのランダムマッチで＊回勝つ",
                "Win ＊ Random Matches in 4-Digit Mode", steps({1, 5, 10}, 10), MissionStep {5, 10}),
            mission("_numLogins", "＊日ログインする", "Login for ＊ days", steps({3, 5, 10}, 10), MissionStep {5, 10}),
            mission("_numWatchVideoAds", "動画広告を＊回見る", "Watch the video ad ＊ times", steps({3, 6}, 30),
                MissionStep {3, 30}),
        }};
    return table;
}

MissionTable const& builtInDailyMissions()
{
    // updateLoginDate zeroes every counter named here on a new day, so a lifetime count such as
    // `_numLogins` must not be listed. The mission that counts the others has to stay last to be
    // reached in the same pass, and its target of 4 has to follow the number of missions above it.
    static MissionTable const table {MissionCategory::Daily,
        {
            mission("_loginToday", "ログインする", "Login", steps({1}, 5)),
            mission("_numRandomMatchesToday", "ランダムマッチを＊回プレイ（モードは自由）",
                "Play ＊ Random Matches in any mode", steps({5}, 20)),
            mission("_numMatchesEmotesUsedToday", "エモートを＊戦で使う（モードは自由／フレンドマッチ可）",
                "Use Emotes in ＊ matches in any mode", steps({3}, 10)),
            mission("_numWatchVideoAdsToday", "動画広告を1回見る", "Watch the video ad once", steps({1}, 20)),
            mission("_numCompletedDailyMissions", "今日のミッションの他の項目をすべて達成",
                "Complete all other Today's Missions", steps({4}, 25)),
        }};
    return table;
}

// Must stay in step with parseAchievementKey, which reads this form back. Mission 7 with step 4
// gives "0_7_4", the 15 wins in Normal Mode.
std::string achievementKey(std::size_t missionKey, int stepId)
{
    std::string key(MISSION_SET);
    key += '_';
    key += std::to_string(missionKey);
    key += '_';
    key += std::to_string(stepId);
    return key;
}

} // namespace vexlo
