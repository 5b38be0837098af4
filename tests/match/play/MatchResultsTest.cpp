// What the end of a match writes for each game mode: records, rating, watchwords, win
// turns and the mission counters, all flushed to the save store before the result screen.

#include "match/MatchResults.h"

#include "MatchApp.h"
#include "app/DisplayUtils.h"
#include "match/MatchScreen.h"
#include "match/ResultShare.h"
#include "runtime/TextField.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include <pango/pango.h>

namespace vexlo::testing {

namespace {

// One row per way a match can end. The expected values are what a new launch should find after
// that single match, so every counter is 0 or 1.
struct EndCase {
    char const* name;
    GameMode gameMode;
    char const* result;
    char const* reason;
    double ratingBefore;
    double ratingAfter;
    char const* rateLine;
    // The order is wins, losses, draws: a win is {1, 0, 0}, a draw {0, 0, 1}.
    std::vector<double> record; // the triple of the match's record key
    // Also compared with `_numRandomMatchesToday`, as the one match played is the whole of today's
    // count.
    double randomMatches; // `_numRandomMatchesInNormal` afterwards
    double randomWins; // `_numRandomMatchWinsInNormal`
    double friendMatches; // `_numFriendMatchesInNormal`
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndCase. Without it a failing row is printed as raw bytes.
void PrintTo(EndCase const& c, std::ostream* out)
{
    *out << c.name;
}

} // namespace

// TEST_F uses this fixture as well as TEST_P. GetParam() works only in a TEST_P body, so
// startMatch takes the mode as an argument instead of reading the parameter.
class MatchEndTest : public MatchApp, public ::testing::WithParamInterface<EndCase> {
protected:
    // A match of the game mode with the opponent's secret known and one local guess entered
    // (online, the guess waits for the opponent's acknowledgement, which the end overtakes).
    void startMatch(GameMode gameMode)
    {
        flow()._gameMode = gameMode;
        // Set for every mode, but only the Friend row reads it back: in the rate line, in
        // `_recentWatchwords` and as the key of `_friendRecord`.
        app->data._lastWatchword = "hello";
        app->matchScreen.initGameView();
        flow().acceptInitNumbers();
        state()._rightNumbers2 = "987";
        type("012");
        key(KeyCode::Enter);
        // Both secrets known: the room would start the game a moment later.
        advance(1);
        flow().startGame();
        // 345 shares no digit with 987, so this guess cannot end the match itself; the tests end
        // it by calling the flow directly. It is also the one turn that `_recentWinTurns` later
        // counts.
        type("345");
        key(KeyCode::Enter);
    }
};

TEST_P(MatchEndTest, WritesWhatTheModeKeeps)
{
    EndCase const& c = GetParam();
    std::string const season = "season" + std::to_string(app->_currentSeason);
    // Seeded with exact numbers so that both the change shown on screen and the saved value can be
    // compared: 1500 becomes 1520 or 1480.
    app->data.rating(RuleMode::Normal)[season] = c.ratingBefore;
    startMatch(c.gameMode);
    // A std::string, so that the comparisons below look at the characters and not at two pointers.
    std::string const result = c.result;
    if (result == "win")
        flow().winGame(c.reason);
    else if (result == "lose")
        flow().loseGame(c.reason);
    else
        flow().drawGame(c.reason);

    // Read before the clock moves again: these three must hold as soon as the end call returns.
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(text("mc_game.tf_rateChange"), c.rateLine);
    EXPECT_FALSE(app->data._duringRandomMatch);
    // The opponent's cards turn up even when the match ended on time.
    advance(1.5);
    // The third card carries the last digit of the secret 987 set in startMatch.
    EXPECT_EQ(text("mc_game.mc_player2.mc_card3.tf_number"), "7");

    // Parentheses matter here: braces could wrap the vector in a second array. The doubles still
    // match integers in the save, since nlohmann::json compares numbers by value.
    nlohmann::json const triple(c.record);
    bool const friendMatch = c.gameMode == GameMode::Friend;
    if (friendMatch) {
        EXPECT_EQ(nlohmann::json::parse(savedJson("_recentWatchwords")), (nlohmann::json {"hello"}));
        launch();
        EXPECT_EQ(nlohmann::json::parse(savedJson("_friendRecord")).at("hello"), triple);
    } else {
        EXPECT_EQ(nlohmann::json::parse(savedJson("_record")).at(season), triple);
        launch();
        EXPECT_EQ(nlohmann::json::parse(savedJson("_rating")).at(season), c.ratingAfter);
    }
    launch();
    // Taken after the last launch, so the counters compared are the ones loaded again and not
    // those the match left in memory.
    PlayerData const& data = app->data;
    // The counters are narrower than the record: the loss on time and the bad-connection draw each
    // enter the record but leave these at 0, while a win by no response counts as a match and as a
    // win.
    EXPECT_EQ(data._numRandomMatchesInNormal, c.randomMatches);
    EXPECT_EQ(data._numRandomMatchesToday, c.randomMatches);
    EXPECT_EQ(data._numRandomMatchWinsInNormal, c.randomWins);
    EXPECT_EQ(data._numFriendMatchesInNormal, c.friendMatches);
    bool const randomWin = c.gameMode == GameMode::Random && result == "win";
    // Only a random win adds its number of turns; the friend win expects an empty list.
    EXPECT_EQ(data._recentWinTurns, randomWin ? NumberList {1} : NumberList {}) << "one guess entered";
}

// The rating moves by 20 either way and stops at zero, so 10 becomes 0 and not -10. The lambda
// makes the row names part of the test names, so they must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, MatchEndTest,
    ::testing::Values(EndCase {"RandomWinByAllHit", GameMode::Random, "win", "allHit", 1500, 1520,
                          "レート: 1500 → 1520", {1, 0, 0}, 1, 1, 0},
        EndCase {"RandomWinByNoResponseCountsForMissions", GameMode::Random, "win", "noResponse", 1500, 1520,
            "レート: 1500 → 1520", {1, 0, 0}, 1, 1, 0},
        EndCase {"RandomLossOnTimeMovesTheRatingButNoCounter", GameMode::Random, "lose", "", 1500, 1480,
            "レート: 1500 → 1480", {0, 1, 0}, 0, 0, 0},
        EndCase {"RandomLossNeverGoesBelowZero", GameMode::Random, "lose", "3Hit", 10, 0, "レート: 10 → 0", {0, 1, 0},
            1, 0, 0},
        EndCase {"RandomDrawForBadConnectionCountsOnlyTheDraw", GameMode::Random, "draw", "badConnection", 1500, 1500,
            "レート: 1500 → 1500", {0, 0, 1}, 0, 0, 0},
        EndCase {"FriendWinKeepsTheWatchword", GameMode::Friend, "win", "allHit", 1500, 1500, "【hello】", {1, 0, 0}, 0,
            0, 1}),
    [](auto const& info) { return std::string(info.param.name); });

// A season the record lacks (the launch fills the current one, a damaged save may not hold it)
// is at the default rating, as the home shows it, not at nothing.
TEST_F(MatchEndTest, ASeasonWithoutARatingStartsFromTheDefault)
{
    std::string const season = "season" + std::to_string(app->_currentSeason);
    // The assertion proves that the launch had filled the season in; otherwise nothing would be
    // removed and the test would say little.
    ASSERT_TRUE(app->data.rating(RuleMode::Normal).erase(season));
    startMatch(GameMode::Random);
    EXPECT_EQ(text("mc_game.mc_player1.tf_rate"), "レート: 1500");
    flow().winGame("allHit");
    // A missing rating taken as nothing would give 0 → 20 here.
    EXPECT_EQ(text("mc_game.tf_rateChange"), "レート: 1500 → 1520");
    EXPECT_EQ(nlohmann::json::parse(savedJson("_rating")).at(season), 1520);
}

class WatchwordTest : public MatchApp { };
class ShareTest : public MatchApp { };

// The text as read, without the invisible marks that steer its line breaks.
std::string withoutBreakMarks(std::string text)
{
    // Each mark is several bytes in UTF-8. As a std::string it knows its length, so erase removes
    // the whole character.
    for (std::string const mark : {"\u200B", "\u2060"}) {
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.erase(at, mark.size());
    }
    return text;
}

TEST_F(ShareTest, WritesThePictureAndTheTextAndSaysWhere)
{
    // No secret or guess is entered: the passing time alone brings the match to the screen with
    // the share button.
    startSingle(1);
    advance(20);
    advance(3.1);
    // The second round shows that a later share gets its own number and does not reuse the first
    // one's name. The dialog is closed at the end of each round, before the button is tapped
    // again.
    for (int share = 1; share <= 2; ++share) {
        tap("mc_game.btn_share");
        std::string const name = "result-" + std::to_string(share);
        std::filesystem::path const picture = folder / "shares" / (name + ".png");
        EXPECT_TRUE(std::filesystem::exists(picture)) << "a fresh picture each time";
        std::string const message = withoutBreakMarks(text("dialog.panel.tf_message"));
        EXPECT_NE(message.find("シェアする画像とテキストを\nこのフォルダに保存しました:\n"), std::string::npos)
            << message;
        EXPECT_NE(
            message.find((folder / "shares").string() + "\n(" + name + ".png, " + name + ".txt)"), std::string::npos)
            << message;
        tap("dialog.panel.btn_dialog1");
    }
    std::ifstream in(folder / "shares" / "result-1.txt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string const shared((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(shared, std::string("\n\n#ヴェクスロ\n#Vexlo\n👉") + ResultShare::STORE_URL);
}

TEST(ShareFolderTest, TheHomeFolderIsShortAndALineMayEndOnlyAfterASeparator)
{
    struct Case {
        char const* folder;
        char const* home;
        char const* shown; // with "|" for a place where a line may end
    };
    // The home is matched by whole names, so /home/anna is not inside /home/ann, and a slash at
    // the end of either path changes nothing. A home of "/" shortens nothing. The U+2060 after the
    // hyphen forbids the line break that a hyphen would otherwise allow.
    Case const cases[] = {
        {"/home/ann/.local/share/vexlo/shares", "/home/ann", "~/|.local/|share/|vexlo/|shares"},
        {"/home/ann/.local/share/vexlo/shares/", "/home/ann/", "~/|.local/|share/|vexlo/|shares"},
        {"/home/anna/vexlo", "/home/ann", "/|home/|anna/|vexlo"},
        {"/home/ann", "/home/ann", "~"},
        {"/srv/my-games/vexlo", "", "/|srv/|my-\u2060games/|vexlo"},
        {"/srv/vexlo", "/", "/|srv/|vexlo"},
    };
    for (auto const& c : cases) {
        std::string expected = c.shown;
        for (std::size_t at = expected.find('|'); at != std::string::npos; at = expected.find('|'))
            expected.replace(at, 1, "\u200B");
        EXPECT_EQ(ResultShare::displayFolder(c.folder, c.home), expected) << c.folder;
    }
}

// The dialog after a share into a deep folder: the path wraps only after its separators.
void expectTheFolderWrapsBetweenNames(App& app)
{
    // Long enough to wrap several times, and full of hyphens, where a line could break if the
    // marks did not prevent it.
    std::filesystem::path const deep
        = "/var/tmp/folders-of-players/with-many-levels/of-their-own-folders/vexlo/shares/result-12.png";
    auto dialog = app.displayUtils.createDialog("Share", app.results.share.savedMessage(deep), "Close");
    auto& message = dialog->requireAs<TextField>("panel.tf_message");
    std::string const shown = message.text();
    EXPECT_NE(withoutBreakMarks(shown).find(deep.parent_path().string() + "\n(result-12.png, result-12.txt)"),
        std::string::npos)
        << shown;
    std::size_t const pathStart = shown.find("/\u200Bvar/");
    // In a helper this returns only from the helper; the calling test goes on.
    ASSERT_NE(pathStart, std::string::npos);
    std::size_t const pathEnd = shown.find('\n', pathStart);
    int wrapped = 0;
    // The layout owns this list, so it is not freed here. Pango gives start_index and length in
    // bytes, which is why they can be compared with std::string offsets.
    for (GSList* line = pango_layout_get_lines_readonly(message.layout()); line; line = line->next) {
        auto const* layoutLine = static_cast<PangoLayoutLine const*>(line->data);
        auto const end = static_cast<std::size_t>(layoutLine->start_index + layoutLine->length);
        // Only ends strictly inside the path are wraps. The path's last line ends at the line
        // break itself and is skipped.
        if (end <= pathStart || end >= pathEnd)
            continue;
        ++wrapped;
        // Four bytes: one for the slash and three for U+200B.
        EXPECT_EQ(shown.substr(end - 4, 4), "/\u200B")
            << "a line ends inside a folder's name: " << shown.substr(0, end);
    }
    EXPECT_GE(wrapped, 2) << "the path is longer than two lines of the dialog";
}

class EnglishShareTest : public MatchApp {
protected:
    std::string language() const override { return "en"; }
};

TEST_F(ShareTest, ALongFolderWrapsBetweenFolderNames)
{
    expectTheFolderWrapsBetweenNames(*app);
}

TEST_F(EnglishShareTest, ALongFolderWrapsBetweenFolderNamesAndTheMessageIsEnglish)
{
    expectTheFolderWrapsBetweenNames(*app);
    std::string const message = app->results.share.savedMessage("/data/shares/result-3.png");
    EXPECT_EQ(withoutBreakMarks(message),
        "The picture and text to share are saved in this folder:\n/data/shares\n(result-3.png, result-3.txt)");
    // Without a picture there is no path to take the folder from, so the message names the share
    // folder itself.
    EXPECT_EQ(withoutBreakMarks(app->results.share.savedMessage(std::nullopt)),
        "The picture and text could not be saved. Check that this folder can be written:\n"
            + (folder / "shares").string());
}

TEST_F(WatchwordTest, AFifthNewWatchwordDropsTheOldestAndAListedOneMovesToTheEnd)
{
    // The list holds four. "e" pushes out "a", leaving b, c, d, e; "b" is already there and moves
    // to the end, giving c, d, e, b.
    app->data._recentWatchwords = {"a", "b", "c", "d"};
    for (char const* word : {"e", "b"}) {
        flow()._gameMode = GameMode::Friend;
        app->data._lastWatchword = word;
        app->matchScreen.initGameView();
        flow().acceptInitNumbers();
        flow().drawGame();
        advance(3.1);
    }
    // The outer parentheses stop the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(nlohmann::json::parse(savedJson("_recentWatchwords")), (nlohmann::json {"c", "d", "e", "b"}));
}

} // namespace vexlo::testing
