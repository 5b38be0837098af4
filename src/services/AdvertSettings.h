#pragma once
// Which advertising service the game uses and how the desktop stand-in behaves. Read from a JSON
// file (--ad-settings FILE, else the file named by VEXLO_AD_SETTINGS, else the defaults below):
//
//   {"service": "standIn" | "none",
//    "applicationId": "...", "rewardedAdUnitId": "...",
//    "consent": "required" | "notRequired" | "obtained" | "unknown",
//    "consentFormAvailable": true, "consentUpdateFails": false, "consentFormLoadFails": false,
//    "loadMs": 800, "loadFailures": 0, "showFails": false, "shownDelayMs": 250,
//    "clipSeconds": 5}
//
// Every key is optional. "loadFailures": that many loads fail before the next succeeds, -1 every
// load. "shownDelayMs": how long after the show request the video reports being shown, -1 never
// (the clip then never appears). A real ad network plugs in as another "service" value.
//
// Not for secrets: the ids are public identifiers of the game at the ad network.

#include "services/AdvertService.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vexlo {

enum class AdvertServiceKind { None, StandIn };

struct AdvertSettings {
    AdvertServiceKind service = AdvertServiceKind::StandIn;
    std::string applicationId = "vexlo-desktop~app";
    std::string rewardedAdUnitId = "vexlo-desktop/rewarded";

    // The stand-in's consent information and form.
    ConsentStatus consent = ConsentStatus::NotRequired;
    bool consentFormAvailable = true;
    bool consentUpdateFails = false;
    bool consentFormLoadFails = false;
    double consentUpdateMs = 0;
    double consentFormLoadMs = 0;

    // The stand-in's rewarded video.
    double loadMs = 800;
    int loadFailures = 0;
    bool showFails = false;
    double shownDelayMs = 250;
    double clipSeconds = 5;

    struct Parsed;
    // The settings of a JSON text; `error` names the key that is wrong.
    static Parsed parse(std::string const& text);
    // The file's settings (the flag's, else VEXLO_AD_SETTINGS's), or the defaults without one.
    static Parsed load(std::optional<std::filesystem::path> const& file);
};

struct AdvertSettings::Parsed {
    AdvertSettings settings;
    std::string error; // empty when usable
};

} // namespace vexlo
