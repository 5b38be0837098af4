/*
 * Keeps the season-period table and applies values read from the backend's database. getConfigs
 * fetches the "configs" node and hands it to applyConfigs, which spreads the values over the
 * period table here, the saved player data, the network test and the app; getServerSeason fetches
 * one number, which seasonEnded compares with the app's own season. Both reads answer through a
 * callback, so until then the values already held apply. setUpSeasons belongs before them, because
 * it puts the table back to its defaults and forgets the server season.
 */
#include "ranking/RemoteConfigs.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/NetworkTest.h"
#include "net/AddressHost.h"
#include "net/Backend.h"

#include <charconv>
#include <cmath>

namespace vexlo {

namespace {

using nlohmann::json;

constexpr std::string_view SEASON_PREFIX = "season";

// The first three parts of a version label; none for a part that is missing or not a whole
// number.
std::vector<std::optional<long long>> versionParts(std::string_view version)
{
    std::vector<std::optional<long long>> parts;
    std::size_t start = 0;
    // The start may equal the size: a label ending in a dot, such as "1.", then yields an empty
    // second part, which is stored as none.
    while (parts.size() < 3 && start <= version.size()) {
        std::size_t const dot = version.find('.', start);
        std::string_view const part
            = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        long long value = 0;
        auto const [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        // from_chars succeeds on "3b" after reading the 3, so only the end test catches the rest.
        // It also accepts a minus sign for a signed type, hence the test for a negative value.
        bool const whole = !part.empty() && error == std::errc() && end == part.data() + part.size() && value >= 0;
        parts.push_back(whole ? std::optional<long long>(value) : std::nullopt);
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    // Short labels are filled up with none, so testAppVersion can index parts 0 to 2 without
    // looking at the size.
    parts.resize(3);
    return parts;
}

// The season number of a "season" + N key; none for any other key.
std::optional<std::size_t> seasonOfKey(std::string const& key)
{
    // One to six characters must follow the prefix: "season12" goes on to the parser, "season" and
    // "season1234567" do not.
    if (!key.starts_with(SEASON_PREFIX) || key.size() == SEASON_PREFIX.size() || key.size() > SEASON_PREFIX.size() + 6)
        return std::nullopt;
    std::size_t season = 0;
    char const* const first = key.data() + SEASON_PREFIX.size();
    auto const [end, error] = std::from_chars(first, key.data() + key.size(), season);
    // The end test turns away keys such as "season3x", whose leading digits parse well.
    if (error != std::errc() || end != key.data() + key.size())
        return std::nullopt;
    return season;
}

// A replacement period text: a present, non-empty text of a size a label can hold.
std::optional<std::string> periodReplacement(json const& entry, char const* language)
{
    auto const found = entry.find(language);
    if (found == entry.end() || !found->is_string())
        return std::nullopt;
    auto const& text = found->get_ref<std::string const&>();
    // The size counts bytes, not characters: a Japanese character usually takes three in UTF-8, so
    // such a text reaches the limit at about 66 characters.
    if (text.empty() || text.size() > RemoteConfigs::MAX_PERIOD_TEXT)
        return std::nullopt;
    return text;
}

} // namespace

SeasonPeriods RemoteConfigs::defaultSeasonPeriods()
{
    // The index of a row is its season number, so the order matters and a new season goes at the
    // end. The row count also bounds updateSeasonPeriods: with 16 rows, "season15" is the last key
    // it accepts.
    return {
        {"", ""},
        {" (2021/3/7〜)", " (Mar. 7, 2021–)"},
        {" (2021/10/27〜)", " (Oct. 27, 2021–)"},
        {" (2022/2/1〜)", " (Feb. 1, 2022–)"},
        {" (2022/5/13〜)", " (May 13, 2022–)"},
        {" (2022/8/30〜)", " (Aug. 30, 2022–)"},
        {" (2022/12/15〜)", " (Dec. 15, 2022–)"},
        {" (2023/3/22〜)", " (Mar. 22, 2023–)"},
        {" (2023/6/28〜)", " (Jun. 28, 2023–)"},
        {" (2023/10/10〜)", " (Oct. 10, 2023–)"},
        {" (2024/2/22〜)", " (Feb. 22, 2024–)"},
        {" (2024/7/2〜)", " (Jul. 2, 2024–)"},
        {" (2024/10/31〜)", " (Oct. 31, 2024–)"},
        {" (2025/2/27〜)", " (Feb. 27, 2025–)"},
        {" (2025/10/2〜)", " (Oct. 2, 2025–)"},
        {" (2026/2/27〜)", " (Feb. 27, 2026–)"},
    };
}

TextList RemoteConfigs::splitBannedWords(std::string_view text)
{
    TextList words;
    std::size_t start = 0;
    while (true) {
        std::size_t const comma = text.find(',', start);
        if (comma == std::string_view::npos) {
            // The text after the last comma is a word even when empty: "a,,b," gives "a", "", "b"
            // and "".
            words.emplace_back(text.substr(start));
            return words;
        }
        words.emplace_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

void RemoteConfigs::updateSeasonPeriods(SeasonPeriods& periods, json const& map)
{
    if (!map.is_object())
        return;
    for (auto const& [key, entry] : map.items()) {
        std::optional<std::size_t> const season = seasonOfKey(key);
        // Row 0 is no season: "season0" names nothing.
        if (!season || *season == 0 || *season >= periods.size() || !entry.is_object())
            continue;
        // The two languages are replaced independently, so an entry with only a usable "en" leaves
        // the Japanese text as it was.
        if (auto text = periodReplacement(entry, "ja"))
            periods[*season].ja = std::move(*text);
        if (auto text = periodReplacement(entry, "en"))
            periods[*season].en = std::move(*text);
    }
}

bool RemoteConfigs::testAppVersion(std::string_view appVersion, std::optional<std::string_view> minVersion)
{
    if (!minVersion || minVersion->empty())
        return true;
    auto const app = versionParts(appVersion);
    auto const min = versionParts(*minVersion);
    // The first level that differs decides. Parts compare as numbers, so 1.10.0 passes a minimum
    // of 1.9.5 because 10 is above 9, where a comparison of the texts would fail it.
    for (std::size_t level = 0; level < 2; ++level) {
        if (!app[level] || !min[level])
            continue;
        if (*app[level] > *min[level])
            return true;
        if (*app[level] < *min[level])
            return false;
    }
    return app[2] && min[2] && *app[2] >= *min[2];
}

bool RemoteConfigs::usableProbeAddress(std::string const& address)
{
    if (address.size() > MAX_PROBE_ADDRESS)
        return false;
    // The unsigned type matters: where char is signed, the bytes of non-ASCII characters would be
    // negative and count as control characters.
    for (unsigned char c : address)
        if (c <= 0x20 || c == 0x7f)
            return false;
    std::string const host = net::hostOf(address);
    if (host.empty())
        return false;
    if (address.starts_with("https://"))
        return true;
    return address.starts_with("http://") && net::isLoopbackHost(host);
}

void RemoteConfigs::setUpSeasons()
{
    _seasonPeriods = defaultSeasonPeriods();
    _serverSeason.reset();
}

bool RemoteConfigs::canRead() const
{
    return _app.backend->database() && _app.backend->auth().signedIn();
}

void RemoteConfigs::getConfigs()
{
    if (!canRead())
        return;
    // The answer may come long after this call. The lambda works through the captured this, so the
    // span is tested before any member is used.
    _app.backend->database()->ref("configs").once(
        [this, span = _timers.span()](std::optional<net::DatabaseError> error, net::DataSnapshot snapshot) {
            // Unreachable or refused: the defaults and the saved banned words stay in force.
            if (!span || error || !snapshot.exists())
                return;
            applyConfigs(snapshot.value());
        });
}

void RemoteConfigs::applyConfigs(json const& configs)
{
    if (!configs.is_object())
        return;
    for (auto const& [key, value] : configs.items()) {
        if (key == "bannedWords") {
            if (!value.is_string() || value.get_ref<std::string const&>().size() > MAX_BANNED_WORDS_TEXT)
                continue;
            _app.data.setAndStore(_app.data._updatedBannedWords, splitBannedWords(value.get_ref<std::string const&>()));
            _app.data.flush();
        } else if (key == "testNetURL") {
            if (value.is_string() && usableProbeAddress(value.get_ref<std::string const&>()))
                _app.network.TEST_NET_URL = value.get<std::string>();
        } else if (key == "seasonPeriods") {
            // The values are merged into the table as it stands, so rows that a second read does
            // not mention keep what an earlier read put there.
            updateSeasonPeriods(_seasonPeriods, value);
        } else if (key == "dailyVideoAdLimit") {
            if (value.is_number() && std::isfinite(value.get<double>()))
                _app._dailyVideoAdLimit = value.get<double>();
        }
    }
}

void RemoteConfigs::getServerSeason()
{
    if (!canRead())
        return;
    _app.backend->database()
        ->ref("configs/currentSeason")
        .once([this, span = _timers.span()](std::optional<net::DatabaseError> error, net::DataSnapshot snapshot) {
            // A failed read or a value that is not a number leaves the season from an earlier read
            // in place.
            if (!span || error || !snapshot.value().is_number())
                return;
            double const season = snapshot.value().get<double>();
            if (std::isfinite(season))
                _serverSeason = season;
        });
}

bool RemoteConfigs::testAppVersion(std::optional<std::string_view> minVersion) const
{
    return testAppVersion(_app._appVersion, minVersion);
}

bool RemoteConfigs::seasonEnded() const
{
    // With the app at season 15, a server season of 16 gives true; 15, or no number received yet,
    // gives false.
    return _serverSeason && *_serverSeason > _app._currentSeason;
}

std::string RemoteConfigs::seasonEndedMessage() const
{
    std::string const season = std::to_string(_app._currentSeason);
    return _app.localizer.text("シーズン" + season + "は終了しました\nアプリをアップデートしてください",
        "Season " + season + " has ended.\nPlease update the app.");
}

std::string RemoteConfigs::periodText(int season) const
{
    if (season <= 0 || static_cast<std::size_t>(season) >= _seasonPeriods.size())
        return "";
    PeriodText const& row = _seasonPeriods[static_cast<std::size_t>(season)];
    return _app.localizer.japanese() ? row.ja : row.en;
}

} // namespace vexlo
