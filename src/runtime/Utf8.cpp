/*
 * Checks, repairs, decodes and encodes UTF-8 text held in byte strings. sanitize and isValid walk
 * the text with one strict sequence check, while the other functions look only at lead and
 * continuation bits and rely on valid input. Text from outside therefore has to pass through
 * sanitize or isValid before next reads it.
 */
#include "runtime/Utf8.h"

namespace vexlo::utf8 {

namespace {

// Length of the valid sequence starting at `offset`, or 0 when it is invalid
// (overlong forms, surrogates and code points above U+10FFFF included).
std::size_t validSequenceLength(std::string_view text, std::size_t offset)
{
    // The first byte is read without a bounds check, so offset must be below text.size().
    auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    std::size_t const left = text.size() - offset;
    unsigned char const b0 = byte(0);
    if (b0 < 0x80)
        return 1;
    // The length test comes first, so a sequence cut off by the end of the text counts as invalid
    // instead of being read past it.
    auto const cont = [&](std::size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which fit in
    // one byte. A stray continuation byte matches no range and ends at the final return 0.
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        unsigned char const b1 = byte(1);
        if (b0 == 0xE0 && b1 < 0xA0)
            return 0; // overlong
        if (b0 == 0xED && b1 >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        unsigned char const b1 = byte(1);
        // A smaller second byte would encode a value below U+10000, which has a shorter form.
        if (b0 == 0xF0 && b1 < 0x90)
            return 0;
        // F4 90 would already be U+110000, one past the last code point.
        if (b0 == 0xF4 && b1 >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

std::string sanitize(std::string_view text)
{
    std::string out;
    // Only an estimate: one bad byte turns into the three bytes of U+FFFD, so the result can be
    // longer than the input.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t const n = validSequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            // One replacement per maximal invalid run of continuation bytes.
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                ++i;
            continue;
        }
        // NUL is a valid sequence and is dropped only here; isValid accepts it, so text that
        // passes isValid can still be changed by sanitize.
        if (!(n == 1 && text[i] == '\0'))
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

bool isValid(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t const n = validSequenceLength(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

char32_t next(std::string_view text, std::size_t& offset)
{
    // Continuation bytes are read unchecked, so offset must be at the start of a complete
    // sequence. E2 82 AC gives 0x2000 | 0x80 | 0x2C = U+20AC.
    auto const b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[offset + i])); };
    char32_t const b0 = b(0);
    char32_t cp;
    std::size_t n;
    if (b0 < 0x80) {
        cp = b0;
        n = 1;
    } else if (b0 < 0xE0) {
        cp = ((b0 & 0x1F) << 6) | (b(1) & 0x3F);
        n = 2;
    } else if (b0 < 0xF0) {
        cp = ((b0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        n = 3;
    } else {
        cp = ((b0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
        n = 4;
    }
    offset += n;
    return cp;
}

std::size_t previousBoundary(std::string_view text, std::size_t offset)
{
    if (offset == 0)
        return 0;
    // Goes back at least one byte, then over continuation bytes to the lead byte.
    --offset;
    while (offset > 0 && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
        --offset;
    return offset;
}

std::string cut(std::string text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    std::size_t end = maxBytes;
    // text[end] is the first byte to be dropped; if it continues a character, the cut would split
    // it. For 61 C3 A9 and maxBytes 2, A9 moves end to 1 and only 61 is kept.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::size_t utf16Length(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        // Counts lead bytes only. One from 0xF0 up starts a code point above U+FFFF, which takes a
        // surrogate pair in UTF-16.
        if ((c & 0xC0) != 0x80)
            units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

void append(std::string& out, char32_t cp)
{
    // The value picks the length: U+20AC is below 0x10000 and becomes E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace vexlo::utf8
