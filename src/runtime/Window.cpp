/*
 * Opens an SDL window, turns its events into handler calls and shows finished frames in it. The
 * event loop polls the window as one of its sources; poll hands each SDL event to handleEvent,
 * which converts positions to stage coordinates and calls the matching handler. Frames go the
 * other way: present copies pixels into one streaming texture, and drawTexture places it inside
 * the letterbox. Three units meet here, window units, renderer pixels and stage units, and they
 * differ on high-density displays. Focus and minimize events only set flags, from which
 * updateActive derives one active state.
 */
#include "runtime/Window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include <SDL.h>

namespace vexlo {

namespace {

// An event pushed from another thread (SDL_PushEvent) wakes the loop at once. Events that SDL
// queues while the loop thread itself pumps need no wake: poll() drains them right away, and
// waking for them (SDL queues a sentinel on every poll) would keep the loop from ever sleeping.
// OS input is read by that pumping, so for it the poll timeout bounds the latency.
int wakeOnEvent(void* self, SDL_Event*)
{
    // The pointer given to SDL_AddEventWatch. SDL calls this on whichever thread adds the event,
    // so nothing here may touch other window state.
    auto* window = static_cast<Window*>(self);
    window->wakeFromOtherThread();
    // SDL ignores the result of an event watch; the event is queued either way.
    return 0;
}

constexpr double INPUT_POLL_MS = 4;

// Keys without an entry give nullopt and cause no key call; printable characters reach the text
// handler through SDL_TEXTINPUT instead.
std::optional<KeyCode> keyFor(SDL_Keycode key)
{
    switch (key) {
    case SDLK_BACKSPACE:
        return KeyCode::Backspace;
    case SDLK_DELETE:
        return KeyCode::Delete;
    case SDLK_LEFT:
        return KeyCode::Left;
    case SDLK_RIGHT:
        return KeyCode::Right;
    case SDLK_UP:
        return KeyCode::Up;
    case SDLK_DOWN:
        return KeyCode::Down;
    case SDLK_PAGEUP:
        return KeyCode::PageUp;
    case SDLK_PAGEDOWN:
        return KeyCode::PageDown;
    case SDLK_HOME:
        return KeyCode::Home;
    case SDLK_END:
        return KeyCode::End;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return KeyCode::Enter;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: // a phone's back button
        return KeyCode::Escape;
    case SDLK_TAB:
        return KeyCode::Tab;
    default:
        return std::nullopt;
    }
}

void call(std::function<void()> const& fn)
{
    // Handlers are optional; calling an empty std::function would throw.
    if (fn)
        fn();
}

template <class T> void call(std::function<void(T const&)> const& fn, T const& value)
{
    if (fn)
        fn(value);
}

} // namespace

Letterbox Letterbox::fit(double pixelWidth, double pixelHeight)
{
    Letterbox box;
    // A window without area keeps the default box, as a scale of 0 could not be inverted.
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return box;
    // The smaller ratio lets the whole stage fit; the other axis gets the bars, split evenly. With
    // pixels twice as wide as the stage and equally high, scale is 1, offsetX is half a stage
    // width and offsetY is 0.
    box.scale = std::min(pixelWidth / STAGE_WIDTH, pixelHeight / STAGE_HEIGHT);
    box.offsetX = (pixelWidth - STAGE_WIDTH * box.scale) / 2;
    box.offsetY = (pixelHeight - STAGE_HEIGHT * box.scale) / 2;
    return box;
}

Rect Letterbox::visibleStage(double pixelWidth, double pixelHeight) const
{
    // Maps the outer pixel corners back to stage units, so the area under the bars counts as
    // visible too, as far as REACH allows.
    Point const topLeft = toStage({0, 0});
    Point const bottomRight = toStage({pixelWidth, pixelHeight});
    return Rect {topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y}.intersected(REACH);
}

WindowSize defaultWindowSize(int usableWidth, int usableHeight)
{
    // Starts from the stage height and shrinks it to 90% of the usable height, so 1000 usable
    // units allow at most 900. Width follows from the aspect ratio. A usable size of 0 or less
    // means unknown and sets no limit.
    double height = Letterbox::STAGE_HEIGHT;
    if (usableHeight > 0)
        height = std::min(height, std::floor(usableHeight * 0.9));
    double width = std::round(height * Letterbox::STAGE_WIDTH / Letterbox::STAGE_HEIGHT);
    // Too wide for the display: now the width is fixed and the height follows, which keeps the
    // aspect ratio and can only make the window lower.
    if (usableWidth > 0 && width > usableWidth) {
        width = usableWidth;
        height = std::round(width * Letterbox::STAGE_HEIGHT / Letterbox::STAGE_WIDTH);
    }
    return {std::max(1, static_cast<int>(width)), std::max(1, static_cast<int>(height))};
}

Window::Window(EventLoop& loop, Options const& options, Handlers handlers)
    : _loop(loop)
    , _handlers(std::move(handlers))
{
    // The destructor does not run when a constructor throws, so each failure below has to release
    // what was made before it. The event watch and the loop source are registered last, when
    // nothing that throws here on purpose is left, so neither keeps a pointer to a window that
    // failed to open.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        throw std::runtime_error(std::string("cannot start the video system: ") + SDL_GetError());

    WindowSize size {options.width, options.height};
    // One missing dimension discards both, and the size is worked out from the first display.
    if (size.width <= 0 || size.height <= 0) {
        SDL_Rect usable {};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            size = defaultWindowSize(usable.w, usable.h);
        else
            size = defaultWindowSize(0, 0);
    }
    _window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
        size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!_window) {
        // Copied before the cleanup, because later SDL calls may replace the message.
        std::string const error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw std::runtime_error("cannot open a window: " + error);
    }
    // No vsync: the loop paces the frames, and a blocking present would stall timers and input.
    _renderer = SDL_CreateRenderer(_window, -1, 0);
    // The first attempt leaves the choice of driver to SDL; software rendering is the fallback.
    if (!_renderer)
        _renderer = SDL_CreateRenderer(_window, -1, SDL_RENDERER_SOFTWARE);
    if (!_renderer) {
        std::string const error = SDL_GetError();
        SDL_DestroyWindow(_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        throw std::runtime_error("cannot draw into the window: " + error);
    }
    // SDL reads this hint when a texture is created, so it has to be set before the first present.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Typed characters (digits included) and IME text arrive as SDL_TEXTINPUT. A composition
    // longer than the 31 bytes of SDL_TEXTEDITING (ten kana) arrives whole as SDL_TEXTEDITING_EXT.
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    SDL_StartTextInput();
    SDL_AddEventWatch(&wakeOnEvent, this);
    _loop.addSource(*this);
    // May call a handler while the constructor is still running, so handlers must not expect the
    // creator to hold the window yet.
    updateActive();
}

Window::~Window()
{
    // Leaves the loop and removes the watch first, so that no poll or wake reaches a window being
    // taken apart. The texture belongs to the renderer and the renderer to the window, hence the
    // order below.
    _loop.removeSource(*this);
    SDL_DelEventWatch(&wakeOnEvent, this);
    SDL_StopTextInput();
    if (_texture)
        SDL_DestroyTexture(_texture);
    SDL_DestroyRenderer(_renderer);
    SDL_DestroyWindow(_window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Letterbox Window::letterbox() const
{
    int width = 0, height = 0;
    // The output size is in real pixels. If it cannot be read, the window size stands in, as if
    // one unit were one pixel.
    if (SDL_GetRendererOutputSize(_renderer, &width, &height) != 0)
        SDL_GetWindowSize(_window, &width, &height);
    return Letterbox::fit(width, height);
}

WindowSize Window::stagePixelSize() const
{
    double const scale = letterbox().scale;
    // At least 1 in each direction, so a tiny or minimized window still yields a usable frame
    // size.
    return {std::max(1, static_cast<int>(std::lround(Letterbox::STAGE_WIDTH * scale))),
        std::max(1, static_cast<int>(std::lround(Letterbox::STAGE_HEIGHT * scale)))};
}

Rect Window::visibleStage() const
{
    int width = 0, height = 0;
    if (SDL_GetRendererOutputSize(_renderer, &width, &height) != 0)
        SDL_GetWindowSize(_window, &width, &height);
    return Letterbox::fit(width, height).visibleStage(width, height);
}

Point Window::windowToStage(double windowX, double windowY) const
{
    // SDL reports the mouse in window units, while the letterbox works in pixels. In a window 800
    // units and 1600 pixels wide the density is 2, so x = 100 is pixel 200 before it is mapped to
    // the stage.
    int windowWidth = 0, windowHeight = 0, pixelWidth = 0, pixelHeight = 0;
    SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
    if (SDL_GetRendererOutputSize(_renderer, &pixelWidth, &pixelHeight) != 0 || windowWidth <= 0 || windowHeight <= 0) {
        // Falls back to a density of 1.
        pixelWidth = windowWidth;
        pixelHeight = windowHeight;
    }
    double const density = windowWidth > 0 ? static_cast<double>(pixelWidth) / windowWidth : 1;
    double const densityY = windowHeight > 0 ? static_cast<double>(pixelHeight) / windowHeight : 1;
    return Letterbox::fit(pixelWidth, pixelHeight).toStage({windowX * density, windowY * densityY});
}

double Window::windowUnitsPerPixel() const
{
    // The reverse of the density in windowToStage: 800 units over 1600 pixels give 0.5. An unknown
    // pixel size gives 1.
    int windowWidth = 0, windowHeight = 0, pixelWidth = 0, pixelHeight = 0;
    SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
    if (SDL_GetRendererOutputSize(_renderer, &pixelWidth, &pixelHeight) != 0 || pixelWidth <= 0)
        return 1;
    return static_cast<double>(windowWidth) / pixelWidth;
}

void Window::setTextInputRect(Rect const& stageRect)
{
    // Goes from the stage through pixels to window units, which SDL expects here; input methods
    // place their candidate list by this rectangle.
    Letterbox const box = letterbox();
    double const units = windowUnitsPerPixel();
    Point const topLeft = box.toPixel({stageRect.x, stageRect.y});
    // A caret may be thinner than one unit, so width and height are kept at 1 or more.
    SDL_Rect rect {static_cast<int>(std::lround(topLeft.x * units)), static_cast<int>(std::lround(topLeft.y * units)),
        std::max(1, static_cast<int>(std::lround(stageRect.width * box.scale * units))),
        std::max(1, static_cast<int>(std::lround(stageRect.height * box.scale * units)))};
    SDL_SetTextInputRect(&rect);
}

void Window::drawTexture()
{
    // Clearing the whole output paints the bars black and removes what an earlier frame left
    // there. Nothing is presented here, so readPixels can use the same drawing.
    SDL_SetRenderDrawColor(_renderer, 0, 0, 0, 255);
    SDL_RenderClear(_renderer);
    if (!_texture)
        return;
    Letterbox const box = letterbox();
    Point const topLeft = box.toPixel({_presentedRect.x, _presentedRect.y});
    Point const bottomRight = box.toPixel({_presentedRect.right(), _presentedRect.bottom()});
    // Rounds the edges and derives the size from them. Edges at 10.4 and 20.6 become 10 and 21, a
    // width of 11; rounding the width of 10.2 itself would stop one pixel short.
    int const left = static_cast<int>(std::lround(topLeft.x));
    int const top = static_cast<int>(std::lround(topLeft.y));
    SDL_Rect const target {left, top, static_cast<int>(std::lround(bottomRight.x)) - left,
        static_cast<int>(std::lround(bottomRight.y)) - top};
    SDL_RenderCopy(_renderer, _texture, nullptr, &target);
}

void Window::present(std::uint8_t const* pixels, int width, int height, int stride, Rect const& stageRect)
{
    // Treats the whole frame as changed.
    present(pixels, width, height, stride, stageRect, {PixelRect {0, 0, width, height}});
}

void Window::present(std::uint8_t const* pixels, int width, int height, int stride, Rect const& stageRect,
    std::vector<PixelRect> const& changed)
{
    // The buffer must hold the complete frame even when little changed, since a new texture takes
    // all of it. `changed` has to cover every difference from the last frame presented; pixels
    // outside it keep their old content. An empty list uploads nothing but still draws and
    // presents, which is enough when only the placement moved.
    if (!pixels || width <= 0 || height <= 0 || stageRect.isEmpty())
        return;
    bool whole = false;
    // A texture has a fixed size, so a new frame size needs a new one. It starts without the
    // earlier content, so the changed areas alone would not fill it.
    if (!_texture || width != _textureWidth || height != _textureHeight) {
        if (_texture)
            SDL_DestroyTexture(_texture);
        // On failure _texture is null, and the next present tries again.
        _texture = SDL_CreateTexture(_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!_texture)
            return;
        // The frame is opaque where the stage draws and is shown as it is: no blending.
        SDL_SetTextureBlendMode(_texture, SDL_BLENDMODE_NONE);
        _textureWidth = width;
        _textureHeight = height;
        whole = true;
    }
    if (whole) {
        SDL_UpdateTexture(_texture, nullptr, pixels, stride);
    } else {
        for (PixelRect const& r : changed) {
            // Clipped to the frame, so that a rectangle reaching over its edge does not read
            // outside the buffer.
            PixelRect const part = r.intersected({0, 0, width, height});
            if (part.isEmpty())
                continue;
            SDL_Rect const area {part.left, part.top, part.right - part.left, part.bottom - part.top};
            // Skips whole rows by stride, then 4 bytes per pixel: top 2 and left 10 with a stride
            // of 400 start at byte 840. The ptrdiff_t keeps the row product from overflowing int.
            SDL_UpdateTexture(_texture, &area, pixels + std::ptrdiff_t(part.top) * stride + part.left * 4, stride);
        }
    }
    // Kept so that readPixels can repeat the drawing without the caller's arguments.
    _presentedRect = stageRect;
    drawTexture();
    SDL_RenderPresent(_renderer);
}

bool Window::readPixels(std::vector<std::uint32_t>& out, int& width, int& height)
{
    if (SDL_GetRendererOutputSize(_renderer, &width, &height) != 0)
        return false;
    // What the last present showed is gone once presented; draw it again to read it.
    drawTexture();
    // Rows are packed without padding, which is why the pitch below is width * 4. The size is that
    // of the whole output, bars included.
    out.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    return SDL_RenderReadPixels(_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), width * 4) == 0;
}

void Window::poll()
{
    SDL_Event event;
    // Handlers run directly from this loop, so a slow one holds up the remaining events and the
    // event loop itself.
    while (SDL_PollEvent(&event))
        handleEvent(event);
}

double Window::pollTimeoutMs() const
{
    return INPUT_POLL_MS;
}

void Window::wakeFromOtherThread()
{
    // Reached through the event watch on any thread; comparing ids leaves out events queued by the
    // loop's own thread.
    if (std::this_thread::get_id() != _loopThread)
        _loop.wake();
}

void Window::updateActive()
{
    // Active needs both focus and a window that is not minimized. Only a change is reported:
    // losing focus and then being minimized gives one deactivate call.
    bool const active = _focused && !_minimized;
    if (active == _active)
        return;
    // Stored before the call, so a handler that leads back here finds the new state and is not
    // called twice.
    _active = active;
    call(active ? _handlers.activate : _handlers.deactivate);
}

void Window::handleEvent(SDL_Event const& event)
{
    switch (event.type) {
    case SDL_QUIT:
        call(_handlers.quit);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        // SDL also turns touches into mouse events marked with this id. The finger cases below
        // already report them, so taking both would double each touch.
        if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
            break;
        if (event.type == SDL_MOUSEBUTTONDOWN) {
            // Also holds back pointerLeave while a drag is under way.
            _mouseDown = true;
            // Keep receiving motion and the release when the drag leaves the window.
            SDL_CaptureMouse(SDL_TRUE);
            call(_handlers.pointerDown, PointerInput {windowToStage(event.button.x, event.button.y), 0});
        } else {
            _mouseDown = false;
            SDL_CaptureMouse(SDL_FALSE);
            call(_handlers.pointerUp, PointerInput {windowToStage(event.button.x, event.button.y), 0});
        }
        break;
    case SDL_MOUSEMOTION:
        if (event.motion.which == SDL_TOUCH_MOUSEID)
            break;
        call(_handlers.pointerMove, PointerInput {windowToStage(event.motion.x, event.motion.y), 0});
        break;
    case SDL_MOUSEWHEEL: {
        if (event.wheel.which == SDL_TOUCH_MOUSEID)
            break;
        // Up the wheel (or two fingers up a touchpad) shows what lies above: the content moves
        // down, as under a finger dragging it down. "Natural" scrolling arrives flipped.
        double const sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0 : 1.0;
        // The position is asked for separately, in window units. The precise amounts keep the
        // fractions of a touchpad's steps; a flipped 1.5 is passed on as -1.5.
        int mouseX = 0, mouseY = 0;
        SDL_GetMouseState(&mouseX, &mouseY);
        call(_handlers.wheel,
            WheelInput {windowToStage(mouseX, mouseY), sign * static_cast<double>(event.wheel.preciseX),
                sign * static_cast<double>(event.wheel.preciseY)});
        break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
        int windowWidth = 0, windowHeight = 0;
        // Finger positions come as fractions of the window, so they are scaled to window units
        // before windowToStage converts them.
        SDL_GetWindowSize(_window, &windowWidth, &windowHeight);
        // Finger ids are 64-bit and arbitrary; the mouse owns id 0.
        int const id = 1 + static_cast<int>(static_cast<std::uint64_t>(event.tfinger.fingerId) % 0x7FFFFFF0u);
        PointerInput const input {windowToStage(static_cast<double>(event.tfinger.x) * windowWidth,
                                      static_cast<double>(event.tfinger.y) * windowHeight),
            id};
        if (event.type == SDL_FINGERDOWN)
            call(_handlers.pointerDown, input);
        else if (event.type == SDL_FINGERMOTION)
            call(_handlers.pointerMove, input);
        else
            call(_handlers.pointerUp, input);
        break;
    }
    case SDL_KEYDOWN:
        // Repeats of a held key arrive as further SDL_KEYDOWN events and are passed on, so holding
        // Backspace keeps deleting if the handler deletes once per call.
        if (auto const key = keyFor(event.key.keysym.sym))
            call(_handlers.key, KeyInput {*key});
        break;
    case SDL_TEXTINPUT:
        call(_handlers.text, TextInput {event.text.text});
        break;
    case SDL_TEXTEDITING:
        // Empty text is passed on as well, so the handler can clear a composition that has ended.
        if (_handlers.composition)
            _handlers.composition(event.edit.text);
        break;
    case SDL_TEXTEDITING_EXT: {
        // The text is the receiver's to free, whatever the handler does.
        std::unique_ptr<char, decltype(&SDL_free)> const text(event.editExt.text, &SDL_free);
        if (_handlers.composition && text)
            _handlers.composition(text.get());
        break;
    }
    // Going to the background on a phone shares the flag of a minimized window, so both reach the
    // same deactivate handler.
    case SDL_APP_WILLENTERBACKGROUND:
        _minimized = true;
        updateActive();
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        _minimized = false;
        updateActive();
        break;
    case SDL_WINDOWEVENT:
        // The focus and visibility cases only record flags; the updateActive call after the switch
        // draws the conclusion.
        switch (event.window.event) {
        case SDL_WINDOWEVENT_FOCUS_LOST:
            _focused = false;
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            _focused = true;
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            _minimized = true;
            break;
        case SDL_WINDOWEVENT_RESTORED:
        // A minimized window can come back maximized, so this clears the flag as well.
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            _minimized = false;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            // During a drag the captured mouse still sends motion and the release from outside, so
            // leaving the window does not end the pointer's visit.
            if (!_mouseDown)
                call(_handlers.pointerLeave);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        // An exposed window may have lost its picture without changing size, so it takes the same
        // path as a resize.
        case SDL_WINDOWEVENT_EXPOSED:
            call(_handlers.resized);
            break;
        default:
            break;
        }
        // Does nothing when neither flag changed the result, so it can run after every window
        // event.
        updateActive();
        break;
    default:
        break;
    }
}

} // namespace vexlo
