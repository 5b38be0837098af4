#pragma once
// The desktop window: shows the 640 x 1136 stage letterboxed at any window size, turns SDL's
// mouse, touch, keyboard and text-input events into the stage's raw input types, and reports
// focus loss and minimising as deactivation (and their return as activation).
//
// It is an event source of the loop: the loop polls it every turn, so input is delivered on
// the loop thread between frames like everything else. Presenting uploads an ARGB32 surface
// (cairo's premultiplied layout, byte for byte SDL_PIXELFORMAT_ARGB8888) to a streaming
// texture the size of the letterboxed stage in device pixels.
//
// Not for: drawing (the Renderer makes the surface), hit testing (the Stage), headless runs
// (they never create a Window).
//
// Traps:
// - SDL's window size is in screen coordinates and its drawable size in pixels; on a high-DPI
//   screen they differ, so input and the surface size go through different conversions.
// - SDL also turns touches into synthetic mouse events; those are dropped so that one finger
//   is one pointer.
// - Without a display SDL_VIDEODRIVER must name a driver (offscreen in tests), or creation fails.

#include "runtime/DamageTracker.h"
#include "runtime/EventLoop.h"
#include "runtime/Events.h"
#include "runtime/Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace vexlo {

// Where the stage sits inside a drawable of some pixel size: uniformly scaled to fit, centred.
struct Letterbox {
    static constexpr double STAGE_WIDTH = 640;
    static constexpr double STAGE_HEIGHT = 1136;
    // How far the game draws beyond the stage (its covers and backgrounds reach that far), so
    // that the bars of a window of another shape show the game rather than black.
    static constexpr Rect REACH {-106, -125, 852, 1386};

    double scale = 1; // device pixels per stage point
    double offsetX = 0; // pixels from the drawable's left edge to the stage's
    double offsetY = 0;

    static Letterbox fit(double pixelWidth, double pixelHeight);

    Point toStage(Point pixel) const { return {(pixel.x - offsetX) / scale, (pixel.y - offsetY) / scale}; }
    Point toPixel(Point stage) const { return {stage.x * scale + offsetX, stage.y * scale + offsetY}; }
    // The part of the stage's space that a drawable of this size shows, within REACH.
    Rect visibleStage(double pixelWidth, double pixelHeight) const;
};

// The phone-shaped default size in screen coordinates: the stage's aspect ratio, at most the
// stage's size, and at most 90 % of the usable screen height.
struct WindowSize {
    int width = 0;
    int height = 0;
};
WindowSize defaultWindowSize(int usableWidth, int usableHeight);

class Window final : public EventSource {
public:
    struct Handlers {
        std::function<void(PointerInput const&)> pointerDown;
        std::function<void(PointerInput const&)> pointerMove;
        std::function<void(PointerInput const&)> pointerUp;
        std::function<void()> pointerLeave; // the mouse left the window
        std::function<void(WheelInput const&)> wheel; // at the mouse's place
        std::function<void(KeyInput const&)> key;
        std::function<void(TextInput const&)> text;
        // IME composition in progress (may be empty when it ends); informative only.
        std::function<void(std::string const&)> composition;
        std::function<void()> deactivate;
        std::function<void()> activate;
        std::function<void()> quit; // the user closed the window
        std::function<void()> resized; // the drawable changed size or was uncovered: redraw it
    };

    struct Options {
        std::string title = "Vexlo";
        int width = 0; // 0: defaultWindowSize of the screen
        int height = 0;
    };

    // Throws std::runtime_error with SDL's message when no window can be made.
    Window(EventLoop& loop, Options const& options, Handlers handlers);
    ~Window() override;
    Window(Window const&) = delete;
    Window& operator=(Window const&) = delete;

    // The current letterbox of the drawable (pixels).
    Letterbox letterbox() const;
    // The stage's size in device pixels at the current letterbox.
    WindowSize stagePixelSize() const;
    // The part of the stage's space the window shows (the stage and whatever of REACH fits).
    Rect visibleStage() const;
    double deviceScale() const { return letterbox().scale; }
    bool isActive() const { return _active; }
    bool isMinimized() const { return _minimized; }

    // Shows a premultiplied ARGB32 image (stride in bytes) of the given part of the stage's space,
    // stretched onto where that part lies in the window; black around it.
    void present(std::uint8_t const* pixels, int width, int height, int stride,
        Rect const& stageRect = {0, 0, Letterbox::STAGE_WIDTH, Letterbox::STAGE_HEIGHT});
    // The same, uploading only `changed` (pixel rectangles of the image) into the texture that
    // holds the last image of this size; the whole image when the texture is new.
    void present(std::uint8_t const* pixels, int width, int height, int stride, Rect const& stageRect,
        std::vector<PixelRect> const& changed);

    // Where the text being typed is on the stage (the focused field's caret), so that an input
    // method opens its candidate list next to it.
    void setTextInputRect(Rect const& stageRect);

    // Reads back what was last presented (the whole drawable) as ARGB32, for tests.
    bool readPixels(std::vector<std::uint32_t>& out, int& width, int& height);

    // EventSource
    void poll() override;
    double pollTimeoutMs() const override;

    // Handles one SDL event as if polled (tests push events through here or SDL_PushEvent).
    void handleEvent(SDL_Event const& event);

    SDL_Window* sdlWindow() const { return _window; }
    // Called by SDL for every queued event, on whatever thread queued it.
    void wakeFromOtherThread();

private:
    Point windowToStage(double windowX, double windowY) const;
    void drawTexture();
    // Screen coordinates per drawable pixel (1 unless the screen is high-DPI).
    double windowUnitsPerPixel() const;
    void updateActive();

    EventLoop& _loop;
    std::thread::id _loopThread = std::this_thread::get_id();
    Handlers _handlers;
    SDL_Window* _window = nullptr;
    SDL_Renderer* _renderer = nullptr;
    SDL_Texture* _texture = nullptr;
    int _textureWidth = 0;
    int _textureHeight = 0;
    Rect _presentedRect;
    bool _focused = true;
    bool _minimized = false;
    bool _active = true;
    bool _mouseDown = false;
};

} // namespace vexlo
