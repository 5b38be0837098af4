/*
 * Builds a small stage holding a background, a fixed title and the message, and shows it in a
 * window driven by its own loop. The constructor only fills the stage; run() opens the window and
 * blocks until the loop quits. A frame callback does the drawing, and only when the picture is out
 * of date.
 */
#include "app/ErrorWindow.h"

#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/Window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include <cairo.h>

namespace vexlo {

namespace {

constexpr std::uint32_t BACKGROUND = 0x1B2A4A;
constexpr std::uint32_t INK = 0xFFFFFF;
constexpr double MARGIN = 40;

TextField& addText(Stage& stage, std::string const& text, double y, double size, bool bold)
{
    auto& field = stage.emplace<TextField>();
    TextFormat format;
    format.font = "_sans";
    format.size = size;
    format.color = INK;
    format.bold = bold;
    format.align = TextAlign::Center;
    format.leading = 8;
    field.setDefaultTextFormat(format);
    field.setMultiline(true);
    field.setWordWrap(true);
    // The box takes the height left below y, less the bottom margin.
    field.setBoxSize(Stage::WIDTH - 2 * MARGIN, Stage::HEIGHT - y - MARGIN);
    field.setPosition(MARGIN, y);
    field.setText(text);
    return field;
}

} // namespace

ErrorWindow::ErrorWindow(std::string const& message)
{
    auto& background = _stage.emplace<Shape>();
    background.setFill(BACKGROUND);
    background.drawRect(Letterbox::REACH.x, Letterbox::REACH.y, Letterbox::REACH.width, Letterbox::REACH.height);
    TextField& title = addText(_stage, TITLE, 360, 36, true);
    // Placed by the title's measured height, so a title that wraps pushes the message down.
    _message = &addText(_stage, message, title.y() + title.textHeight() + 40, 26, false);
}

void ErrorWindow::run(std::function<void(Window&)> shown)
{
    bool dirty = true;
    Window::Handlers handlers;
    handlers.quit = [this] { _loop.quit(); };
    handlers.resized = [&dirty] { dirty = true; };
    Window window(_loop, {}, std::move(handlers));
    std::unique_ptr<Renderer> renderer;
    EventId const frames = _loop.onFrame(_timers, [&](double) {
        // Rounds up to a whole scale from 1 to 3: 1.5 gives 2. The small subtraction keeps a value
        // like 2.0000001 at 2 instead of 3.
        int const scale = std::clamp(static_cast<int>(std::ceil(window.deviceScale() - 1e-6)), 1, 3);
        Rect const visible = window.visibleStage();
        if (!renderer || scale != renderer->deviceScale() || !(visible == renderer->viewport())) {
            renderer = std::make_unique<Renderer>(scale, visible);
            dirty = true;
        }
        // dirty stays set while minimized, so the picture is drawn once the window is back.
        if (window.isMinimized() || !dirty)
            return;
        renderer->render(_stage);
        dirty = false;
        cairo_surface_t* surface = renderer->frame().surface();
        // Cairo requires a flush before the surface's pixels are read directly.
        cairo_surface_flush(surface);
        window.present(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
            cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface), renderer->viewport());
        // Emptied before the call, so it runs only once.
        if (auto once = std::exchange(shown, {}))
            once(window);
    });
    _loop.run();
    // The callback refers to locals of run(), so it must not stay registered after they are gone.
    _loop.cancel(frames);
}

} // namespace vexlo
