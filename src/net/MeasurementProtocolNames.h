#pragma once
// The analytics protocol's naming rules, shared by the client (which drops what would be
// refused) and the local collector (which refuses it as the real validation endpoint does).
// Header-only, with no dependencies, so that the server can use it without the client.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <string_view>

namespace vexlo::net {

inline constexpr std::size_t MAX_EVENT_OR_PARAMETER_NAME = 40;
inline constexpr std::size_t MAX_USER_PROPERTY_NAME = 24;

// Letters, digits and "_", starting with a letter, at most maxLength characters.
inline bool isWellFormedName(std::string_view name, std::size_t maxLength)
{
    if (name.empty() || name.size() > maxLength || !std::isalpha(static_cast<unsigned char>(name[0])))
        return false;
    return std::all_of(
        name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

inline bool hasReservedPrefix(std::string_view name)
{
    return name.starts_with("firebase_") || name.starts_with("google_") || name.starts_with("ga_");
}

// Event names the collector drops for apps.
inline bool isReservedEventName(std::string_view name)
{
    static constexpr std::array<std::string_view, 32> RESERVED = {"ad_activeview", "ad_click", "ad_exposure",
        "ad_impression", "ad_query", "ad_reward", "adunit_exposure", "app_background", "app_clear_data",
        "app_exception", "app_remove", "app_store_refund", "app_store_subscription_cancel",
        "app_store_subscription_convert", "app_store_subscription_renew", "app_update", "app_upgrade",
        "dynamic_link_app_open", "dynamic_link_app_update", "dynamic_link_first_open", "error", "first_open",
        "first_visit", "in_app_purchase", "notification_dismiss", "notification_foreground", "notification_open",
        "notification_receive", "os_update", "session_start", "session_start_with_rollout", "user_engagement"};
    return std::find(RESERVED.begin(), RESERVED.end(), name) != RESERVED.end();
}

} // namespace vexlo::net
