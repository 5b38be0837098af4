// news list / add / remove: the notices of the "news2" node. A notice's key is the moment it
// was added (milliseconds, in digits): the game shows no notice before that moment, so a key
// in the future schedules it. The game drops, without a word, a notice without a non-zero
// "revOrderId" or without a text in the player's language; the list says which ones.

#include "admin/Commands.h"

#include <algorithm>
#include <vector>

namespace vexlo::admin {

namespace {

using nlohmann::json;

// A double holds each whole number up to 2^53 exactly, and orderOf compares orders as doubles;
// beyond it, neighbouring orders could compare as equal.
constexpr std::int64_t MAX_ORDER = std::int64_t(1) << 53;

// Why the game would not show the item to anyone; "" when it may.
std::string hiddenBecause(json const& item)
{
    if (!item.is_object())
        return "not a record";
    auto const order = item.find("revOrderId");
    if (order == item.end() || !order->is_number() || order->get<double>() == 0)
        return "no revOrderId";
    // A text in one language is enough here, so a notice with only "en" is not marked, though a
    // player with another language does not see it.
    auto const texts = item.find("text");
    bool const anyText = texts != item.end() && texts->is_object()
        && std::any_of(
            texts->begin(), texts->end(), [](json const& t) { return t.is_string() && !t.get<std::string>().empty(); });
    if (!anyText)
        return "no text";
    return "";
}

// Without a numeric order an item counts as 0: it sorts below every positive order and does not
// raise the order runNewsAdd picks. The tests come first because [] on a const json must not be
// asked for a missing key.
double orderOf(json const& item)
{
    if (!item.is_object() || !item.contains("revOrderId") || !item["revOrderId"].is_number())
        return 0;
    return item["revOrderId"].get<double>();
}

// The game compares three numbers; "2.1" would fail on every 2.1.x, so all three are asked for.
std::string const& appVersion(std::string const& text)
{
    // Each turn takes the part up to the next dot or the end: "2.1.0" leaves the loop with parts
    // at 3, "2.1" with 2, which is refused.
    std::size_t parts = 0;
    std::size_t start = 0;
    bool ok = true;
    while (ok) {
        std::size_t const end = std::min(text.find('.', start), text.size());
        std::string_view const part = std::string_view(text).substr(start, end - start);
        // Nine digits at most keep a part within a 32-bit int. An empty part fails too, which
        // refuses "2..1" and "2.1.".
        ok = !part.empty() && part.size() <= 9 && part.find_first_not_of("0123456789") == std::string_view::npos;
        ++parts;
        if (end == text.size())
            break;
        start = end + 1;
    }
    if (!ok || parts != 3)
        throw UsageError("--app-ver must be three numbers like 2.1.0, not \"" + text + "\"");
    return text;
}

// All options go through the same add, so --ja together with --text ja=... is refused rather than
// one text replacing the other.
json noticeTexts(ParsedCommand const& command)
{
    json texts = json::object();
    auto add = [&](std::string const& language, std::string const& text) {
        databaseKey(language, "the language code");
        if (text.empty())
            throw UsageError("the " + language + " text is empty");
        if (texts.contains(language))
            throw UsageError("two texts for " + language);
        texts[language] = text;
    };
    if (auto text = command.value("ja"))
        add("ja", *text);
    if (auto text = command.value("en"))
        add("en", *text);
    for (auto const& pair : command.values("text")) {
        // Only the first "=" splits, so the text may hold more: "en=1+1=2" gives "en" and "1+1=2".
        auto const equals = pair.find('=');
        if (equals == std::string::npos)
            throw UsageError("--text needs LANG=TEXT, not \"" + pair + "\"");
        add(pair.substr(0, equals), pair.substr(equals + 1));
    }
    if (texts.empty())
        throw UsageError("a notice needs a text: --ja, --en or --text LANG=TEXT");
    return texts;
}

} // namespace

int runNewsList(CommandContext& context)
{
    json const news = context.database().read("news2");
    if (!news.is_object() || news.empty()) {
        context.out << "no news\n";
        return 0;
    }
    // The pointers lead into news, which is const and outlives the vector. Notices of equal order
    // keep the sequence they have in news.
    std::vector<std::pair<std::string, json const*>> items;
    for (auto const& [key, item] : news.items())
        items.emplace_back(key, &item);
    // As the game lists them: highest order first.
    std::stable_sort(items.begin(), items.end(),
        [](auto const& a, auto const& b) { return orderOf(*a.second) > orderOf(*b.second); });
    std::int64_t const now = context.nowMs();
    for (auto const& [key, itemPointer] : items) {
        json const& item = *itemPointer;
        context.out << key;
        // Only keys of 1 to 15 digits are read as a moment: std::stoll throws on letters and on
        // numbers beyond long long, and one odd key would end the whole list. Other keys are
        // printed without a date.
        bool const moment
            = !key.empty() && key.size() <= 15 && key.find_first_not_of("0123456789") == std::string::npos;
        if (moment)
            context.out << "  " << utcText(std::stoll(key)) << (std::stoll(key) > now ? " (not yet shown)" : "");
        if (item.is_object() && item.contains("revOrderId"))
            context.out << "  order " << item["revOrderId"].dump();
        if (item.is_object() && item.contains("appVer"))
            context.out << "  from version " << item["appVer"].dump();
        if (auto const why = hiddenBecause(item); !why.empty())
            context.out << "  (hidden: " << why << ")";
        context.out << "\n";
        if (item.is_object() && item.contains("text") && item["text"].is_object())
            for (auto const& [language, text] : item["text"].items())
                context.out << "    " << language << ": " << text.dump() << "\n";
    }
    return 0;
}

int runNewsAdd(CommandContext& context)
{
    ParsedCommand const& command = context.command;
    json item = json::object();
    item["text"] = noticeTexts(command);
    if (auto version = command.value("app-ver"))
        item["appVer"] = appVersion(*version);
    std::optional<std::int64_t> order;
    if (auto text = command.value("order"))
        order = wholeNumber(*text, "--order", 1, MAX_ORDER);
    std::optional<std::int64_t> at;
    if (auto text = command.value("at"))
        at = momentFromText(*text, "--at");

    OperatorDatabase& database = context.database();
    json const news = database.read("news2");
    if (!order) {
        // On top of every notice there is.
        double highest = 0;
        if (news.is_object())
            for (auto const& existing : news)
                highest = std::max(highest, orderOf(existing));
        // Cutting off the fraction before adding 1 still lands above: a highest of 4.5 gives 5.
        // With no notice, or only orders of 0 or less, highest stays 0 and the new order is 1,
        // never the 0 that hides a notice.
        order = std::int64_t(highest) + 1;
    }
    item["revOrderId"] = *order;
    std::string key;
    // A moment given with --at is kept to the millisecond, so a taken key is an error; set would
    // replace the notice stored there.
    if (at) {
        key = std::to_string(*at);
        if (news.is_object() && news.contains(key))
            throw CommandFailure("a notice is stored under news2/" + key + " already; remove it first");
    } else {
        key = freeMomentKey(news, context.nowMs());
    }
    database.set("news2/" + key, item);
    context.out << "added news2/" << key << " (order " << *order << ", shown from " << utcText(std::stoll(key))
                << ")\n";
    return 0;
}

int runNewsRemove(CommandContext& context)
{
    std::string const& key = databaseKey(context.operand(0), "the notice key");
    OperatorDatabase& database = context.database();
    // The read turns a mistyped key into an error instead of a "removed" message.
    if (database.read("news2/" + key).is_null())
        throw CommandFailure("no notice under news2/" + key);
    database.remove("news2/" + key);
    context.out << "removed news2/" << key << "\n";
    return 0;
}

} // namespace vexlo::admin
