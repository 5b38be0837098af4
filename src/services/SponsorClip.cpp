/*
 * Draws a sponsor card with a countdown and reports two events: the clip has played to its end,
 * and the player has closed it. build() creates the display tree once and keeps pointers to the
 * parts that move; animate() then sets them on each frame from the time elapsed since
 * construction. A timer calls finish(), which changes the texts but leaves the clip up, and the
 * close button calls close(). The owner removes the clip by destroying it, usually from the closed
 * callback.
 */
#include "services/SponsorClip.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

namespace vexlo {

namespace {

constexpr double CARD_X = 80;
constexpr double CARD_Y = 230;
constexpr double CARD_WIDTH = 480;
constexpr double CARD_HEIGHT = 640;
constexpr double BAR_X = 40;
constexpr double BAR_Y = 132;
constexpr double BAR_WIDTH = 560;
constexpr double BAR_HEIGHT = 10;
constexpr double TILE_SIZE = 84;
constexpr double TILE_GAP = 18;
constexpr std::array<char const*, 4> TILE_DIGITS = {"4", "7", "1", "9"};
constexpr std::array<std::uint32_t, 4> TILE_COLORS = {0xFF6B6B, 0xFFB703, 0x2EC4B6, 0x4D96FF};

TextFormat format(double size, std::uint32_t color, bool bold = false)
{
    TextFormat format;
    format.size = size;
    format.color = color;
    format.bold = bold;
    format.leading = 4;
    return format;
}

std::unique_ptr<Shape> circle(double radius, std::uint32_t color, double alpha)
{
    auto shape = std::make_unique<Shape>();
    shape->setFill(color, alpha);
    // Centred at (radius, radius), so the circle's bounding box starts at the origin and a face of
    // radius 38 fills 76 by 76.
    shape->drawCircle(radius, radius, radius);
    return shape;
}

// A many-pointed star centred on its origin, so that it turns about its middle.
std::unique_ptr<Shape> sunburst(double outer, double inner, int points)
{
    // Corners alternate between the outer and inner radius, half a point apart: 14 points give 28
    // corners at steps of pi / 14.
    std::vector<Point> corners;
    for (int i = 0; i < points * 2; ++i) {
        double const angle = std::numbers::pi * i / points;
        double const radius = i % 2 == 0 ? outer : inner;
        corners.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    auto shape = std::make_unique<Shape>();
    shape->setFill(0xFFF3B0, 0.55);
    shape->drawPolygon(corners);
    return shape;
}

} // namespace

SponsorClip::SponsorClip(App& app, double seconds, Events events)
    : _app(app)
    , _durationMs(seconds * 1000)
    , _startMs(app.loop.timeMs())
    , _events(std::move(events))
{
    // build() must come first, since animate() writes through the pointers it sets. The direct
    // animate() call fills in the texts and positions before the first frame callback.
    build();
    animate();
    _app.loop.onFrame(_timers, [this](double) { animate(); });
    _app.loop.after(_timers, _durationMs, [this] { finish(); });
}

SponsorClip::~SponsorClip()
{
    // The stage owns the overlay; the other display pointers lead into the same tree and are dead
    // after this.
    if (_overlay)
        _app.stage.destroyChild(*_overlay);
}

int SponsorClip::secondsLeft() const
{
    if (_finished)
        return 0;
    double const left = _durationMs - (_app.loop.timeMs() - _startMs);
    // Rounds up, so a 15 s clip starts at 15 and shows 14 once a full second has passed. The tiny
    // subtraction keeps a rounding error just above a whole number from showing one second too
    // many. Until finish() has run the result stays at least 1, even if its timer comes late.
    return std::max(1, static_cast<int>(std::ceil(left / 1000 - 1e-9)));
}

void SponsorClip::build()
{
    Localizer const& lang = _app.localizer;
    auto overlay = std::make_unique<Container>();
    overlay->setName(OVERLAY_NAME);
    overlay->setMouseEnabled(false);

    // The whole window, bars included: a video covers everything.
    auto backdrop = std::make_unique<Shape>();
    // The gradient spans the same height as the rectangle: -125 + 1386 = 1261.
    backdrop->setGradientFill(LinearGradient {{0, -125}, {0, 1261}, {{0, 0x14213D, 1}, {1, 0x3A0CA3, 1}}});
    backdrop->drawRect(-106, -125, 852, 1386);
    backdrop->setName("backdrop");
    Shape& backdropShape = overlay->add(std::move(backdrop));

    auto badge = std::make_unique<Shape>();
    badge->setFill(0xFFFFFF, 0.18);
    badge->drawRoundRect(0, 0, 92, 44, 22);
    badge->setPosition(40, 50);
    badge->setMouseEnabled(false);
    overlay->add(std::move(badge));
    DisplayUtils::addCentredText(*overlay, "tf_ad", lang.text("広告", "Ad"), format(24, 0xFFFFFF, true), 40, 56, 92);

    // Created empty, like the hint further down; animate() writes the text.
    _countdown = &DisplayUtils::addCentredText(*overlay, "tf_countdown", "", format(30, 0xFFFFFF, true), 140, 54, 360);

    auto track = std::make_unique<Shape>();
    track->setFill(0xFFFFFF, 0.2);
    track->drawRoundRect(0, 0, BAR_WIDTH, BAR_HEIGHT, BAR_HEIGHT / 2);
    track->setPosition(BAR_X, BAR_Y);
    track->setMouseEnabled(false);
    overlay->add(std::move(track));
    auto progress = std::make_unique<Shape>();
    progress->setFill(0xFFB703, 1);
    progress->drawRoundRect(0, 0, BAR_WIDTH, BAR_HEIGHT, BAR_HEIGHT / 2);
    progress->setPosition(BAR_X, BAR_Y);
    // Drawn at full width and scaled from its left edge, so it grows to the right. After 6 s of 15
    // the scale is 0.4 and the bar is 224 wide.
    progress->setScaleX(0);
    progress->setMouseEnabled(false);
    progress->setName("mc_progress");
    _progress = &overlay->add(std::move(progress));

    // The sponsor's card.
    auto& card = overlay->emplace<Container>();
    card.setName("mc_card");
    card.setMouseEnabled(false);
    card.setPosition(CARD_X, CARD_Y);
    auto face = std::make_unique<Shape>();
    face->setGradientFill(LinearGradient {{0, 0}, {0, CARD_HEIGHT}, {{0, 0xFFF8E7, 1}, {1, 0xFFE0B5, 1}}});
    face->drawRoundRect(0, 0, CARD_WIDTH, CARD_HEIGHT, 36);
    face->setFilters({DropShadowFilter {8, 90, 0x000000, 0.35, 24, 24, 1}});
    card.add(std::move(face));

    auto& burst = card.emplace<Container>();
    // Added before the texts and tiles so that it lies behind them. With an outer radius of 230
    // around x 240 it stays inside the 480-wide card as it turns.
    burst.setPosition(CARD_WIDTH / 2, 300);
    burst.setMouseEnabled(false);
    burst.add(sunburst(230, 150, 14));
    _sunburst = &burst;

    DisplayUtils::addCentredText(card, "tf_sponsor", lang.text("週刊ナンバーパズル", "Number Puzzle Weekly"),
        format(40, 0x3A0CA3, true), 20, 48, CARD_WIDTH - 40);
    DisplayUtils::addCentredText(card, "tf_tagline",
        lang.text("毎週金曜、新しい問題が届きます", "Fresh puzzles every Friday"), format(26, 0x5C4D7D), 20, 112,
        CARD_WIDTH - 40);

    // Four tiles and three gaps make 4 * 84 + 3 * 18 = 390, so the row starts at (480 - 390) / 2 =
    // 45 and the tiles stand at 45, 147, 249 and 351.
    double const rowWidth = TILE_DIGITS.size() * TILE_SIZE + (TILE_DIGITS.size() - 1) * TILE_GAP;
    for (std::size_t i = 0; i < TILE_DIGITS.size(); ++i) {
        auto& tile = card.emplace<Container>();
        tile.setMouseEnabled(false);
        tile.setPosition((CARD_WIDTH - rowWidth) / 2 + i * (TILE_SIZE + TILE_GAP), 260);
        auto square = std::make_unique<Shape>();
        square->setFill(TILE_COLORS[i], 1);
        square->drawRoundRect(0, 0, TILE_SIZE, TILE_SIZE, 16);
        square->setFilters({DropShadowFilter {4, 90, 0x000000, 0.25, 8, 8, 1}});
        tile.add(std::move(square));
        DisplayUtils::addCentredText(tile, "tf_digit", TILE_DIGITS[i], format(54, 0xFFFFFF, true), 0, 6, TILE_SIZE);
        // Kept for animate(), which uses the same index; _tiles needs an entry for each digit.
        _tiles[i] = &tile;
    }

    DisplayUtils::addCentredText(card, "tf_offer", lang.text("いまなら最初の3号が無料", "Your first three issues free"),
        format(28, 0x1B2A4A, true), 20, 430, CARD_WIDTH - 40);
    auto& pill = card.emplace<Container>();
    pill.setMouseEnabled(false);
    pill.setPosition(CARD_WIDTH / 2, 540);
    auto pillShape = std::make_unique<Shape>();
    pillShape->setGradientFill(LinearGradient {{0, -36}, {0, 36}, {{0, 0xFF9A3C, 1}, {1, 0xE0542B, 1}}});
    // Drawn around the container's origin, so the pulse in animate() scales it about its middle
    // and not from a corner.
    pillShape->drawRoundRect(-150, -36, 300, 72, 36);
    pill.add(std::move(pillShape));
    DisplayUtils::addCentredText(
        pill, "tf_read", lang.text("今すぐ読む", "Read now"), format(30, 0xFFFFFF, true), -150, -20, 300);
    _pill = &pill;

    _hint = &DisplayUtils::addCentredText(*overlay, "tf_hint", "", format(26, 0xFFFFFF), 40, 920, 560);

    // The close button works from the first moment; closing early forgoes the reward.
    auto up = std::make_unique<Container>();
    up->add(circle(38, 0xFFFFFF, 0.9));
    DisplayUtils::addCentredText(*up, "tf_x", "×", format(52, 0x14213D, true), 0, 4, 76);
    auto down = std::make_unique<Container>();
    down->add(circle(38, 0xCCCCCC, 1));
    DisplayUtils::addCentredText(*down, "tf_x", "×", format(52, 0x14213D, true), 0, 4, 76);
    auto button = std::make_unique<Button>(std::move(up), std::move(down));
    button->setName("btn_close");
    // The 76-wide face ends at 600, in line with the right end of the progress bar.
    button->setPosition(524, 36);
    Button& closeButton = overlay->add(std::move(button));

    _overlay = &_app.stage.add(std::move(overlay));
    // A press on the backdrop does nothing; only the close button ends the clip from the player's
    // side.
    _app.displayUtils.addMouseListener(backdropShape, EventType::Press, [](Event&) {});
    _app.displayUtils.addMouseListener(closeButton, EventType::Tap, [this](Event&) { close(); });
}

void SponsorClip::animate()
{
    Localizer const& lang = _app.localizer;
    // Everything below is computed from elapsed time and not added up per frame, so slow frames
    // make the motion coarser but not slower.
    double const elapsed = _app.loop.timeMs() - _startMs;
    double const seconds = elapsed / 1000;
    // 40 degrees a second, one full turn in 9 seconds.
    _sunburst->setRotation(std::fmod(seconds * 40, 360));
    for (std::size_t i = 0; i < TILE_DIGITS.size(); ++i) {
        // One hop cycle lasts 1.2 s, and each tile trails the one before it by 0.7 radians, about
        // 0.13 s.
        double const phase = seconds * 2 * std::numbers::pi / 1.2 - i * 0.7;
        // The negative half of the sine is cut off, so a tile rests at 260 for half the cycle and
        // rises to 226 at the peak. The base must match the y given in build().
        _tiles[i]->setY(260 - std::max(0.0, std::sin(phase)) * 34);
    }
    double const pulse = 1 + 0.06 * std::sin(seconds * 2 * std::numbers::pi / 0.9);
    _pill->setScaleX(pulse);
    _pill->setScaleY(pulse);
    // Frames go on after the end until the clip is closed; the clamp keeps the bar from growing
    // past its track.
    _progress->setScaleX(std::clamp(elapsed / _durationMs, 0.0, 1.0));
    if (_finished) {
        _countdown->setText(lang.text("報酬を獲得しました", "Reward earned"));
        _hint->setText(lang.text("×で閉じてゲームにもどります", "Close the video to go back to the game"));
    } else {
        int const left = secondsLeft();
        _countdown->setText(
            lang.text("報酬まであと" + std::to_string(left) + "秒", "Reward in " + std::to_string(left) + " s"));
        _hint->setText(lang.text("最後まで見ると報酬がもらえます。\n途中で閉じると報酬はもらえません",
            "Watch to the end to earn the reward.\nClosing it now earns nothing."));
    }
}

void SponsorClip::finish()
{
    // Set before animate(), so the texts already speak of the reward when the callback runs. The
    // overlay stays up, and dismissal still waits for the close button.
    _finished = true;
    animate();
    if (_events.finished)
        _events.finished();
}

void SponsorClip::close()
{
    // The copy outlives the clip, whose _events go with it when the callback destroys it. Closing
    // before the end takes the finish timer along, so no reward follows.
    auto closed = _events.closed;
    // NOTE: may destroy this clip.
    if (closed)
        closed();
}

} // namespace vexlo
