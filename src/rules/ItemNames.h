#pragma once
// The four items of Item Mode, by the names used in saves, on the wire and in the item lists.

#include <string_view>

namespace vexlo {

inline constexpr std::string_view ITEM_HIGH_LOW = "highLow";
inline constexpr std::string_view ITEM_SHOT = "shot";
inline constexpr std::string_view ITEM_SHUFFLE = "shuffle";
inline constexpr std::string_view ITEM_CHANGE = "change";

} // namespace vexlo
