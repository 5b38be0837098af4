// Every screen binds its named objects once, right after the scenes are built: the game's own
// scenes bind completely, and a scene that lacks an object or holds one of another kind stops
// the launch with the scene file and the object's path (exit code 2 for the program).

#include "ShellTestSupport.h"
#include "app/App.h"
#include "app/Screens.h"
#include "match/MatchScreen.h"
#include "runtime/SceneLoader.h"
#include "runtime/SymbolLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

namespace vexlo {
namespace {

namespace fs = std::filesystem;
using testing::ShellGame;
using testing::TempFolder;

// The command line of a launch with a data folder of its own and a fixed seed. std::get throws if
// the parser returns anything but a CommandLine, so a refused option fails the test here.
CommandLine headless(fs::path const& dataDir)
{
    return std::get<CommandLine>(
        CommandLine::parse({"--headless", "--script", "-", "--data-dir", dataDir.string(), "--seed", "1"}));
}

// Remove takes the object out of its parent's children, so the lookup finds nothing. Retype leaves
// the name in place, so the lookup succeeds and the check of the kind has to fail.
enum class Damage { Remove, Retype };

// A copy of the game's scenes and symbols with one object of one screen removed, or replaced by
// an object of another kind under the same name.
class DamagedAssets {
public:
    // Relies on each screen having a scene file of its own name: "mc_home" leads to
    // scenes/mc_home.json and its entry under "screens".
    DamagedAssets(std::string const& screen, std::string const& path, Damage damage)
        : DamagedAssets(fs::path("scenes") / (screen + ".json"), "screens", screen, path, damage)
    {
    }

    // The same in any file (relative to the assets folder) and section ("screens", "symbols");
    // an empty path means the definition itself.
    DamagedAssets(fs::path const& scene, std::string const& section, std::string const& definition,
        std::string const& path, Damage damage)
    {
        // Only the copy in the temporary folder is edited. Both folders are copied whole, so the
        // one damaged object is the only difference from the game's assets.
        fs::path const source = VEXLO_SOURCE_ASSETS;
        fs::copy(source / "scenes", _folder.path() / "scenes", fs::copy_options::recursive);
        fs::copy(source / "symbols", _folder.path() / "symbols", fs::copy_options::recursive);
        _scene = _folder.path() / scene;
        nlohmann::json file = nlohmann::json::parse(std::ifstream(_scene));
        // On a missing key operator[] inserts a null instead of failing. A misspelled definition
        // with a path is caught below, when its first name is not found.
        nlohmann::json* parent = &file[section][definition];
        // The definition itself is always replaced by another kind, whichever Damage was given;
        // the loop below is then skipped.
        if (path.empty())
            *parent = retyped(*parent);
        std::string rest = path;
        // Goes down one name per pass. For "mc_player1.mc_order.tf" the first pass finds
        // mc_player1, the second mc_order, and the third finds tf, damages it and breaks. The
        // condition tests path, which never changes, so a non-empty path leaves only through the
        // break or the throw.
        while (!path.empty()) {
            std::size_t const dot = rest.find('.');
            std::string const name = rest.substr(0, dot);
            auto& children = (*parent)["children"];
            // Children without a name compare as the empty string, so they are passed over rather
            // than causing an exception.
            auto const found = std::find_if(children.begin(), children.end(),
                [&](nlohmann::json const& child) { return child.value("name", "") == name; });
            // Without this, a case whose object was renamed in the assets would still see "no such
            // object" and pass without having damaged anything.
            if (found == children.end())
                throw std::logic_error(definition + "." + path + ": not in the file to begin with");
            // No dot left means that rest is the last name, the object to damage.
            if (dot == std::string::npos) {
                if (damage == Damage::Remove)
                    children.erase(found);
                else
                    *found = retyped(*found);
                break;
            }
            // Points into the file's own tree, so the damage lands in what is written out below.
            // The arrays on the way stay unchanged until the last step, which keeps the pointer
            // valid.
            parent = &*found;
            rest = rest.substr(dot + 1);
        }
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before a launch reads it.
        std::ofstream(_scene) << file.dump(1);
    }
    fs::path const& folder() const { return _folder.path(); }
    // A container where anything else belongs, a text where a container belongs.
    static nlohmann::json retyped(nlohmann::json const& node)
    {
        // Only kind and name survive; children and all other properties are dropped. The binding
        // must therefore report the replaced object itself before it looks for anything below it.
        nlohmann::json other = {{"kind", node["kind"] == "container" ? "text" : "container"}};
        if (node.contains("name"))
            other["name"] = node["name"];
        return other;
    }
    // The damaged file, which the tests expect the error to name.
    fs::path const& scene() const { return _scene; }

private:
    TempFolder _folder;
    fs::path _scene;
};

TEST(SceneBindingTest, EveryScreenOfTheGameBindsFromItsSceneFile)
{
    // Every screen the scene files define is one the game builds, and so binds.
    SymbolLibrary library;
    library.loadDirectory(std::string(VEXLO_SOURCE_ASSETS) + "/symbols");
    library.loadDirectory(std::string(VEXLO_SOURCE_ASSETS) + "/scenes");
    for (std::string const& name : library.screenNames()) {
        // Catches a scene file that no code builds. The opposite, a built screen without its
        // scene, would make the launch below throw.
        EXPECT_NE(std::find(Screens::NAMES.begin(), Screens::NAMES.end(), name), Screens::NAMES.end())
            << name << " is never built";
    }

    // The launch builds and binds every screen; a name missing from a scene would throw here.
    ShellGame game;
    App& app = *game.app;
    Container& scene = app.screens.game();
    // The members indexed by number hold the scene's objects of that number.
    EXPECT_EQ(&app.matchScreen.slot(1), &scene.require("mc_buttons.tf_number1"));
    // Addresses are compared, so it must be the very object of the scene and not an equal one. The
    // lowest and highest numbers are both checked, which would show indexes shifted by one.
    EXPECT_EQ(&app.matchScreen.slot(4), &scene.require("mc_buttons.tf_number4"));
    EXPECT_EQ(&app.matchScreen.key('0'), &scene.require("mc_buttons.btn_0"));
    EXPECT_EQ(&app.matchScreen.key('9'), &scene.require("mc_buttons.btn_9"));
    // Player, column and row make up the name: boardCell(2, "blow", 10) is tf_blow10 in mc_board2.
    EXPECT_EQ(&app.matchScreen.boardCell(1, "turn", 1), &scene.require("mc_board1.tf_turn1"));
    EXPECT_EQ(&app.matchScreen.boardCell(2, "blow", 10), &scene.require("mc_board2.tf_blow10"));
    EXPECT_EQ(&app.matchScreen.boards.cardNumber(2, 3), &scene.require("mc_player2.mc_card3.tf_number"));
    // Returns a pointer, unlike the accessors above, since a panel may have no cover at all.
    EXPECT_EQ(app.matchScreen.boards.hiddenCard(2, 4), &scene.require("mc_player2.mc_hiddenCard4"));
    // The local panel has no covers; numbers beyond the scene's are errors, as a missing name was.
    EXPECT_EQ(app.matchScreen.boards.hiddenCard(1, 1), nullptr);
    // Row 10 is the last, so 11 is the first number out of range. An unknown column, slot or key
    // throws the same LookupError.
    EXPECT_THROW(app.matchScreen.boardCell(1, "turn", 11), LookupError);
    EXPECT_THROW(app.matchScreen.boardCell(1, "no", 1), LookupError);
    EXPECT_THROW(app.matchScreen.slot(5), LookupError);
    EXPECT_THROW(app.matchScreen.key('x'), LookupError);
}

TEST(SceneBindingTest, AMissingOrMistypedObjectStopsTheLaunchNamingSceneFileAndPath)
{
    struct Case {
        char const* screen;
        char const* path;
        Damage damage;
        char const* problem;
    };
    // One object of each binding area: start-up, English labels, home and its panels, settings,
    // help, single play, the match screen and its keypad, boards, cards, messages, emotes and
    // results.
    Case const cases[] = {
        {"mc_home", "tf_version", Damage::Remove, "no such object"},
        {"mc_home", "mc_caution.tf_caution2", Damage::Remove, "no such object"},
        {"mc_home", "mc_ownedCoins.tf_coins", Damage::Retype, "a container where a text belongs"},
        {"mc_home", "mc_itemMode.btn_normalMode", Damage::Remove, "no such object"},
        {"mc_home", "mc_fourMode.tf_todayWins", Damage::Remove, "no such object"},
        {"mc_config", "btn_emoteFriend", Damage::Retype, "a container where a button belongs"},
        {"mc_config", "mc_soundOffSelected", Damage::Remove, "no such object"},
        {"mc_help", "mc_fourHelp_en", Damage::Remove, "no such object"},
        {"mc_help", "mc_backBand.bitmap3", Damage::Remove, "no such object"},
        {"mc_singlePlay", "btn_5", Damage::Remove, "no such object"},
        {"mc_singlePlay", "tf_levels", Damage::Retype, "a container where a text belongs"},
        {"mc_game", "mc_bg", Damage::Retype, "a container where a shape belongs"},
        {"mc_game", "mc_player1.mc_order.tf", Damage::Remove, "no such object"},
        {"mc_game", "mc_buttons.btn_enter", Damage::Remove, "no such object"},
        {"mc_game", "mc_buttons", Damage::Retype, "a text where a container belongs"},
        {"mc_game", "mc_board2.tf_blow10", Damage::Retype, "a container where a text belongs"},
        {"mc_game", "mc_player2.mc_hiddenCard4", Damage::Remove, "no such object"},
        {"mc_game", "mc_buttonsBG.mc_waiting", Damage::Remove, "no such object"},
        {"mc_game", "mc_emoteDialog.mc_emote3", Damage::Remove, "no such object"},
        {"mc_game", "btn_share", Damage::Remove, "no such object"},
        {"mc_game", "btn_review", Damage::Retype, "a container where a button belongs"},
        {"mc_singlePlay", "btn_review", Damage::Remove, "no such object"},
        {"mc_review", "mc_list.tf_cell", Damage::Remove, "no such object"},
        {"mc_review", "mc_mask", Damage::Retype, "a container where a shape belongs"},
        {"mc_ranking", "tf_wins", Damage::Retype, "a container where a text belongs"},
        {"mc_ranking", "mc_list.tf_nickname", Damage::Remove, "no such object"},
        {"mc_ranking", "mc_eraser", Damage::Remove, "no such object"},
        {"mc_records", "mc_list.btn_ranking", Damage::Retype, "a container where a button belongs"},
        {"mc_records", "mc_list.mc_line", Damage::Remove, "no such object"},
    };
    // Every case is a launch of its own with exactly one damaged object and an empty data folder,
    // so that no earlier case can influence the result.
    for (Case const& c : cases) {
        std::string const fullPath = std::string(c.screen) + "." + c.path;
        SCOPED_TRACE(fullPath);
        // Declared outside the try block, so the copied assets outlive the App that reads them.
        DamagedAssets const assets(c.screen, c.path, c.damage);
        TempFolder data;
        try {
            // The constructor alone must throw; the clock is never advanced. An exception of
            // another type is not caught below and fails the test.
            App app(headless(data.path()), assets.folder());
            ADD_FAILURE() << "the launch went on without " << fullPath;
        } catch (SceneError const& error) {
            // Compared as paths, element by element, so a doubled separator makes no difference.
            EXPECT_EQ(fs::path(error.file()), assets.scene()) << error.what();
            EXPECT_EQ(error.nodePath(), fullPath) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
        }
    }
}

TEST(SceneBindingTest, ABrokenSymbolThatTheLaunchBindsNamesItsFile)
{
    // nodePath is given separately because an empty path means the symbol itself, and the error
    // then holds the bare symbol name without a dot.
    struct Case {
        char const* symbol;
        char const* path;
        Damage damage;
        char const* nodePath;
        char const* problem;
    };
    Case const cases[] = {
        {"ErrorText", "", Damage::Retype, "ErrorText", "a container where a text belongs"},
        {"ModePictures", "bitmap2", Damage::Remove, "ModePictures.bitmap2", "no such object"},
        {"SplashTitle", "tf_subtitle", Damage::Remove, "SplashTitle.tf_subtitle", "no such object"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.nodePath);
        // All three symbols are defined in the same file, so every error must name shell.json,
        // whichever symbol is broken.
        DamagedAssets const assets("symbols/shell.json", "symbols", c.symbol, c.path, c.damage);
        TempFolder data;
        try {
            App app(headless(data.path()), assets.folder());
            ADD_FAILURE() << "the launch went on with a broken " << c.symbol;
        } catch (SceneError const& error) {
            EXPECT_EQ(fs::path(error.file()), assets.scene()) << error.what();
            EXPECT_EQ(error.nodePath(), c.nodePath) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.problem), std::string::npos) << error.what();
        }
    }
}

TEST(SceneBindingProgramTest, ABrokenSceneExitsWithTwoAndNamesFileAndPath)
{
    // The unit tests above see the exception; this one sees what it becomes outside the process,
    // an exit code and a text on the error stream.
    DamagedAssets const broken("mc_game", "mc_buttons.btn_enter", Damage::Remove);
    TempFolder data;
    fs::path const err = data.path() / "err.txt";
    // Pipes a one-line script into the program, which reads it because of "--script -". The
    // program is last in the pipe, so its exit code is the one the shell returns. Single quotes
    // keep paths with spaces in one piece.
    auto run = [&](fs::path const& assets) {
        std::string const command = "echo 'wait 1' | '" VEXLO_BIN_DIR "/vexlo' --headless --script - --assets '"
            + assets.string() + "' --data-dir '" + (data.path() / "store").string() + "' > /dev/null 2> '"
            + err.string() + "'";
        // std::system returns an encoded wait status, not the exit code; WEXITSTATUS is meaningful
        // only if WIFEXITED holds.
        int const status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status));
        return WEXITSTATUS(status);
    };
    // The control run: the same command with the undamaged assets must succeed, so the 2 below
    // comes from the damage. The broken run has to be last, because each run overwrites err.txt
    // and the message is read from there afterwards.
    EXPECT_EQ(run(VEXLO_SOURCE_ASSETS), 0);
    EXPECT_EQ(run(broken.folder()), 2);
    std::ifstream file(err);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::string const message((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(message.find(broken.scene().string()), std::string::npos) << message;
    EXPECT_NE(message.find("mc_game.mc_buttons.btn_enter"), std::string::npos) << message;
}

} // namespace
} // namespace vexlo
