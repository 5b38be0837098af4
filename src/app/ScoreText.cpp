/*
 * Formats numbers and win, loss and draw triples as display text, with recordText passing each
 * count through numberText.
 */
#include "app/ScoreText.h"

#include <cmath>
#include <cstdio>

namespace vexlo {

std::string numberText(double value)
{
    // The 1e15 bound keeps the integer cast in range: 1500 gives "1500", 1512.5 falls through to
    // "1512.5" and 1e15 to "1e+15".
    if (std::isfinite(value) && value == std::floor(value) && std::abs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return buffer;
}

std::string recordText(Triple const& record, bool japanese)
{
    auto count = [&record](std::size_t index) { return numberText(index < record.size() ? record[index] : 0); };
    if (japanese)
        return count(0) + "勝 " + count(1) + "敗 " + count(2) + "分";
    return count(0) + "W " + count(1) + "L " + count(2) + "D";
}

} // namespace vexlo
