// vexlo-rankfill: fills a backend's live rankings with made-up players for screenshots and by-hand
// checks. Every player signs up anonymously and writes its own entries through the game's client
// classes, so the backend's rules judge each write as they judge the game's: on the season board
// and on one day's board of every rule mode, and optionally on the season boards of past seasons
// (for `vexlo-admin season fix` to turn into fixed rankings).
//
// The players look like real ones: nicknames of Japanese and Latin syllables up to the ten
// characters the game allows, the avatars and frames of the catalogue, wins falling off steeply
// from a few leaders, ratings around 1500, some crowns and last-season ranks.
//
// A local vexlo-server counts anonymous sign-ups per address and hour: start it with
// `--sign-ups-per-hour 0` for more than 100 players.
//
// Exit codes: 0 done, 1 the backend refused or could not be reached, 2 bad arguments.

#include "net/Backend.h"
#include "net/BackendSettings.h"
#include "net/DatabaseReference.h"
#include "rules/ItemCatalog.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/Random.h"
#include "runtime/TimerOwner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace vexlo;
using namespace vexlo::net;

// Drives a crowd of sign-ups and writes from one event loop. main reads the arguments and
// settings, picks the folder for the accounts and runs a Filler. Its repeating step() keeps
// players going up to the parallel limit: start() signs one in, a good answer leads to write(),
// and the callback of the last write marks the player done so that a later step() can drop it.
// PlayerMaker supplies the values from one random source shared by the players, so they are handed
// out in the order in which sign-ups are answered.
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;
constexpr char const* MODES[] = {"normalMode", "itemMode", "fourMode"};

// The defaults named here repeat the initial values in Arguments and the date chosen in
// parseArguments; change them together.
char const* const USAGE = R"(Usage: vexlo-rankfill [options]
Signs up made-up players and writes their ranking entries through the game's client.

Options:
  --backend local|URL        the local vexlo-server (default) or a vexlo-server elsewhere
  --backend-settings FILE    backend addresses and keys (JSON)
  --players N                how many players (default 3000)
  --season N                 the season of the live boards (default 15)
  --date YYYYMMDD            the day board to fill (default: today, local time)
  --past-seasons N[,N...]    also fill these seasons' season boards
  --parallel N               players signing up at once (default 16)
  --seed N                   the random source's seed (default 1)
  --data-dir DIR             where the players' accounts are kept (default: a new temporary folder)
  --help                     this text
)";

struct Arguments {
    std::optional<std::string> backend;
    std::optional<std::filesystem::path> backendSettings;
    int players = 3000;
    int season = 15;
    std::string date;
    std::vector<int> pastSeasons;
    int parallel = 16;
    std::uint64_t seed = 1;
    std::optional<std::filesystem::path> dataDir;
    bool help = false;
};

// Refuses anything but a complete number in range: "12x" stops before the end, "" and " 5" fail to
// parse, and a value too big for long long comes back as an error.
std::optional<long long> wholeNumber(std::string const& text, long long low, long long high)
{
    long long value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

std::string todayLocal()
{
    std::time_t const now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
}

// Returns an error text, or "" when the arguments parsed.
std::string parseArguments(std::vector<std::string> const& args, Arguments& out)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& arg = args[i];
        // Moves i on to the value, so the loop doesn't read it again as an option. Whatever
        // follows is taken, even a text that starts with dashes.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // A missing value and a bad one both come back empty, so one message serves both. The
        // upper limits given by the callers that cast to int fit into it.
        auto number = [&](long long low, long long high) -> std::optional<long long> {
            auto text = value();
            return text ? wholeNumber(*text, low, high) : std::nullopt;
        };
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--backend") {
            out.backend = value();
            if (!out.backend)
                return "--backend needs a value";
        } else if (arg == "--backend-settings") {
            auto text = value();
            if (!text || text->empty())
                return "--backend-settings needs a file";
            out.backendSettings = *text;
        } else if (arg == "--players") {
            auto n = number(1, 1000000);
            if (!n)
                return "--players needs a number from 1 to 1000000";
            out.players = static_cast<int>(*n);
        } else if (arg == "--season") {
            auto n = number(1, 999);
            if (!n)
                return "--season needs a number from 1 to 999";
            out.season = static_cast<int>(*n);
        } else if (arg == "--date") {
            auto text = value();
            // The length is tested as well, because a short text such as "307" is also a number in
            // range.
            if (!text || text->size() != 8 || !wholeNumber(*text, 0, 99999999))
                return "--date needs eight digits (YYYYMMDD)";
            out.date = *text;
        } else if (arg == "--past-seasons") {
            auto text = value();
            if (!text)
                return "--past-seasons needs a list";
            std::size_t start = 0;
            // With <= an empty last item is still read and refused: "12," leaves start at 3, the
            // length, and "" is no number. "12,13" takes 12, then 13, and ends with start at 6.
            // Repeats are kept.
            while (start <= text->size()) {
                std::size_t const comma = std::min(text->find(',', start), text->size());
                auto n = wholeNumber(text->substr(start, comma - start), 1, 999);
                if (!n)
                    return "bad season in --past-seasons: \"" + *text + "\"";
                out.pastSeasons.push_back(static_cast<int>(*n));
                start = comma + 1;
            }
        } else if (arg == "--parallel") {
            auto n = number(1, 256);
            if (!n)
                return "--parallel needs a number from 1 to 256";
            out.parallel = static_cast<int>(*n);
        } else if (arg == "--seed") {
            auto n = number(0, 1LL << 62);
            if (!n)
                return "--seed needs a number";
            out.seed = static_cast<std::uint64_t>(*n);
        } else if (arg == "--data-dir") {
            auto text = value();
            if (!text || text->empty())
                return "--data-dir needs a folder";
            out.dataDir = *text;
        } else {
            return "unknown argument \"" + arg + "\"";
        }
    }
    if (out.date.empty())
        out.date = todayLocal();
    return "";
}

// Made-up players, reproducible from the seed.
class PlayerMaker {
public:
    explicit PlayerMaker(std::uint64_t seed)
        : _random(seed)
    {
    }

    std::string nickname()
    {
        static constexpr char const* KANA[] = {"あ", "か", "さ", "た", "な", "は", "ま", "や", "ら", "わ", "り", "ゆ",
            "こ", "ひ", "ろ", "み", "ケン", "ユウ", "タロ", "ハナ", "ソラ", "リン", "ミク", "レオ"};
        static constexpr char const* LATIN[]
            = {"ka", "ri", "to", "mo", "zu", "ne", "Sky", "Leo", "Max", "Kai", "Rio", "Neo", "X", "7", "99", "_"};
        std::string name;
        int const parts = 1 + pick(4);
        bool const kana = pick(2) == 0;
        for (int i = 0; i < parts; ++i)
            name += kana ? KANA[pick(std::size(KANA))] : LATIN[pick(std::size(LATIN))];
        // Now and then a name as long as the field takes.
        if (pick(12) == 0)
            name = kana ? "ながいなまえのひとです" : "LongestName";
        return name;
    }
    std::string itemId(ItemKind kind)
    {
        auto const catalog = itemCatalog(kind);
        // The empty test comes first because pick(0) has no valid range. Otherwise a third of the
        // picks give the default and the rest fall evenly on the catalogue's entries.
        if (catalog.empty() || pick(3) == 0)
            return std::string(DEFAULT_ITEM_ID);
        return catalog[pick(catalog.size())].id;
    }
    // Steep at the top, a long tail of a few wins.
    double wins(double scale)
    {
        // With scale 12 about 37 in 100 players reach 12 wins and about 5 in 100 reach 36; with
        // scale 2 about 39 in 100 get none.
        std::exponential_distribution<double> spread(1.0);
        return std::floor(spread(_random) * scale);
    }
    double rating()
    {
        std::normal_distribution<double> spread(1500, 120);
        return std::clamp(std::round(spread(_random)), 900.0, 2400.0);
    }
    json entry(
        double wins, double rating, std::string const& nickname, std::string const& chara, std::string const& frame)
    {
        // Losses are at least as many as wins, so the rate stays at or below 5000, in hundredths
        // of a percent: 12 wins and 20 losses give 12 / 32, stored as 3750. Without games the rate
        // is 0, which avoids dividing by zero.
        double const losses = wins + static_cast<double>(pick(20));
        double const rate = wins + losses > 0 ? std::trunc(wins / (wins + losses) * 10000) : 0;
        std::string turns;
        // No more turns than wins, and at most ten. wins must be a whole number here, as a
        // fraction below 1 would ask pick() for a range of 0.
        int const count = wins > 0 ? 1 + pick(static_cast<std::size_t>(std::min(10.0, wins))) : 0;
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            int const turn = 3 + pick(8);
            sum += turn;
            turns += (i ? "/" : "") + std::to_string(turn);
        }
        int const crowns = pick(10) == 0 ? 1 + pick(4) : 0;
        int const lastRank = pick(8) == 0 ? 1 + pick(200) : 201;
        // The average rounds halves up, so turns "3/4" give 4; with no wins it is -1 and the turns
        // text is empty.
        return {{"nickname", nickname}, {"charaID", chara}, {"frameID", frame}, {"rating", rating}, {"wins", wins},
            {"appVer", "2.1.0"}, {"winRate", rate},
            {"averageWinTurn", count ? static_cast<long long>(std::floor(sum / count + 0.5)) : -1},
            {"recentWinTurns", turns}, {"lastSeasonRank", lastRank}, {"numCrowns", crowns},
            {"updatedAt", "Fri Mar 7 09:00:00 GMT+0900 2025"}};
    }

private:
    // count must be above 0, since count - 1 would otherwise wrap round to the largest size_t.
    int pick(std::size_t count)
    {
        return static_cast<int>(std::uniform_int_distribution<std::size_t>(0, count - 1)(_random));
    }
    // The generator's sequence is fixed by the C++ standard but the distributions' results are
    // not, so the same seed can give other players with another standard library.
    std::mt19937_64 _random;
};

// The players, a few at a time: each signs up, writes its entries and is let go.
class Filler {
public:
    Filler(EventLoop& loop, BackendSettings settings, Arguments const& arguments, std::filesystem::path folder)
        : _loop(loop)
        , _settings(std::move(settings))
        , _arguments(arguments)
        , _folder(std::move(folder))
        , _maker(arguments.seed)
    {
    }

    int run()
    {
        _loop.every(_timers, 5, [this] { step(); });
        // The direct call starts the first players without waiting for the timer. It can't quit
        // the loop before run(): at least one player is wanted, and a started one stays in
        // _running until a later step().
        step();
        _loop.run();
        std::cout << "vexlo-rankfill: " << _written << " entries of " << _signedUp << " players written";
        if (_failures)
            std::cout << ", " << _failures << " refused";
        std::cout << "\n";
        return _failures || _signedUp < _arguments.players ? EXIT_REFUSED : 0;
    }

private:
    // Held by pointer in _running, so the address the callbacks use stays valid when the vector
    // grows or closes up. done is a flag so that a callback doesn't destroy the Backend it is
    // called from.
    struct Player {
        std::unique_ptr<Backend> backend;
        int pendingWrites = 0;
        bool done = false;
    };

    void step()
    {
        std::erase_if(_running, [](std::unique_ptr<Player> const& player) { return player->done; });
        // A backend that cannot sign anybody up would only fail again: stop at the first refusals.
        bool const stopping = _failures > 0 && _signedUp == 0;
        while (!stopping && _started < _arguments.players && static_cast<int>(_running.size()) < _arguments.parallel)
            start(_started++);
        // Started players are waited for even when stopping, so the loop ends with no answer
        // outstanding.
        if (_running.empty() && (stopping || _started >= _arguments.players))
            _loop.quit();
    }

    void start(int index)
    {
        auto player = std::make_unique<Player>();
        player->backend = std::make_unique<Backend>(_loop, _settings, _folder / ("player" + std::to_string(index)));
        Player* raw = player.get();
        // Stored before signing in, so the player has an owner when the answer comes, however
        // soon.
        _running.push_back(std::move(player));
        raw->backend->auth().signInAnonymously([this, raw](SignInResult const& result) {
            if (!result.ok || result.uid.empty()) {
                ++_failures;
                // _failures counts refused sign-ups and writes alike, so one message is printed in
                // all, for the first.
                if (_failures == 1)
                    std::cerr << "vexlo-rankfill: sign-up refused: " << result.error << "\n";
                raw->done = true;
                return;
            }
            ++_signedUp;
            write(*raw, result.uid);
        });
    }

    void write(Player& player, std::string const& uid)
    {
        DatabaseClient* database = player.backend->database();
        // Name, avatar and frame are drawn once, so a player looks the same on all its boards;
        // ratings and wins are drawn anew per mode.
        std::string const nickname = _maker.nickname();
        std::string const chara = _maker.itemId(ItemKind::Avatar);
        std::string const frame = _maker.itemId(ItemKind::Frame);
        std::vector<std::pair<std::string, json>> writes;
        for (char const* mode : MODES) {
            std::string const season = std::string(mode) + "/ranking/season" + std::to_string(_arguments.season);
            double const rating = _maker.rating();
            double const wins = _maker.wins(12);
            writes.push_back({season + "/allTime/" + uid, _maker.entry(wins, rating, nickname, chara, frame)});
            // The day's wins can't pass the season's: with 1 win in the season and 3 drawn for
            // today, today gets 1.
            double const today = std::min(wins, _maker.wins(2));
            writes.push_back({season + "/today/" + _arguments.date + "/" + uid,
                _maker.entry(today, rating, nickname, chara, frame)});
            for (int past : _arguments.pastSeasons)
                writes.push_back({std::string(mode) + "/ranking/season" + std::to_string(past) + "/allTime/" + uid,
                    _maker.entry(_maker.wins(15), _maker.rating(), nickname, chara, frame)});
        }
        // Set before the first write goes out, or a callback answered at once could bring the
        // count to 0 early. Three modes with two boards make 6 writes; two past seasons add one
        // each per mode, which makes 12.
        player.pendingWrites = static_cast<int>(writes.size());
        for (auto const& [path, entry] : writes) {
            // The reference to player stays valid because step() drops a player after done is set,
            // and that takes the answer to its last write.
            database->ref(path).set(entry, [this, &player](std::optional<DatabaseError> error) {
                if (error) {
                    ++_failures;
                    if (_failures == 1)
                        std::cerr << "vexlo-rankfill: write refused: " << error->message << "\n";
                } else {
                    ++_written;
                }
                if (--player.pendingWrites == 0)
                    player.done = true;
            });
        }
    }

    EventLoop& _loop;
    BackendSettings _settings;
    Arguments const& _arguments;
    std::filesystem::path _folder;
    PlayerMaker _maker;
    TimerOwner _timers;
    std::vector<std::unique_ptr<Player>> _running;
    int _started = 0;
    int _signedUp = 0;
    int _written = 0;
    int _failures = 0;
};

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (std::string error = parseArguments({argv + 1, argv + argc}, arguments); !error.empty()) {
        std::cerr << "vexlo-rankfill: " << error << "\n" << USAGE;
        return EXIT_USAGE;
    }
    if (arguments.help) {
        std::cout << USAGE;
        return 0;
    }
    if (arguments.backend == "none") {
        std::cerr << "vexlo-rankfill: --backend none leaves nothing to fill\n";
        return EXIT_USAGE;
    }
    auto loaded = loadBackendSettings(processEnvironment(), arguments.backendSettings, arguments.backend);
    if (!loaded.error.empty()) {
        std::cerr << "vexlo-rankfill: " << loaded.error << "\n";
        return EXIT_USAGE;
    }
    std::filesystem::path folder;
    bool const temporary = !arguments.dataDir;
    if (temporary) {
        // mkdtemp writes the chosen name over the X's, so it gets the string's own buffer, and
        // pattern holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-rankfill-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::cerr << "vexlo-rankfill: cannot make a temporary folder\n";
            return EXIT_REFUSED;
        }
        folder = pattern;
    } else {
        folder = *arguments.dataDir;
    }
    int code = 0;
    {
        // This block ends the Filler with its backends, then the loop and the clock, before the
        // folder they used is deleted.
        RealClock clock;
        EventLoop loop(clock);
        code = Filler(loop, loaded.settings, arguments, folder).run();
    }
    if (temporary) {
        // A folder that can't be removed doesn't change the exit code. One given with --data-dir
        // is kept.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    return code;
}
