// Runs under SDL_VIDEODRIVER=offscreen (the dummy driver under AddressSanitizer, as WindowTest).

#include "app/ErrorWindow.h"

#include "runtime/Window.h"

#include <cstdlib>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

namespace vexlo {
namespace {

TEST(ErrorWindowTest, ShowsTheMessageInTheWindowUntilItIsClosed)
{
#if defined(__SANITIZE_ADDRESS__)
    setenv("SDL_VIDEODRIVER", "dummy", 1);
#else
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
#endif
    std::string const message = "assets/scenes/mc_game.json: mc_game.mc_buttons.btn_enter: no such object";
    ErrorWindow errorWindow(message);
    EXPECT_EQ(errorWindow.messageField().text(), message);

    bool shown = false;
    std::vector<std::uint32_t> pixels;
    int width = 0;
    int height = 0;
    errorWindow.run([&](Window& window) {
        shown = true;
        ASSERT_TRUE(window.readPixels(pixels, width, height));
        // The player closes the window.
        SDL_Event quit {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    ASSERT_TRUE(shown);
    ASSERT_GT(width, 0);
    // The dark background fills the window; the title and the message are white on it.
    auto at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu; };
    EXPECT_EQ(at(2, 2), 0x1B2A4Au);
    std::size_t white = 0;
    for (std::uint32_t pixel : pixels)
        white += (pixel & 0xFFFFFFu) == 0xFFFFFFu;
    EXPECT_GT(white, 500u);
}

} // namespace
} // namespace vexlo
