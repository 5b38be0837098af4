#pragma once
// The look of a text field's text. Sizes, leading and letter spacing are in design points,
// drawn as that many pixels at scale 1 (not typographic points).

#include <cstdint>
#include <string>

namespace vexlo {

enum class TextAlign { Left, Center, Right };

struct TextFormat {
    std::string font = "_ゴシック"; // a device font name ("_ゴシック", "_sans", ...) or a family
    double size = 12;
    std::uint32_t color = 0x000000;
    bool bold = false;
    TextAlign align = TextAlign::Left;
    double leading = 0; // extra space between lines
    double letterSpacing = 0;

    friend bool operator==(TextFormat const&, TextFormat const&) = default;
};

} // namespace vexlo
