#include "app/NicknameFilter.h"

#include "runtime/Utf8.h"

#include <algorithm>

namespace vexlo {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

unsigned char byteAt(std::string_view text, std::size_t i)
{
    return static_cast<unsigned char>(text[i]);
}

bool isContinuation(std::string_view text, std::size_t i)
{
    return i < text.size() && (byteAt(text, i) & 0xC0) == 0x80;
}

// A surrogate written as UTF-8 (ED A0..BF xx): what a UTF-16 text with a lone surrogate
// becomes when it is converted carelessly.
bool isEncodedSurrogate(std::string_view text, std::size_t i)
{
    return byteAt(text, i) == 0xED && i + 2 < text.size() && byteAt(text, i + 1) >= 0xA0 && byteAt(text, i + 1) <= 0xBF
        && isContinuation(text, i + 2);
}

std::size_t leadLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// Whether the BMP code point is one a nickname may not hold. Every code point above the BMP
// goes too: in UTF-16 it is two surrogates.
bool isUnwanted(char32_t c)
{
    return c >= 0x10000 || (c >= 0x2600 && c <= 0x27BF) || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFE00 && c <= 0xFE0F)
        || c == U' ' || c == U'\u3000';
}

} // namespace

std::string removeUnwantedCharacters(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (isEncodedSurrogate(text, i)) {
            i += 3;
            continue;
        }
        std::size_t const n = leadLength(byteAt(text, i));
        if (i + n > text.size() || !utf8::isValid(text.substr(i, n))) {
            // One replacement per invalid byte and the continuation bytes that follow it.
            out += REPLACEMENT;
            ++i;
            while (isContinuation(text, i))
                ++i;
            continue;
        }
        std::size_t offset = i;
        char32_t const c = utf8::next(text, offset);
        // NUL ends a text where it is drawn; it is nothing a name holds.
        if (c != 0 && !isUnwanted(c))
            out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string maskBannedWords(std::string text, TextList const& bannedWords)
{
    for (std::string const& listed : bannedWords) {
        if (listed.empty())
            continue;
        // A word from outside that is not valid UTF-8 is matched as it is shown, so that it
        // can never match half a character of the text.
        std::string repaired;
        std::string_view word = listed;
        if (!utf8::isValid(word)) {
            repaired = utf8::sanitize(word);
            word = repaired;
        }
        if (word.empty() || word.size() > text.size())
            continue;
        // Both sides are valid UTF-8, so a byte match starts and ends on characters.
        std::size_t const at = text.find(word);
        if (at == std::string::npos)
            continue;
        std::size_t const masks = std::min<std::size_t>(utf8::utf16Length(word), 4);
        text.replace(at, word.size(), masks, '#');
    }
    return text;
}

std::string sanitizeText(std::string_view text, TextList const& bannedWords)
{
    return maskBannedWords(removeUnwantedCharacters(text), bannedWords);
}

std::size_t nicknameLength(std::string_view text)
{
    return utf8::utf16Length(text);
}

NicknameEdit finishNicknameEdit(PlayerData& data, std::string_view fieldText)
{
    NicknameEdit edit;
    edit.fieldText = sanitizeText(fieldText, data._updatedBannedWords);
    if (edit.fieldText.empty())
        edit.fieldText = data._nickname;
    if (edit.fieldText == data._nickname)
        return edit;
    edit.changed = true;
    data.setAndStore(data._nickname, edit.fieldText);
    data.setAndStore(data._numNicknameChanges, data._numNicknameChanges + 1);
    data.flush();
    return edit;
}

} // namespace vexlo
