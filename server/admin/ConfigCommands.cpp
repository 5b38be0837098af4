// config show / set / clear: the values of the "configs" node the game reads after sign-in.
// Each key is written with the type the game expects (numbers as numbers, texts as texts),
// since a value of another type is ignored there without a word.

#include "admin/Commands.h"
#include "net/AddressHost.h"

#include <algorithm>
#include <array>

namespace vexlo::admin {

namespace {

using nlohmann::json;

constexpr std::array<std::string_view, 5> CONFIG_KEYS
    = {"currentSeason", "seasonPeriods", "bannedWords", "dailyVideoAdLimit", "testNetURL"};
constexpr std::int64_t MAX_SEASON = 1000000;

std::string const& configKey(std::string const& key)
{
    if (std::find(CONFIG_KEYS.begin(), CONFIG_KEYS.end(), key) == CONFIG_KEYS.end())
        throw UsageError("unknown config \"" + key
            + "\" (one of currentSeason, seasonPeriods, bannedWords, dailyVideoAdLimit, testNetURL)");
    return key;
}

// The probe address: https, or http on this machine (the local server has no TLS).
std::string const& probeAddress(std::string const& text)
{
    bool const secure = text.starts_with("https://");
    if (!secure && !text.starts_with("http://"))
        throw UsageError("testNetURL must be an https:// address, not \"" + text + "\"");
    std::string const name = net::hostOf(text);
    bool const plain = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c != 0x7f; });
    if (name.empty() || !plain)
        throw UsageError("testNetURL \"" + text + "\" is not an address");
    if (!secure && !net::isLoopbackHost(name))
        throw UsageError("testNetURL must use https:// (plain http only for this machine's own server)");
    return text;
}

std::string seasonKey(std::string const& number)
{
    return "season" + std::to_string(wholeNumber(number, "the season", 1, MAX_SEASON));
}

void expectOneValue(CommandContext& context, std::string const& key)
{
    if (context.command.operands.size() != 2)
        throw UsageError("config set " + key + " takes one value");
}

} // namespace

int runConfigShow(CommandContext& context)
{
    context.out << context.database().read("configs").dump(2) << "\n";
    return 0;
}

int runConfigSet(CommandContext& context)
{
    ParsedCommand const& command = context.command;
    std::string const& key = configKey(context.operand(0));
    bool const periodTexts = command.has("ja") || command.has("en");
    if (periodTexts && key != "seasonPeriods")
        throw UsageError("--ja and --en belong to config set seasonPeriods");

    json value;
    if (key == "currentSeason") {
        expectOneValue(context, key);
        value = wholeNumber(context.operand(1), "currentSeason", 1, MAX_SEASON);
    } else if (key == "dailyVideoAdLimit") {
        expectOneValue(context, key);
        value = wholeNumber(context.operand(1), "dailyVideoAdLimit", 0, 1000);
    } else if (key == "testNetURL") {
        expectOneValue(context, key);
        value = probeAddress(context.operand(1));
    } else if (key == "bannedWords") {
        // The game splits the text at every "," and trims nothing, so words are joined as given.
        std::string words;
        for (std::size_t i = 1; i < command.operands.size(); ++i)
            words += (i > 1 ? "," : "") + command.operands[i];
        value = words;
    } else {
        expectOneValue(context, key);
        if (!periodTexts)
            throw UsageError("config set seasonPeriods N needs --ja TEXT and/or --en TEXT");
        json texts = json::object();
        for (char const* language : {"ja", "en"}) {
            if (auto text = command.value(language)) {
                // An empty text is ignored by the game: it would look set and change nothing.
                if (text->empty())
                    throw UsageError(std::string("--") + language + " needs a text");
                texts[language] = *text;
            }
        }
        // Only the languages given are replaced; the other keeps its text.
        std::string const path = "configs/seasonPeriods/" + seasonKey(context.operand(1));
        context.database().update(path, texts);
        context.out << path << " = " << context.database().read(path).dump() << "\n";
        return 0;
    }
    context.database().set("configs/" + key, value);
    context.out << "configs/" << key << " = " << value.dump() << "\n";
    return 0;
}

int runConfigClear(CommandContext& context)
{
    std::string const& key = configKey(context.operand(0));
    std::string path = "configs/" + key;
    if (context.command.operands.size() == 2) {
        if (key != "seasonPeriods")
            throw UsageError("only config clear seasonPeriods takes a season number");
        path += "/" + seasonKey(context.operand(1));
    }
    context.database().remove(path);
    context.out << "cleared " << path << "\n";
    return 0;
}

} // namespace vexlo::admin
