/*
 * Turns an optional JSON file into checked advertising settings, starting from the defaults in the
 * header so that an absent key keeps its default. Loading picks the path, reads the bytes, hands
 * them to parsing and puts the path in front of any error. Parsing rejects malformed JSON and
 * unknown keys first, then reads the values through a small helper that remembers one problem
 * while the remaining keys are still read. Failures come back as text beside default settings, so
 * a caller must look at the error to tell a rejected file from an absent one.
 */
#include "services/AdvertSettings.h"

#include "net/BoundedJson.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace vexlo {

namespace {

using nlohmann::json;

// The files are small; a bigger one is not a settings file.
constexpr std::size_t MAX_FILE_BYTES = 64 * 1024;
// Longer waits than this are typing slips, not stand-in behaviour.
constexpr double MAX_DELAY_MS = 10 * 60 * 1000;

// Typed access to one JSON object. It only refers to the object, which must outlive it. A wrong
// value leaves the target as it was and records an error.
struct Reader {
    json const& object;
    std::string error;

    json const* find(char const* key)
    {
        auto const found = object.find(key);
        return found == object.end() ? nullptr : &*found;
    }
    void fail(char const* key, char const* expected)
    {
        // The first failure wins, in the order parse checks the keys, not their order in the file.
        if (error.empty())
            error = std::string("\"") + key + "\" must be " + expected;
    }
    void text(char const* key, std::string& into)
    {
        if (json const* value = find(key)) {
            if (value->is_string() && !value->get_ref<std::string const&>().empty())
                into = value->get<std::string>();
            else
                fail(key, "a text that is not empty");
        }
    }
    void flag(char const* key, bool& into)
    {
        if (json const* value = find(key)) {
            if (value->is_boolean())
                into = value->get<bool>();
            else
                fail(key, "true or false");
        }
    }
    // A number of milliseconds or seconds from `least` to `most`.
    void number(char const* key, double& into, double least, double most)
    {
        if (json const* value = find(key)) {
            // A value of another type becomes NaN, so the finite check below rejects it along with
            // out-of-range numbers.
            double const number = value->is_number() ? value->get<double>() : NAN;
            if (std::isfinite(number) && number >= least && number <= most)
                into = number;
            else
                fail(key,
                    ("a number from " + std::to_string(static_cast<long long>(least)) + " to "
                        + std::to_string(static_cast<long long>(most)))
                        .c_str());
        }
    }
};

} // namespace

AdvertSettings::Parsed AdvertSettings::parse(std::string const& text)
{
    Parsed result;
    std::string problem;
    json const value = net::parseBoundedJson(text, &problem);
    if (value.is_discarded())
        return {{}, "the advertising settings are " + problem};
    if (!value.is_object())
        return {{}, "the advertising settings must be a JSON object"};

    AdvertSettings& settings = result.settings;
    Reader read {value, {}};
    // Runs before any value is read, so a misspelled key is reported instead of silently leaving a
    // default. A new setting must be added to KNOWN as well as read below.
    for (auto const& [key, entry] : value.items()) {
        static constexpr std::array KNOWN = {"service", "applicationId", "rewardedAdUnitId", "consent",
            "consentFormAvailable", "consentUpdateFails", "consentFormLoadFails", "consentUpdateMs",
            "consentFormLoadMs", "loadMs", "loadFailures", "showFails", "shownDelayMs", "clipSeconds"};
        bool known = false;
        for (char const* name : KNOWN)
            known = known || key == name;
        if (!known)
            return {{}, "unknown advertising setting \"" + key + "\""};
    }
    if (json const* service = read.find("service")) {
        if (*service == "standIn")
            settings.service = AdvertServiceKind::StandIn;
        else if (*service == "none")
            settings.service = AdvertServiceKind::None;
        else
            read.fail("service", "\"standIn\" or \"none\"");
    }
    if (json const* consent = read.find("consent")) {
        bool found = false;
        for (ConsentStatus status :
            {ConsentStatus::Unknown, ConsentStatus::Required, ConsentStatus::NotRequired, ConsentStatus::Obtained}) {
            // The accepted words come from consentStatusName; the message below repeats them and
            // has to be kept in step. A value that is not a string matches none.
            if (*consent == consentStatusName(status)) {
                settings.consent = status;
                found = true;
            }
        }
        if (!found)
            read.fail("consent", "\"required\", \"notRequired\", \"obtained\" or \"unknown\"");
    }
    read.text("applicationId", settings.applicationId);
    read.text("rewardedAdUnitId", settings.rewardedAdUnitId);
    read.flag("consentFormAvailable", settings.consentFormAvailable);
    read.flag("consentUpdateFails", settings.consentUpdateFails);
    read.flag("consentFormLoadFails", settings.consentFormLoadFails);
    read.flag("showFails", settings.showFails);
    read.number("consentUpdateMs", settings.consentUpdateMs, 0, MAX_DELAY_MS);
    read.number("consentFormLoadMs", settings.consentFormLoadMs, 0, MAX_DELAY_MS);
    read.number("loadMs", settings.loadMs, 0, MAX_DELAY_MS);
    read.number("shownDelayMs", settings.shownDelayMs, -1, MAX_DELAY_MS);
    read.number("clipSeconds", settings.clipSeconds, 1, 120);
    double failures = settings.loadFailures;
    read.number("loadFailures", failures, -1, 1000);
    // 2.5 passes the range check but differs from its floor, 2, and is refused here. If number
    // refused the value, failures still holds the whole default.
    if (failures != std::floor(failures))
        read.fail("loadFailures", "a whole number");
    settings.loadFailures = static_cast<int>(failures);
    // -1 means never; a value between -1 and 0 is neither.
    if (settings.shownDelayMs < 0 && settings.shownDelayMs != -1)
        read.fail("shownDelayMs", "-1 (never) or a number from 0");
    // Drops the partly filled result, so a caller never gets half of a faulty file.
    if (!read.error.empty())
        return {{}, "advertising settings: " + read.error};
    return result;
}

AdvertSettings::Parsed AdvertSettings::load(std::optional<std::filesystem::path> const& file)
{
    std::optional<std::filesystem::path> path = file;
    if (!path) {
        char const* variable = std::getenv("VEXLO_AD_SETTINGS");
        // A variable that is set but empty counts as unset.
        if (variable && *variable)
            path = variable;
    }
    if (!path)
        return {};
    std::ifstream in(*path, std::ios::binary);
    // A file that was named but cannot be opened is an error; neither the variable nor the
    // defaults step in for it.
    if (!in)
        return {{}, path->string() + ": cannot read the advertising settings"};
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().size() > MAX_FILE_BYTES)
        return {{}, path->string() + ": too large for advertising settings"};
    Parsed parsed = parse(text.str());
    // For example, a negative loadMs in ads.json gives: ads.json: advertising settings: "loadMs"
    // must be a number from 0 to 600000.
    if (!parsed.error.empty())
        parsed.error = path->string() + ": " + parsed.error;
    return parsed;
}

} // namespace vexlo
