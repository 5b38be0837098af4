#pragma once
// The notice file "config.json" that the game fetches at launch: a JSON object whose texts
// "alert_Android_ja" and "alert_Android_en" become an alert. vexlo-server serves the copy in
// its data folder as it is at each request, so an edit shows at once; a hosted backend serves
// an uploaded copy.
//
// Editing keeps every other key and the order of the keys, and replaces the file in one step
// (a temporary file beside it, flushed, then renamed over it), so the server never serves half
// a file. A file that is not a JSON object is left alone and reported.
//
// Not for: uploading to a host.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

namespace vexlo::admin {

class NoticeFile {
public:
    static constexpr char const* ALERT_JA = "alert_Android_ja";
    static constexpr char const* ALERT_EN = "alert_Android_en";

    explicit NoticeFile(std::filesystem::path path);

    std::filesystem::path const& path() const { return _path; }
    // nullopt when there is no file; throws CommandFailure when it cannot be read or is not a
    // JSON object.
    std::optional<nlohmann::ordered_json> read() const;
    // Throws CommandFailure when the file cannot be replaced; the old file then stays.
    void write(nlohmann::ordered_json const& notice) const;

private:
    std::filesystem::path _path;
};

} // namespace vexlo::admin
