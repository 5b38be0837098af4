/*
 * Escapes a watchword byte by byte: ASCII letters and digits stay, any other byte becomes "%" and
 * two uppercase hex digits, so "a-1" gives "a%2D1".
 */
#include "online/WatchwordKey.h"

namespace vexlo {

namespace {

bool keptAsIs(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
}

} // namespace

std::string escapeWatchword(std::string_view watchword)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string key;
    key.reserve(watchword.size() * 3);
    for (char const c : watchword) {
        // Where char is signed, bytes from 0x80 up are negative and would index HEX out of range.
        auto const byte = static_cast<unsigned char>(c);
        if (keptAsIs(byte)) {
            key += c;
            continue;
        }
        key += '%';
        key += HEX[byte >> 4];
        key += HEX[byte & 0x0F];
    }
    return key;
}

} // namespace vexlo
