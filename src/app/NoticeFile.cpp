/*
 * Fetches a small JSON file over HTTP and turns the text for the player's language into a queued
 * alert. Each check that fails returns quietly, so a bad answer never disturbs the launch.
 */
#include "app/NoticeFile.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "net/Backend.h"
#include "net/BoundedJson.h"

#include <nlohmann/json.hpp>

namespace vexlo {

void NoticeFile::getConfigFromS3()
{
    std::string const url = _app.backend->settings().noticeUrl();
    if (url.empty())
        return;
    net::HttpRequest request;
    request.url = url;
    // A notice is a few lines; anything bigger is not one.
    request.maxBodyBytes = 256 * 1024;
    _app.backend->http().send(std::move(request), [this](net::HttpResponse response) {
        if (response.ok())
            onConfigLoaded(response.body);
    });
}

void NoticeFile::onConfigLoaded(std::string const& body)
{
    nlohmann::json const config = net::parseBoundedJson(body);
    if (!config.is_object())
        return;
    Localizer const& lang = _app.localizer;
    auto const text = config.find(lang.japanese() ? "alert_Android_ja" : "alert_Android_en");
    // The order matters: an end iterator must not be dereferenced, and get_ref throws when the
    // value is not a string.
    if (text == config.end() || !text->is_string() || text->get_ref<std::string const&>().empty())
        return;
    _app.alert.show(lang.text("お知らせ", "Notice"), text->get<std::string>(), lang.text("とじる", "Close"));
}

} // namespace vexlo
