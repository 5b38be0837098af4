// vexlo-db: the game's backend client on the command line. Signs in anonymously (keeping the
// account in its own data folder, so the uid stays from run to run), then reads, writes, queries,
// listens or calls a function as that user, through the very classes the game uses.
//
// Exit codes: 0 done, 1 the backend refused or could not be reached (its error is printed),
// 2 bad arguments.

#include "net/Backend.h"
#include "net/BackendSettings.h"
#include "net/BoundedJson.h"
#include "net/DataSnapshot.h"
#include "net/DatabaseReference.h"
#include "runtime/Clock.h"
#include "runtime/EventLoop.h"
#include "runtime/TimerOwner.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace vexlo;
using namespace vexlo::net;

// Turns one command line into one signed-in backend operation and an exit code. main() parses the
// arguments, loads the settings, builds the clock, loop and backend, and hands them to a Session.
// The Session signs in first, then start() picks the command, whose answer arrives in a callback
// while the loop runs. Those callbacks print their result and end the run through finish(), which
// stores the exit code that run() returns; listen keeps printing until its count is reached or an
// error comes.
constexpr int EXIT_REFUSED = 1;
// Also the code for a JSON operand that does not parse, which is found only after sign-in, when
// start() reads it.
constexpr int EXIT_USAGE = 2;

// Printed to stderr after an argument error and to stdout for --help. Nothing ties this text to
// the option chain and the SHAPES table in parseArguments(), so a new command or option has to be
// added in each place.
char const* const USAGE = R"(Usage: vexlo-db [options] COMMAND [ARGS]
Signs in anonymously and works on the realtime database as that user.

Commands:
  settings                   print the backend settings in effect (secrets left out)
  uid                        print the signed-in user's id
  get PATH                   print the node as JSON (null when nothing is there)
  set PATH JSON              replace the node (null deletes it)
  push PATH JSON             add a child under a new push id; prints the id
  update PATH JSON           one multi-path write: an object of relative paths to values
  remove PATH                delete the node
  query PATH CHILD [--last N | --first N]
                             children ordered by CHILD, printed as {"key": value, ...}
  listen PATH [--count N]    print the node now and after every change, one line each;
                             stops after N values (default: until interrupted)
  call NAME [JSON]           call a callable function; prints its result

Options:
  --backend local|URL        the local vexlo-server (default; started when not running) or
                             a vexlo-server elsewhere
  --backend-settings FILE    backend addresses and keys (JSON), e.g. of a real project
  --data-dir DIR             where the account is kept (default $XDG_DATA_HOME/vexlo-db)
  --timeout SECONDS          give up after this long (default 15; listen waits forever)
  --help                     this text
)";

// Filled by parseArguments(). An empty optional means the option was not given, which the checks
// on --last, --first and --count depend on.
struct Arguments {
    std::vector<std::string> words; // the command and its operands
    std::optional<std::string> backend;
    std::optional<std::filesystem::path> backendSettings;
    std::optional<std::filesystem::path> dataDir;
    // In seconds; run() multiplies by 1000 for the timer, so the default gives 15000 ms.
    double timeoutSeconds = 15;
    std::optional<int> count;
    std::optional<int> last;
    std::optional<int> first;
    bool help = false;
};

// Accepts a whole decimal number from 1 up to the largest int. "12" gives 12; "12x" stops before
// the end of the text, "0" and "-3" fail the range test, "+5" is not accepted by from_chars, and a
// number too large for int comes back as an error.
std::optional<int> positiveNumber(std::string const& text)
{
    int value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

// Returns an error text, or "" when the arguments parsed.
std::string parseArguments(std::vector<std::string> const& args, Arguments& out)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string const& arg = args[i];
        // Takes the next word as the option's value and moves i past it, so the loop does not read
        // it again. The word is taken whatever it looks like: "--backend --help" makes "--help"
        // the backend. arg stays bound to the option's name, which the error texts rely on.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        // An option given twice overwrites its target, so the last one counts.
        auto number = [&](std::optional<int>& target) -> std::string {
            auto text = value();
            if (!text)
                return arg + " needs a value";
            target = positiveNumber(*text);
            return target ? "" : "bad value for " + arg + ": \"" + *text + "\"";
        };
        if (arg == "--help" || arg == "-h") {
            out.help = true;
        } else if (arg == "--backend") {
            // An empty value is accepted here, while the file and folder options below refuse one.
            out.backend = value();
            if (!out.backend)
                return "--backend needs a value";
        } else if (arg == "--backend-settings") {
            auto text = value();
            if (!text || text->empty())
                return "--backend-settings needs a file";
            out.backendSettings = *text;
        } else if (arg == "--data-dir") {
            auto text = value();
            if (!text || text->empty())
                return "--data-dir needs a folder";
            out.dataDir = *text;
        } else if (arg == "--timeout") {
            // Read through an int, so the timeout can be given in whole seconds only.
            std::optional<int> seconds;
            if (auto error = number(seconds); !error.empty())
                return error;
            out.timeoutSeconds = *seconds;
        } else if (arg == "--count") {
            if (auto error = number(out.count); !error.empty())
                return error;
        } else if (arg == "--last") {
            if (auto error = number(out.last); !error.empty())
                return error;
        } else if (arg == "--first") {
            if (auto error = number(out.first); !error.empty())
                return error;
        } else if (arg.rfind("--", 0) == 0) {
            return "unknown option \"" + arg + "\"";
        } else {
            // Only a double dash marks an unknown option, so "set PATH -5" passes -5 on as an
            // operand.
            out.words.push_back(arg);
        }
    }
    // Tested after the loop, so --help excuses a missing or misspelt command but not an unknown
    // option or a bad value.
    if (out.help)
        return "";
    if (out.words.empty())
        return "no command given";
    struct Shape {
        char const* command;
        std::size_t minOperands;
        std::size_t maxOperands;
    };
    // Operand counts leave out the command itself. start() indexes words[1] and words[2] on the
    // strength of these limits: "set a" has one operand, below the minimum of two, and is refused
    // here.
    static constexpr Shape SHAPES[] = {{"settings", 0, 0}, {"uid", 0, 0}, {"get", 1, 1}, {"set", 2, 2}, {"push", 2, 2},
        {"update", 2, 2}, {"remove", 1, 1}, {"query", 2, 2}, {"listen", 1, 1}, {"call", 1, 2}};
    std::string const& command = out.words.front();
    std::size_t const operands = out.words.size() - 1;
    for (auto const& shape : SHAPES) {
        if (command != shape.command)
            continue;
        if (operands < shape.minOperands || operands > shape.maxOperands)
            return "wrong number of arguments for " + command;
        if (out.last && out.first)
            return "--last and --first cannot be combined";
        if ((out.last || out.first) && command != "query")
            return "--last and --first belong to query";
        if (out.count && command != "listen")
            return "--count belongs to listen";
        return "";
    }
    return "unknown command \"" + command + "\"";
}

// An empty variable counts as unset, so XDG_DATA_HOME="" falls through to HOME, and without a
// usable HOME the folder goes under the current directory.
std::filesystem::path defaultDataDir()
{
    if (char const* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "vexlo-db";
    if (char const* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/share/vexlo-db";
    return std::filesystem::current_path() / ".vexlo-db";
}

// One run of one command: signs in, does the work, and ends the loop with an exit code.
class Session {
public:
    // Keeps references only: the loop, the backend and the arguments must outlive the session.
    Session(EventLoop& loop, Backend& backend, Arguments const& arguments)
        : _loop(loop)
        , _backend(backend)
        , _arguments(arguments)
    {
    }

    int run()
    {
        bool const listening = _arguments.words.front() == "listen";
        // Started before sign-in, so one limit covers both sign-in and the command. listen gets no
        // timer, and its sign-in has no limit from here either.
        if (!listening)
            _loop.after(_timers, _arguments.timeoutSeconds * 1000, [this] { finish(EXIT_REFUSED, "timed out"); });
        _backend.auth().signInAnonymously([this](SignInResult const& result) {
            if (!result.ok)
                return finish(EXIT_REFUSED, "sign-in failed: " + result.error);
            start();
        });
        _loop.run();
        return _exitCode;
    }

private:
    // Runs once sign-in has succeeded. uid and call are handled before the database is fetched, so
    // they work without one.
    void start()
    {
        auto const& words = _arguments.words;
        std::string const& command = words.front();
        if (command == "uid") {
            std::cout << _backend.auth().uid() << "\n";
            return finish(0);
        }
        if (command == "call") {
            // Without a JSON operand the function is called with null.
            json data = nullptr;
            if (words.size() > 2 && !parseJson(words[2], data))
                return;
            _backend.functions().call(words[1], data, [this](CallableResult const& result) {
                if (!result.ok())
                    return finish(EXIT_REFUSED, result.errorStatus + ": " + result.errorMessage);
                std::cout << result.result->dump() << "\n";
                finish(0);
            });
            return;
        }
        DatabaseClient* database = _backend.database();
        if (!database)
            return finish(EXIT_REFUSED, "no database");
        DatabaseReference const ref = database->ref(words[1]);
        // Shared ending for set, update and remove, which print nothing on success.
        auto written = [this](std::optional<DatabaseError> const& error) {
            if (error)
                return finish(EXIT_REFUSED, describe(*error));
            finish(0);
        };
        if (command == "get") {
            ref.once([this](std::optional<DatabaseError> const& error, DataSnapshot const& snapshot) {
                if (error)
                    return finish(EXIT_REFUSED, describe(*error));
                std::cout << snapshot.value().dump() << "\n";
                finish(0);
            });
        } else if (command == "set" || command == "push" || command == "update") {
            json value;
            if (!parseJson(words[2], value))
                return;
            if (command == "set") {
                ref.set(value, written);
            } else if (command == "update") {
                if (!value.is_object())
                    return finish(EXIT_USAGE, "update needs a JSON object of relative paths");
                ref.update(value, written);
            } else {
                DatabaseReference const child = ref.push();
                // The new key is known before the write but printed only once the write succeeds.
                // It is captured by value because child is gone when start() returns.
                child.set(value, [this, key = child.key()](std::optional<DatabaseError> const& error) {
                    if (error)
                        return finish(EXIT_REFUSED, describe(*error));
                    std::cout << key << "\n";
                    finish(0);
                });
            }
        } else if (command == "remove") {
            ref.remove(written);
        } else if (command == "query") {
            // At most one of the two limits applies, since parseArguments() refuses the pair.
            DatabaseQuery query = ref.orderByChild(words[2]);
            if (_arguments.last)
                query = query.limitToLast(*_arguments.last);
            if (_arguments.first)
                query = query.limitToFirst(*_arguments.first);
            query.once([this](std::optional<DatabaseError> const& error, std::vector<DataSnapshot> const& children) {
                if (error)
                    return finish(EXIT_REFUSED, describe(*error));
                // Starts as an empty object so that no children prints {} and not null.
                json out = json::object();
                for (auto const& child : children)
                    out[child.key()] = child.value();
                std::cout << out.dump() << "\n";
                finish(0);
            });
        } else if (command == "listen") {
            ref.on(
                [this](DataSnapshot const& snapshot) {
                    // endl flushes each value, so a program reading through a pipe sees it at
                    // once.
                    std::cout << snapshot.value().dump() << std::endl;
                    // With --count 3 the third value ends the run; without a count nothing is
                    // counted.
                    if (_arguments.count && ++_delivered >= *_arguments.count)
                        finish(0);
                },
                [this](DatabaseError const& error) { finish(EXIT_REFUSED, describe(error)); });
        }
    }

    // On failure it has already reported the problem and ended the run, so callers just return.
    bool parseJson(std::string const& text, json& out)
    {
        std::string problem;
        out = parseBoundedJson(text, &problem);
        if (out.is_discarded()) {
            finish(EXIT_USAGE, problem == "not JSON" ? "not JSON: " + text : "the value is " + problem);
            return false;
        }
        return true;
    }

    static std::string describe(DatabaseError const& error)
    {
        return error.message.empty() ? std::string(toString(error.kind)) : error.message;
    }

    // The first call wins: a timeout or error that comes after the result changes neither the exit
    // code nor the output.
    void finish(int exitCode, std::string const& error = "")
    {
        if (_finished)
            return;
        _finished = true;
        _exitCode = exitCode;
        if (!error.empty())
            std::cerr << "vexlo-db: " << error << "\n";
        _loop.quit();
    }

    EventLoop& _loop;
    Backend& _backend;
    Arguments const& _arguments;
    int _exitCode = 0;
    int _delivered = 0;
    bool _finished = false;
    TimerOwner _timers;
};

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (std::string error = parseArguments({argv + 1, argv + argc}, arguments); !error.empty()) {
        std::cerr << "vexlo-db: " << error << "\n" << USAGE;
        return EXIT_USAGE;
    }
    if (arguments.help) {
        std::cout << USAGE;
        return 0;
    }
    // An option that was not given compares unequal here and goes on to the settings loader.
    if (arguments.backend == "none") {
        std::cerr << "vexlo-db: --backend none leaves nothing to talk to\n";
        return EXIT_USAGE;
    }
    auto loaded = loadBackendSettings(processEnvironment(), arguments.backendSettings, arguments.backend);
    if (!loaded.error.empty()) {
        std::cerr << "vexlo-db: " << loaded.error << "\n";
        return EXIT_USAGE;
    }
    // front() is valid because parsing fails on an empty command unless --help was given.
    // Answering here means no backend is built and nobody signs in.
    if (arguments.words.front() == "settings") {
        std::cout << loaded.settings.describe() << "\n";
        return 0;
    }
    // The order matters: the loop is built on the clock and the backend on the loop, and they are
    // destroyed in reverse.
    RealClock clock;
    EventLoop loop(clock);
    Backend backend(loop, loaded.settings, arguments.dataDir.value_or(defaultDataDir()));
    return Session(loop, backend, arguments).run();
}
