#include "match/ResultShare.h"

#include "app/App.h"
#include "app/LocalStore.h"
#include "app/Localizer.h"

#include <fstream>
#include <system_error>

namespace vexlo {

std::string ResultShare::shareText() const
{
    if (_app.localizer.japanese())
        return std::string("\n\n#ヴェクスロ\n#Vexlo\n👉") + STORE_URL;
    return std::string("\n\n#Vexlo\n👉") + STORE_URL;
}

std::filesystem::path ResultShare::folder() const
{
    return _app.store->filePath().parent_path() / "shares";
}

std::optional<std::filesystem::path> ResultShare::share()
{
    std::filesystem::path const dir = folder();
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error)
        return std::nullopt;
    // A new pair of files per share, so that an earlier share is never overwritten.
    std::filesystem::path picture;
    std::filesystem::path text;
    do {
        ++_count;
        picture = dir / ("result-" + std::to_string(_count) + ".png");
        text = dir / ("result-" + std::to_string(_count) + ".txt");
    } while (std::filesystem::exists(picture, error) || std::filesystem::exists(text, error));
    try {
        _app.writeScreenshot(picture.string());
    } catch (std::exception const&) {
        return std::nullopt;
    }
    std::ofstream out(text);
    out << shareText();
    if (!out)
        return std::nullopt;
    return picture;
}

} // namespace vexlo
