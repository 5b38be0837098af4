// Runs under SDL_VIDEODRIVER=offscreen (set by ctest, and here when unset). Under
// AddressSanitizer it uses the dummy driver instead: the offscreen driver loads Mesa's EGL, whose
// allocations leak and whose modules are unloaded before the leak check, so the report cannot
// even name (or suppress) them. The window code is the same under both drivers.

#include "runtime/Window.h"

#include <cstdlib>
#include <vector>

#include <SDL.h>
#include <gtest/gtest.h>

namespace vexlo {
namespace {

// The scale is the smaller of width / 640 and height / 1136, and each offset is half of the space
// left over. For 320x1136 the scale is 0.5, the stage is 568 high, and (1136 - 568) / 2 gives 284.
TEST(LetterboxTest, FitsTheStageAndCentresIt)
{
    struct Case {
        double width, height;
        double scale, offsetX, offsetY;
    };
    Case const cases[] = {
        {640, 1136, 1, 0, 0},
        {1280, 2272, 2, 0, 0},
        {800, 1136, 1, 80, 0}, // wider: bars left and right
        {640, 1436, 1, 0, 150}, // taller: bars above and below
        {320, 1136, 0.5, 0, 284},
    };
    for (auto const& c : cases) {
        Letterbox const box = Letterbox::fit(c.width, c.height);
        EXPECT_DOUBLE_EQ(box.scale, c.scale) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(box.offsetX, c.offsetX);
        EXPECT_DOUBLE_EQ(box.offsetY, c.offsetY);
        // This window point is the stage's bottom right corner, so mapping it back must give 640,
        // 1136 whatever the scale and bars.
        Point const corner = box.toStage({c.width - c.offsetX, c.height - c.offsetY});
        EXPECT_NEAR(corner.x, 640, 1e-9);
        EXPECT_NEAR(corner.y, 1136, 1e-9);
    }
}

// The rectangle is in stage points, so a margin to the left or above has a negative origin. At
// 2000x1136 there are 680 points on each side, cut to 106: x is -106 and the width 640 + 2 * 106 =
// 852. At 640x2000 the cut is at 125 above and below.
TEST(LetterboxTest, TheVisiblePartReachesIntoTheMarginsUpToTheCovers)
{
    struct Case {
        double width, height;
        Rect visible;
    };
    Case const cases[] = {
        {640, 1136, {0, 0, 640, 1136}},
        {800, 1136, {-80, 0, 800, 1136}},
        {2000, 1136, {-106, 0, 852, 1136}}, // the covers end 106 points beside the stage
        {640, 2000, {0, -125, 640, 1386}},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Letterbox::fit(c.width, c.height).visibleStage(c.width, c.height), c.visible)
            << c.width << "x" << c.height;
}

// A tall enough screen gives the stage's own 640x1136. For a screen height of 740 the result is
// nine tenths of it, 666, and 666 * 640 / 1136 = 375.2 gives the width 375. On the narrow screen
// the width decides: 300 * 1136 / 640 = 532.5, rounded to 533.
TEST(LetterboxTest, DefaultSizeIsPhoneShapedAndFitsTheScreen)
{
    EXPECT_EQ(defaultWindowSize(1280, 1400).height, 1136);
    EXPECT_EQ(defaultWindowSize(1280, 1400).width, 640);
    WindowSize const laptop = defaultWindowSize(1366, 740);
    EXPECT_EQ(laptop.height, 666);
    EXPECT_EQ(laptop.width, 375);
    WindowSize const narrow = defaultWindowSize(300, 2000);
    EXPECT_EQ(narrow.width, 300);
    EXPECT_EQ(narrow.height, 533);
}

// What the window's handlers reported, in order of arrival. Pointer input goes into both events
// and pointers, while activation and quit appear in events only, so the two lists need not have
// the same length.
struct Recorded {
    std::vector<std::string> events;
    std::vector<PointerInput> pointers;
    std::vector<KeyCode> keys;
    std::string text;
    std::vector<std::string> compositions;
};

class WindowTest : public ::testing::Test {
protected:
    // SDL picks its video driver when the video subsystem starts, so the variable must be set
    // before the first fixture builds a window.
    static void SetUpTestSuite()
    {
#if defined(__SANITIZE_ADDRESS__)
        // The last argument, 1, replaces a driver that the environment has already chosen.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
#else
        // With 0 as the last argument, a driver chosen by the environment is kept.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
#endif
    }

    WindowTest()
        : clock(0)
        , loop(clock)
    {
        Window::Handlers handlers;
        handlers.pointerDown = [this](PointerInput const& p) { pointer("down", p); };
        handlers.pointerMove = [this](PointerInput const& p) { pointer("move", p); };
        handlers.pointerUp = [this](PointerInput const& p) { pointer("up", p); };
        handlers.key = [this](KeyInput const& k) { seen.keys.push_back(k.key); };
        handlers.text = [this](TextInput const& t) { seen.text += t.utf8; };
        handlers.composition = [this](std::string const& c) { seen.compositions.push_back(c); };
        handlers.deactivate = [this] { seen.events.push_back("deactivate"); };
        handlers.activate = [this] { seen.events.push_back("activate"); };
        handlers.quit = [this] { seen.events.push_back("quit"); };
        // An 800x1136 window shows the stage at scale 1 with an 80-pixel bar on either side. The
        // tests below rely on it: window x is stage x plus 80, and y is the same in both.
        window = std::make_unique<Window>(loop, Window::Options {"test", 800, 1136}, std::move(handlers));
        // Whatever the driver said about the new window is not part of the test.
        loop.advance(0);
        seen = {};
    }

    void pointer(char const* kind, PointerInput const& input)
    {
        seen.events.push_back(kind);
        seen.pointers.push_back(input);
    }

    // Builds a window event as SDL would send it, with the ID of the window under test filled in.
    SDL_Event windowEvent(SDL_WindowEventID id) const
    {
        SDL_Event event {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = static_cast<Uint8>(id);
        event.window.windowID = SDL_GetWindowID(window->sdlWindow());
        return event;
    }

    // The declaration order matters: the loop is built on the clock and the window on the loop,
    // and destruction runs the other way, so the window goes before the loop it is attached to.
    VirtualClock clock;
    EventLoop loop;
    std::unique_ptr<Window> window;
    Recorded seen;
};

TEST_F(WindowTest, MouseMapsThroughTheLetterbox)
{
    SDL_Event event {};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = SDL_BUTTON_LEFT;
    // Window x 400 less the 80-pixel bar is stage x 320; the release at window x 80 lands on the
    // stage's left edge, 0.
    event.button.x = 80 + 320;
    event.button.y = 568;
    window->handleEvent(event);
    event.type = SDL_MOUSEBUTTONUP;
    event.button.x = 80;
    event.button.y = 0;
    window->handleEvent(event);
    event.button.button = SDL_BUTTON_RIGHT; // other buttons are not touches
    window->handleEvent(event);

    ASSERT_EQ(seen.pointers.size(), 2u);
    EXPECT_EQ(seen.events, (std::vector<std::string> {"down", "up"}));
    EXPECT_NEAR(seen.pointers[0].position.x, 320, 1e-9);
    EXPECT_NEAR(seen.pointers[0].position.y, 568, 1e-9);
    // The mouse is pointer 0, which is why a finger must get some other id in the touch test.
    EXPECT_EQ(seen.pointers[0].pointerId, 0);
    EXPECT_NEAR(seen.pointers[1].position.x, 0, 1e-9);
}

TEST_F(WindowTest, TouchesAreOnePointerEachAndTheirMouseEchoIsDropped)
{
    SDL_Event finger {};
    finger.type = SDL_FINGERDOWN;
    finger.tfinger.fingerId = 7;
    // SDL gives finger positions as fractions of the window: 0.5 * 800 - 80 = 320 and 0.25 * 1136
    // = 284. They are floats, hence the wider tolerance in the checks.
    finger.tfinger.x = 0.5f;
    finger.tfinger.y = 0.25f;
    window->handleEvent(finger);
    SDL_Event echo {};
    echo.type = SDL_MOUSEBUTTONDOWN;
    // SDL can repeat a touch as a mouse event and marks it with this device id. If it got through,
    // the player's one touch would count as two presses.
    echo.button.which = SDL_TOUCH_MOUSEID;
    echo.button.button = SDL_BUTTON_LEFT;
    window->handleEvent(echo);
    // The same event is reused, so the finger id is unchanged and press and release must report
    // the same pointer.
    finger.type = SDL_FINGERUP;
    window->handleEvent(finger);

    EXPECT_EQ(seen.events, (std::vector<std::string> {"down", "up"}));
    ASSERT_EQ(seen.pointers.size(), 2u);
    EXPECT_NEAR(seen.pointers[0].position.x, 320, 1e-3);
    EXPECT_NEAR(seen.pointers[0].position.y, 284, 1e-3);
    EXPECT_NE(seen.pointers[0].pointerId, 0);
    EXPECT_EQ(seen.pointers[0].pointerId, seen.pointers[1].pointerId);
}

TEST_F(WindowTest, KeysAndTextInputArriveThroughTheLoop)
{
    // Return and the keypad's Enter both arrive as Enter. The letter key has no KeyCode in the
    // expected list: letters come as text input.
    for (SDL_Keycode key : {SDLK_BACKSPACE, SDLK_RETURN, SDLK_KP_ENTER, SDLK_ESCAPE, SDLK_LEFT, SDLK_RIGHT, SDLK_UP,
             SDLK_DOWN, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_a}) {
        SDL_Event event {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.sym = key;
        // SDL copies the event into its queue, so the local variable may go out of scope.
        SDL_PushEvent(&event);
    }
    for (char const* text : {"1", "2", "日本"}) {
        SDL_Event event {};
        event.type = SDL_TEXTINPUT;
        SDL_strlcpy(event.text.text, text, sizeof event.text.text);
        SDL_PushEvent(&event);
    }
    // Nothing may be delivered yet, because the events are still waiting in SDL's queue.
    EXPECT_TRUE(seen.keys.empty());
    loop.advance(0); // the window is a source of the loop: polling delivers what was pushed
    EXPECT_EQ(seen.keys,
        (std::vector<KeyCode> {KeyCode::Backspace, KeyCode::Enter, KeyCode::Enter, KeyCode::Escape, KeyCode::Left,
            KeyCode::Right, KeyCode::Up, KeyCode::Down, KeyCode::PageUp, KeyCode::PageDown}));
    EXPECT_EQ(seen.text, "12日本");
}

TEST_F(WindowTest, InputMethodCompositionArrivesUntilItEnds)
{
    // Each event carries the whole preview and not just what was added, so the second text repeats
    // the bytes of the first. The empty text is passed on too and not dropped.
    for (char const* text : {"\xE3\x81\x8B", "\xE3\x81\x8B\xE3\x82\x93", ""}) {
        SDL_Event event {};
        event.type = SDL_TEXTEDITING;
        SDL_strlcpy(event.edit.text, text, sizeof event.edit.text);
        window->handleEvent(event);
    }
    EXPECT_EQ(seen.compositions, (std::vector<std::string> {"\xE3\x81\x8B", "\xE3\x81\x8B\xE3\x82\x93", ""}));
    EXPECT_EQ(seen.text, "") << "a preview is not typed text";
}

TEST_F(WindowTest, ALongCompositionArrivesWholeAndItsTextIsFreed)
{
    // Twelve kana: beyond what the short event holds.
    std::string const long_ = "\xE3\x81\x9F\xE3\x81\xAA\xE3\x81\x8B\xE3\x81\x9F\xE3\x82\x8D\xE3\x81\x86"
                              "\xE3\x81\x98\xE3\x82\x8D\xE3\x81\x86\xE3\x81\xA7\xE3\x81\x99\xE3\x82\x88";
    // Guards the test's own premise: 12 characters of 3 bytes make 36 bytes, more than the fixed
    // array of the short event can hold.
    ASSERT_GT(long_.size(), sizeof(SDL_TextEditingEvent::text));
    SDL_Event event {};
    event.type = SDL_TEXTEDITING_EXT;
    // The extended event points to heap memory that its receiver has to release with SDL_free. It
    // is therefore allocated with SDL_strdup, and the test must not free it or use it after
    // handleEvent.
    event.editExt.text = SDL_strdup(long_.c_str());
    event.editExt.length = 12;
    window->handleEvent(event);
    EXPECT_EQ(seen.compositions, (std::vector<std::string> {long_}));
}

// Losing the focus and being minimised often come together, so only the first of them is reported.
// Coming back needs the focus: restoring alone leaves the window inactive and reports nothing.
TEST_F(WindowTest, FocusLossAndMinimisingAreOneDeactivation)
{
    window->handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_LOST));
    window->handleEvent(windowEvent(SDL_WINDOWEVENT_MINIMIZED));
    EXPECT_EQ(seen.events, (std::vector<std::string> {"deactivate"}));
    window->handleEvent(windowEvent(SDL_WINDOWEVENT_RESTORED));
    EXPECT_FALSE(window->isActive()) << "restored but not focused yet";
    window->handleEvent(windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED));
    EXPECT_EQ(seen.events, (std::vector<std::string> {"deactivate", "activate"}));
    EXPECT_TRUE(window->isActive());

    SDL_Event quit {};
    quit.type = SDL_QUIT;
    window->handleEvent(quit);
    EXPECT_EQ(seen.events.back(), "quit");
}

TEST_F(WindowTest, PresentShowsTheStageLetterboxedWithBlackBars)
{
    WindowSize const size = window->stagePixelSize();
    EXPECT_EQ(size.width, 640);
    EXPECT_EQ(size.height, 1136);
    std::vector<std::uint32_t> frame(static_cast<std::size_t>(size.width * size.height), 0xFF3366CCu);
    // The last argument is the length of a row in bytes, at 4 bytes a pixel.
    window->present(reinterpret_cast<std::uint8_t const*>(frame.data()), size.width, size.height, size.width * 4);

    std::vector<std::uint32_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(window->readPixels(shown, width, height));
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 1136);
    // The mask drops the alpha byte, so only the colours are compared.
    auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu; };
    // The stage covers columns 80 to 719. Columns 40 and 760 are the middles of the two bars, and
    // 81 is just inside the stage's left edge.
    EXPECT_EQ(at(40, 500), 0x000000u);
    EXPECT_EQ(at(760, 500), 0x000000u);
    EXPECT_EQ(at(400, 500), 0x3366CCu);
    EXPECT_EQ(at(81, 0), 0x3366CCu);
}

// This image is as wide as the window and comes with the stage rectangle it covers, so its first
// column belongs at stage x -80, which is window column 0. Column 40, black in the previous test,
// now shows the game's colour.
TEST_F(WindowTest, PresentFillsTheMarginsWithWhatTheGameDrawsThere)
{
    Rect const visible = window->visibleStage();
    EXPECT_EQ(visible, (Rect {-80, 0, 800, 1136}));
    std::vector<std::uint32_t> frame(800 * 1136, 0xFF3366CCu);
    for (int y = 0; y < 1136; ++y)
        frame[static_cast<std::size_t>(y * 800)] = 0xFFFF0000u; // the leftmost column, 80 points left of the stage
    window->present(reinterpret_cast<std::uint8_t const*>(frame.data()), 800, 1136, 800 * 4, visible);

    std::vector<std::uint32_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(window->readPixels(shown, width, height));
    EXPECT_EQ(shown[500 * 800 + 0] & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(shown[500 * 800 + 40] & 0xFFFFFFu, 0x3366CCu);
}

TEST_F(WindowTest, PresentOfChangedRectanglesUploadsOnlyThose)
{
    Rect const visible = window->visibleStage();
    std::vector<std::uint32_t> frame(800 * 1136, 0xFF3366CCu);
    auto const* pixels = reinterpret_cast<std::uint8_t const*>(frame.data());
    window->present(pixels, 800, 1136, 800 * 4, visible, {}); // a new texture takes the whole image
    // The whole buffer turns green but only one rectangle is declared as changed, so green
    // anywhere else would show that more was uploaded.
    std::fill(frame.begin(), frame.end(), 0xFF00FF00u);
    window->present(pixels, 800, 1136, 800 * 4, visible, {PixelRect {100, 200, 300, 400}});

    std::vector<std::uint32_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(window->readPixels(shown, width, height));
    auto at = [&](int x, int y) { return shown[static_cast<std::size_t>(y * width + x)] & 0xFFFFFFu; };
    // The rectangle reads as left, top, right and bottom, with the last two outside it: 299, 399
    // is its last pixel, while column 300 and row 199 keep the colour of the first image.
    EXPECT_EQ(at(100, 200), 0x00FF00u);
    EXPECT_EQ(at(299, 399), 0x00FF00u);
    EXPECT_EQ(at(300, 300), 0x3366CCu);
    EXPECT_EQ(at(200, 199), 0x3366CCu);
    EXPECT_EQ(at(10, 10), 0x3366CCu);
}

} // namespace
} // namespace vexlo
