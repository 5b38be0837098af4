/*
 * Turns script text into a list of commands, one for each line that is not blank or a comment.
 * Each line is stripped of its comment, split into a verb and the rest, and checked against the
 * form that verb takes, so that whoever runs the commands gets arguments of the right number and
 * type. The first mistake ends the parse with its line number, and the commands read so far are
 * dropped. Whether a named object exists is not known here.
 */
#include "game/HeadlessScript.h"

#include <array>
#include <charconv>
#include <cmath>
#include <sstream>

namespace vexlo {

namespace {

struct VerbName {
    ScriptVerb verb;
    char const* name;
};

// Read in both directions: from word to verb when parsing, from verb to word for messages. A verb
// without an entry here cannot be written in a script, and its name comes out as "?".
constexpr std::array VERBS {
    VerbName {ScriptVerb::Tap, "tap"},
    VerbName {ScriptVerb::Press, "press"},
    VerbName {ScriptVerb::Release, "release"},
    VerbName {ScriptVerb::Drag, "drag"},
    VerbName {ScriptVerb::Type, "type"},
    VerbName {ScriptVerb::Compose, "compose"},
    VerbName {ScriptVerb::Key, "key"},
    VerbName {ScriptVerb::Focus, "focus"},
    VerbName {ScriptVerb::Blur, "blur"},
    VerbName {ScriptVerb::Wait, "wait"},
    VerbName {ScriptVerb::WaitFor, "wait-for"},
    VerbName {ScriptVerb::Background, "background"},
    VerbName {ScriptVerb::Offline, "offline"},
    VerbName {ScriptVerb::Online, "online"},
    VerbName {ScriptVerb::Shot, "shot"},
    VerbName {ScriptVerb::Print, "print"},
    VerbName {ScriptVerb::PrintTree, "print-tree"},
    VerbName {ScriptVerb::PrintSave, "print-save"},
    VerbName {ScriptVerb::PrintSounds, "print-sounds"},
    VerbName {ScriptVerb::Video, "video"},
};

// Stripping '\r' as well lets scripts with Windows line ends parse the same.
std::string trim(std::string const& text)
{
    auto const first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    auto const last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> words(std::string const& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

// The whole word must be a number: "3s" fails on the end test, and a leading "+" or an empty word
// fails too. from_chars also reads "inf" and "nan", which isfinite refuses. Negative numbers pass,
// as drag needs them.
std::optional<double> number(std::string const& text)
{
    double value = 0;
    auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc {} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Strips a trailing comment. A quoted text (of `type`, `compose` or `wait-for`) may contain "#".
std::string withoutComment(std::string const& line)
{
    // Each quote flips the state and there is no escape: in type "a#b" # c the first # is kept and
    // the second starts the comment. Outside quotes a # cuts the line even inside a word.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == '#' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

} // namespace

char const* scriptVerbName(ScriptVerb verb)
{
    for (auto const& entry : VERBS) {
        if (entry.verb == verb)
            return entry.name;
    }
    return "?";
}

// The result is all or nothing: either each command of the script, in order, or the first error.
// An empty text gives an empty list.
std::variant<std::vector<ScriptCommand>, ScriptError> parseHeadlessScript(std::string const& text)
{
    std::vector<ScriptCommand> commands;
    std::istringstream in(text);
    int lineNumber = 0;
    for (std::string raw; std::getline(in, raw);) {
        // Counted before blank lines are skipped, so the number matches the line in an editor.
        ++lineNumber;
        std::string const line = trim(withoutComment(raw));
        if (line.empty())
            continue;
        auto fail = [&](std::string const& message) {
            return ScriptError {lineNumber, "line " + std::to_string(lineNumber) + ": " + message};
        };

        auto const space = line.find_first_of(" \t");
        std::string const name = line.substr(0, space);
        // Both forms are needed: rest keeps the spacing inside a text for type, compose and
        // wait-for, while args splits on blanks for verbs with plain words.
        std::string const rest = space == std::string::npos ? std::string {} : trim(line.substr(space));
        auto const args = words(rest);

        std::optional<ScriptVerb> verb;
        for (auto const& entry : VERBS) {
            if (name == entry.name)
                verb = entry.verb;
        }
        if (!verb)
            return fail("unknown command \"" + name + "\"");

        ScriptCommand command;
        command.line = lineNumber;
        command.verb = *verb;
        auto needArgs = [&](std::size_t min, std::size_t max, char const* form) -> std::optional<ScriptError> {
            if (args.size() < min || args.size() > max)
                return fail(std::string("usage: ") + form);
            return std::nullopt;
        };
        // Stores the value in command as a side effect and returns an error only when the word is
        // no number or is negative.
        auto seconds = [&](std::string const& word) -> std::optional<ScriptError> {
            auto const value = number(word);
            if (!value || *value < 0)
                return fail("\"" + word + "\" is not a number of seconds");
            command.seconds = *value;
            return std::nullopt;
        };

        std::optional<ScriptError> error;
        switch (*verb) {
        case ScriptVerb::Tap:
        case ScriptVerb::Press:
        case ScriptVerb::Release:
        case ScriptVerb::Focus:
        case ScriptVerb::Print:
            error = needArgs(1, 1, (name + " PATH").c_str());
            if (!error)
                command.argument = args[0];
            break;
        case ScriptVerb::Blur:
        case ScriptVerb::PrintTree:
            error = needArgs(0, 1, (name + " [PATH]").c_str());
            if (!error && !args.empty())
                command.argument = args[0];
            break;
        case ScriptVerb::Shot:
            error = needArgs(1, 1, "shot FILE.png");
            if (!error)
                command.argument = args[0];
            break;
        case ScriptVerb::PrintSave:
            error = needArgs(1, 1, "print-save KEY");
            if (!error)
                command.argument = args[0];
            break;
        case ScriptVerb::Drag: {
            error = needArgs(3, 4, "drag PATH DX DY [SECONDS]");
            if (error)
                break;
            command.argument = args[0];
            auto const dx = number(args[1]);
            auto const dy = number(args[2]);
            if (!dx || !dy) {
                error = fail("drag needs two numbers of stage points");
                break;
            }
            command.dx = *dx;
            command.dy = *dy;
            // The duration when the fourth word is left out; seconds() overwrites it otherwise.
            command.seconds = 0.3;
            if (args.size() == 4)
                error = seconds(args[3]);
            break;
        }
        case ScriptVerb::Type:
            if (rest.empty()) {
                error = fail("usage: type TEXT");
            } else if (rest.front() == '"') {
                // The length test catches a lone quote, which is both first and last character.
                // Quotes keep blanks at the ends of the text and allow an empty one; without them
                // the text is taken as trimmed.
                if (rest.size() < 2 || rest.back() != '"')
                    error = fail("unterminated quoted text");
                else
                    command.argument = rest.substr(1, rest.size() - 2);
            } else {
                command.argument = rest;
            }
            break;
        case ScriptVerb::Compose:
            // An input method's preview; none (or "") ends it.
            if (!rest.empty() && rest.front() == '"') {
                if (rest.size() < 2 || rest.back() != '"')
                    error = fail("unterminated quoted text");
                else
                    command.argument = rest.substr(1, rest.size() - 2);
            } else {
                command.argument = rest;
            }
            break;
        case ScriptVerb::Wait:
        case ScriptVerb::Background:
            error = needArgs(1, 1, (name + " SECONDS").c_str());
            if (!error)
                error = seconds(args[0]);
            break;
        case ScriptVerb::WaitFor: {
            // PATH [[not] "TEXT"] SECONDS: the path and the limit are single words, the text
            // between them is quoted and may hold spaces.
            char const* const form = "wait-for PATH [[not] \"TEXT\"] SECONDS";
            if (args.size() < 2) {
                error = fail(std::string("usage: ") + form);
                break;
            }
            command.argument = args.front();
            error = seconds(args.back());
            if (error)
                break;
            // Cuts the first and last word off by length, which works because rest is trimmed and
            // so begins and ends with them. From t not "a b" 5 this leaves not "a b". With just a
            // path and a limit nothing is left, and the condition keeps its initial value.
            std::string middle = trim(rest.substr(args.front().size()));
            middle = trim(middle.substr(0, middle.size() - args.back().size()));
            if (middle.empty())
                break;
            command.condition = ScriptWaitCondition::TextIs;
            // A blank must follow, so not"x" is no negation and fails the quote test below.
            if (middle.rfind("not", 0) == 0 && middle.size() > 3 && (middle[3] == ' ' || middle[3] == '\t')) {
                command.condition = ScriptWaitCondition::TextIsNot;
                middle = trim(middle.substr(3));
            }
            // Just the outer quotes are checked and removed, so quotes inside the text stay part
            // of it.
            if (middle.size() < 2 || middle.front() != '"' || middle.back() != '"') {
                error = fail(std::string("usage: ") + form + " (the text in quotes)");
                break;
            }
            command.text = middle.substr(1, middle.size() - 2);
            break;
        }
        case ScriptVerb::Key: {
            error = needArgs(1, 1, "key NAME");
            if (error)
                break;
            auto const key = keyFromName(args[0]);
            if (!key) {
                error = fail("unknown key \"" + args[0]
                    + "\" (Backspace, Delete, Enter, Escape, Tab, Left, Right, Up, Down, Home, End, PageUp, PageDown)");
                break;
            }
            command.key = *key;
            break;
        }
        case ScriptVerb::Offline:
        case ScriptVerb::Online:
        case ScriptVerb::PrintSounds:
        case ScriptVerb::Video:
            error = needArgs(0, 0, name.c_str());
            break;
        }
        // The cases leave their error here instead of returning, so a command is added only when
        // its line was fully accepted.
        if (error)
            return *error;
        commands.push_back(std::move(command));
    }
    return commands;
}

} // namespace vexlo
