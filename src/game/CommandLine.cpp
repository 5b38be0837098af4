/*
 * Turns the program's arguments into one checked settings value, or into an error text for the
 * caller to show. The argument loop runs first and notes what was given; rules that join several
 * flags, and defaults that hang on --headless, come after it, so the flags may stand in any order.
 * The time reader rests on small helpers that share one position in the text and move it only past
 * what they accepted.
 */
#include "game/CommandLine.h"

#include <charconv>
#include <ctime>

namespace vexlo {

namespace {

// Reads exactly count digits and moves the cursor past them. On a short text or a non-digit it
// returns false with at and out untouched, as both are written after the loop. No sign is
// accepted, so the result is never negative.
bool readDigits(std::string const& text, std::size_t& at, std::size_t count, int& out)
{
    if (at + count > text.size())
        return false;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char const c = text[at + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    at += count;
    return true;
}

bool expect(std::string const& text, std::size_t& at, char c)
{
    if (at < text.size() && text[at] == c) {
        ++at;
        return true;
    }
    return false;
}

// Wants a lower-case scheme and at least one character after it, hence the strict size comparison.
// Blanks and line breaks are refused anywhere; the rest of the address is not examined.
bool isUrl(std::string const& value)
{
    for (char const* scheme : {"http://", "https://"}) {
        std::string const prefix = scheme;
        if (value.size() > prefix.size() && value.compare(0, prefix.size(), prefix) == 0)
            return value.find_first_of(" \t\r\n") == std::string::npos;
    }
    return false;
}

} // namespace

// Reads the date, then an optional time, then an optional zone, and must end exactly at the end of
// the text. Ranges are checked before the C library converts the fields.
std::optional<std::int64_t> parseIsoTime(std::string const& text)
{
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!readDigits(text, at, 4, year) || !expect(text, at, '-') || !readDigits(text, at, 2, month)
        || !expect(text, at, '-') || !readDigits(text, at, 2, day))
        return std::nullopt;
    // Once the separator is consumed, hour and minute are required, so "2025-03-07T" fails.
    // Without it the time stays 00:00, and a zone may still follow.
    if (expect(text, at, 'T') || expect(text, at, ' ')) {
        if (!readDigits(text, at, 2, hour) || !expect(text, at, ':') || !readDigits(text, at, 2, minute))
            return std::nullopt;
        if (expect(text, at, ':')) {
            if (!readDigits(text, at, 2, second))
                return std::nullopt;
            if (expect(text, at, '.')) {
                int digits = 0;
                // Each digit is worth a tenth of the one before: ".25" gives 2 * 100 + 5 * 10 =
                // 250 ms. Digits from the fourth on are consumed but add nothing.
                double scale = 100;
                while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
                    if (digits < 3)
                        millis += static_cast<int>((text[at] - '0') * scale);
                    scale /= 10;
                    ++digits;
                    ++at;
                }
                if (digits == 0)
                    return std::nullopt;
            }
        }
    }
    bool utc = false;
    int offsetMinutes = 0;
    if (expect(text, at, 'Z')) {
        utc = true;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int const sign = text[at] == '-' ? -1 : 1;
        ++at;
        int offHour = 0, offMinute = 0;
        if (!readDigits(text, at, 2, offHour))
            return std::nullopt;
        expect(text, at, ':');
        if (!readDigits(text, at, 2, offMinute))
            return std::nullopt;
        utc = true;
        offsetMinutes = sign * (offHour * 60 + offMinute);
    }
    if (at != text.size())
        return std::nullopt;
    // Hour, minute and second need no lower bound, as readDigits yields no negative number. Day 31
    // passes for every month here; the check after the conversion refuses it for the short ones.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;

    std::tm fields {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime work out whether daylight saving applies to the local time.
    fields.tm_isdst = -1;
    std::time_t seconds = 0;
    if (utc) {
        // timegm reads the fields as UTC. The offset is taken off the seconds, not the fields:
        // 09:30 at +09:00 loses 540 minutes and becomes 00:30 UTC. The fields keep the written
        // date, so an offset that crosses midnight does not trip the date check below.
        seconds = timegm(&fields);
        seconds -= static_cast<std::time_t>(offsetMinutes) * 60;
    } else {
        seconds = std::mktime(&fields);
    }
    // mktime normalises 31 February into March; a date that moved was not a date.
    if (fields.tm_mday != day || fields.tm_mon != month - 1)
        return std::nullopt;
    return static_cast<std::int64_t>(seconds) * 1000 + millis;
}

// Returns at the first bad argument, even when --help was given before it. A repeated --seed or
// --clock keeps its last value.
std::variant<CommandLine, CommandLine::Error> CommandLine::parse(std::vector<std::string> const& args)
{
    CommandLine result;
    // Held apart from result so that "not given" stays distinct from a default, which can be
    // picked only when it is known whether --headless appeared.
    std::optional<ClockKind> clock;
    std::optional<BackendKind> backend;
    bool scriptGiven = false;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        // Splits at the first '=', so a value may hold more of them: "--data-dir=a=b" gives "a=b".
        // The flag keeps just its name for the comparisons and messages below.
        if (auto const eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = flag.substr(eq + 1);
            flag = flag.substr(0, eq);
        }
        // Prefers the part after '='; otherwise it moves i onto the next argument, which the loop
        // then skips. Call it at most once per flag, as a second call could use up another
        // argument. A leading dash does not matter, so "-" can follow --script.
        auto takeValue = [&]() -> std::optional<std::string> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        auto missing = [&] { return Error {flag + " needs a value"}; };
        auto bad = [&](std::string const& value) { return Error {"bad value for " + flag + ": \"" + value + "\""}; };

        if (flag == "--help" || flag == "-h") {
            result.help = true;
        } else if (flag == "--headless") {
            if (inlineValue)
                return Error {"--headless takes no value"};
            result.headless = true;
        } else if (flag == "--script") {
            auto value = takeValue();
            if (!value)
                return missing();
            if (value->empty())
                return bad(*value);
            result.script = *value;
            scriptGiven = true;
        } else if (flag == "--data-dir") {
            auto value = takeValue();
            if (!value)
                return missing();
            if (value->empty())
                return bad(*value);
            result.dataDir = *value;
        } else if (flag == "--assets") {
            auto value = takeValue();
            if (!value)
                return missing();
            if (value->empty())
                return bad(*value);
            result.assetsDir = *value;
        } else if (flag == "--lang") {
            auto value = takeValue();
            if (!value)
                return missing();
            if (*value != "ja" && *value != "en")
                return bad(*value);
            result.lang = *value;
        } else if (flag == "--seed") {
            auto value = takeValue();
            if (!value)
                return missing();
            std::uint64_t seed = 0;
            // For an unsigned type from_chars accepts no sign, and it reports a number beyond 64
            // bits as an error. Comparing end with the end of the value refuses a tail, as in
            // "12ab".
            auto const [end, error] = std::from_chars(value->data(), value->data() + value->size(), seed);
            if (value->empty() || error != std::errc {} || end != value->data() + value->size())
                return bad(*value);
            result.seed = seed;
        } else if (flag == "--start-time") {
            auto value = takeValue();
            if (!value)
                return missing();
            auto const ms = parseIsoTime(*value);
            if (!ms)
                return bad(*value);
            result.startTimeMs = *ms;
        } else if (flag == "--clock") {
            auto value = takeValue();
            if (!value)
                return missing();
            if (*value == "virtual")
                clock = ClockKind::Virtual;
            else if (*value == "real")
                clock = ClockKind::Real;
            else
                return bad(*value);
        } else if (flag == "--backend-settings") {
            auto value = takeValue();
            if (!value)
                return missing();
            if (value->empty())
                return bad(*value);
            result.backendSettings = *value;
        } else if (flag == "--ad-settings") {
            auto value = takeValue();
            if (!value)
                return missing();
            if (value->empty())
                return bad(*value);
            result.adSettings = *value;
        } else if (flag == "--backend") {
            auto value = takeValue();
            if (!value)
                return missing();
            if (*value == "none") {
                backend = BackendKind::None;
            } else if (*value == "local") {
                backend = BackendKind::Local;
            } else if (isUrl(*value)) {
                backend = BackendKind::Url;
                result.backendUrl = *value;
            } else {
                return bad(*value);
            }
        } else {
            return Error {"unknown argument \"" + args[i] + "\""};
        }
    }

    if (result.help)
        return result;
    if (result.headless && !scriptGiven)
        return Error {"--headless needs --script FILE (or - for standard input)"};
    if (!result.headless && scriptGiven)
        return Error {"--script runs only with --headless"};
    if (!result.headless && clock == ClockKind::Virtual)
        return Error {"--clock virtual runs only with --headless"};
    // This has to precede the --start-time test, which looks at the clock finally in force: a
    // window run is refused there, and so is a headless one with --clock real.
    result.clock = clock.value_or(result.headless ? ClockKind::Virtual : ClockKind::Real);
    if (result.startTimeMs && result.clock == ClockKind::Real)
        return Error {"--start-time needs the virtual clock (--headless)"};
    // Recorded from the optional, because result.backend alone cannot tell a chosen value from the
    // default filled in next.
    result.backendChosen = backend.has_value();
    result.backend = backend.value_or(result.headless ? BackendKind::None : BackendKind::Local);
    return result;
}

std::string CommandLine::usage(std::string const& program)
{
    return "Usage: " + program
        + " [options]\n"
          "Starts the game in a window, or runs a script headless.\n"
          "\n"
          "  --headless             run without a window (needs --script)\n"
          "  --script FILE|-        the driver script to run; - reads standard input\n"
          "  --data-dir DIR         where the save store lives (default $XDG_DATA_HOME/vexlo)\n"
          "  --assets DIR           the scenes, symbols and sounds to play with (default: the game's own)\n"
          "  --lang ja|en           the language of every text (default: the system language)\n"
          "  --seed N               seed of the random source, for replayable runs\n"
          "  --start-time ISO       the clock's starting time, e.g. 2025-03-07T09:30:00+09:00\n"
          "  --clock virtual|real   virtual advances only when the script waits (headless default)\n"
          "  --backend none|local|URL  no backend, the local server (window default), or an address\n"
          "  --backend-settings FILE   backend addresses and keys (JSON), e.g. of a real project\n"
          "  --ad-settings FILE     the advertising service and its desktop stand-in (JSON)\n"
          "  --help                 this text\n";
}

} // namespace vexlo
