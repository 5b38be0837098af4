/*
 * Turns the operator's JSON node into a sorted, bounded list of notices and decides which may be
 * listed and which counts as new. readNews drops an item at the first check it fails and leaves
 * the date and version rules to listable and firstNewItem. Those two take the time and the app's
 * version from the caller, so no state is kept here.
 */
#include "ranking/NewsItems.h"

#include "ranking/RemoteConfigs.h"
#include "runtime/Utf8.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace vexlo {

namespace {

// A whole decimal text as a number ("1712345678901"); none for anything else.
std::optional<double> numberFrom(std::string_view text)
{
    // The cap of 20 digits keeps the sum far inside a double's range. A 13-digit key is held
    // exactly, since whole numbers are exact up to 2^53.
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    double value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::vector<NewsItem> NewsItems::readNews(nlohmann::json const& node, std::string const& language)
{
    std::vector<NewsItem> news;
    if (!node.is_object())
        return news;
    for (auto const& [key, item] : node.items()) {
        if (key.empty() || !item.is_object())
            continue;
        auto const order = item.find("revOrderId");
        if (order == item.end() || !order->is_number() || order->get<double>() == 0)
            continue;
        auto const texts = item.find("text");
        if (texts == item.end() || !texts->is_object())
            continue;
        auto const text = texts->find(language);
        if (text == texts->end() || !text->is_string() || text->get_ref<std::string const&>().empty())
            continue;
        NewsItem accepted;
        accepted.addedAt = numberFrom(key);
        accepted.revOrderId = order->get<double>();
        accepted.text = utf8::cut(text->get<std::string>(), MAX_TEXT_BYTES);
        // A missing or null appVer leaves the field empty, so the item carries no version limit.
        if (auto const version = item.find("appVer"); version != item.end() && !version->is_null()) {
            // A version of another type is no version: it fails the test rather than passing.
            accepted.appVer = version->is_string() ? version->get<std::string>() : std::string("?");
        }
        news.push_back(std::move(accepted));
    }
    std::stable_sort(
        news.begin(), news.end(), [](NewsItem const& a, NewsItem const& b) { return a.revOrderId > b.revOrderId; });
    // Cut after the sort, so the items dropped are those with the lowest orders.
    if (news.size() > MAX_ITEMS)
        news.resize(MAX_ITEMS);
    return news;
}

bool NewsItems::listable(NoticeText const& item, double nowMs, std::string_view appVersion)
{
    if (!RemoteConfigs::testAppVersion(appVersion, item.appVer))
        return false;
    // An undated item passes, and so does one dated exactly now.
    return !(item.addedAt && *item.addedAt > nowMs);
}

std::optional<std::size_t> NewsItems::firstNewItem(
    std::vector<NewsItem> const& news, double nowMs, double showedNewsAt, std::string_view appVersion)
{
    for (std::size_t i = 0; i < news.size(); ++i) {
        NewsItem const& item = news[i];
        // With nowMs 5000 and showedNewsAt 3000, an item dated 3000 is old, 3001 and 5000 are new,
        // and 5001 must wait.
        if (item.addedAt && *item.addedAt <= nowMs && *item.addedAt > showedNewsAt
            && RemoteConfigs::testAppVersion(appVersion, item.appVer))
            return i;
    }
    return std::nullopt;
}

} // namespace vexlo
