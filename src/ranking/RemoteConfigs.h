#pragma once
// Seasons and the operator's remote configs: the season-period table, the "configs" node read
// after sign-in and after every completed return, the server's season and the app-version test.
//
// What the node may change: the banned-word list (saved, so the last list received stays in
// force while the backend is unreachable), the daily cap on rewarded videos, the address of the
// connectivity probe and the period texts. Those other than the banned words hold for the run
// only; every launch starts from the defaults. A value of the wrong type is ignored, key by key.
//
// Not for: the ranking screen that shows the season-ended message (it asks seasonEnded()), the
// nickname cleaning that uses the banned words.
// Traps:
// - two reads may overlap (a return soon after sign-in); each applies when it arrives, so the
//   later completion wins.
// - the probe address comes from outside the app: only https (or plain http to this machine's
//   own server) replaces it, so a bad node cannot point the connectivity test elsewhere.

#include "app/GameArea.h"
#include "app/PlayerData.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

struct PeriodText {
    std::string ja;
    std::string en;
    friend bool operator==(PeriodText const&, PeriodText const&) = default;
};

// Row N is the period of season N; row 0 is empty.
using SeasonPeriods = std::vector<PeriodText>;

class RemoteConfigs : public GameArea {
public:
    // Texts beyond these sizes are not a banned-word list or a period the screens could show;
    // such a value is ignored like one of the wrong type.
    static constexpr std::size_t MAX_BANNED_WORDS_TEXT = 100000;
    static constexpr std::size_t MAX_PERIOD_TEXT = 200;
    static constexpr std::size_t MAX_PROBE_ADDRESS = 2048;

    using GameArea::GameArea;

    // The period table this release ships with (rows 0 to its current season).
    static SeasonPeriods defaultSeasonPeriods();
    // Splits at every "," and keeps every piece as it is: "" gives one empty word.
    static TextList splitBannedWords(std::string_view text);
    // Applies a "seasonPeriods" map: "season" + N with a row N replaces that row's non-empty
    // "ja" / "en" texts; every other key or value is ignored.
    static void updateSeasonPeriods(SeasonPeriods& periods, nlohmann::json const& map);
    // True when appVersion is at least minVersion (major, then minor, then patch). A missing or
    // non-numeric part decides nothing at the major and minor levels and fails the patch test;
    // an absent or empty minVersion passes.
    static bool testAppVersion(std::string_view appVersion, std::optional<std::string_view> minVersion);
    // An address the connectivity test may request: https, or http to a loopback host.
    static bool usableProbeAddress(std::string const& address);

    // The launch: the shipped period table, the server season unset.
    void setUpSeasons();
    // Reads the "configs" node once and applies it; nothing without a signed-in user.
    void getConfigs();
    // The values of one "configs" node, as getConfigs applies them.
    void applyConfigs(nlohmann::json const& configs);
    // Reads "configs/currentSeason" once; a number replaces `_serverSeason`.
    void getServerSeason();
    bool testAppVersion(std::optional<std::string_view> minVersion) const;

    // The backend runs a later season than this release.
    bool seasonEnded() const;
    // What the ranking lists show instead while seasonEnded().
    std::string seasonEndedMessage() const;
    // The period text of a season in the player's language; "" for a season without a row.
    std::string periodText(int season) const;

    SeasonPeriods _seasonPeriods = defaultSeasonPeriods();
    std::optional<double> _serverSeason;

private:
    bool canRead() const;
};

} // namespace vexlo
