#pragma once
// The operator's notices as the game shows them, read from the "news2" node: which items are
// accepted (an order above 0 and a text in the device's language), in which order ("revOrderId",
// highest first), which of them a device may list now (its "appVer" not above the app's
// version, its moment not in the future) and which one opens the panel by itself at start-up.
//
// Display-free: NewsScreen draws what these functions decide.
//
// Outside input is taken as it comes: a node of the wrong shape, keys that are no moments,
// fields of the wrong type and huge texts all give fewer items or shorter texts, never an
// exception. An item whose key is no number is listed but never opens the panel by itself.

#include <cstddef>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

struct NewsItem {
    std::optional<double> addedAt; // Unix time in ms, from the key; none when the key is no number
    double revOrderId = 0;
    std::string text; // in the device's language
    std::string appVer; // the lowest version that shows it; empty: every version
};

// What a list of texts holds: the notices, or a screen's info texts (text only).
struct NoticeText {
    std::string text;
    std::optional<double> addedAt;
    std::string appVer;
};

class NewsItems {
public:
    // Of thousands of notices the game keeps the first this many by order; more would only
    // make a list nobody scrolls through.
    static constexpr std::size_t MAX_ITEMS = 100;
    // Longer texts are cut (at a character boundary) to this many bytes.
    static constexpr std::size_t MAX_TEXT_BYTES = 4000;

    // The accepted items of a "news2" value (null, or anything not an object, gives none),
    // highest "revOrderId" first; items of equal order keep the node's key order.
    static std::vector<NewsItem> readNews(nlohmann::json const& node, std::string const& language);

    // Whether a device may list the item at `nowMs`: its version passes and it is not dated
    // later than now.
    static bool listable(NoticeText const& item, double nowMs, std::string_view appVersion);
    // The first item (in order) that is listable, dated and newer than `showedNewsAt`: the one
    // that opens the panel by itself. None when nothing is new.
    static std::optional<std::size_t> firstNewItem(
        std::vector<NewsItem> const& news, double nowMs, double showedNewsAt, std::string_view appVersion);

    static NoticeText toNotice(NewsItem const& item) { return {item.text, item.addedAt, item.appVer}; }
};

} // namespace vexlo
