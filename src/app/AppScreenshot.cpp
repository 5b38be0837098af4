// The one out-of-line member of the App that the areas call; the App's construction and its
// window loop are at the composition root (game/App.cpp).
#include "app/App.h"

#include <filesystem>
#include <system_error>

namespace vexlo {

void App::writeScreenshot(std::string const& path)
{
    std::filesystem::path const file(path);
    if (file.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
    }
    renderer->render(stage);
    renderer->writePng(path);
}

} // namespace vexlo
