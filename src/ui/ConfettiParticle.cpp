#include "ui/ConfettiParticle.h"

#include "runtime/Bitmap.h"
#include "runtime/BitmapData.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

namespace vexlo {

namespace {

// A uniform real in [min, max).
double uniform(RandomSource& random, double min, double max)
{
    return min + (max - min) * random.real();
}

// A uniform real in (min, max]: the mirror image of [min, max), for the ranges that include
// their upper end.
double uniformUpTo(RandomSource& random, double min, double max)
{
    return max - (max - min) * random.real();
}

double cosDegrees(double degrees)
{
    return std::cos(degrees * std::numbers::pi / 180);
}

} // namespace

ConfettiParticle::ConfettiParticle(Stage& frames, RandomSource& random, double baseX, double baseY, double timeRate)
    : _random(random)
    , _baseX(baseX)
    , _baseY(baseY)
    , _timeRate(timeRate)
{
    // Confetti is only to look at: touches pass through to the screen below.
    setMouseEnabled(false);
    setMouseChildren(false);
    _frameHandler = DisplayObject::onFrame(frames, [this](Event&) { onFrame(); });
}

ConfettiParticle::~ConfettiParticle() = default;

void ConfettiParticle::onFrame()
{
    if (_emissions < MAX_EMISSION)
        emit();
    update();
}

void ConfettiParticle::emit()
{
    // One image per colour, shared by the squares of that colour; each square's bitmap holds a
    // reference, so the pixels go with the last square that shows them.
    std::array<std::shared_ptr<BitmapData>, COLORS.size()> images;
    for (std::size_t c = 0; c < COLORS.size(); ++c) {
        images[c] = std::make_shared<BitmapData>(PARTICLE_WIDTH, PARTICLE_HEIGHT);
        images[c]->fill(0xFF000000u | COLORS[c]);
    }
    _particles.reserve(_particles.size() + PARTICLES_PER_BURST);
    for (int i = 0; i < PARTICLES_PER_BURST; ++i) {
        Particle p;
        std::size_t const colorIndex = static_cast<std::size_t>(i) % COLORS.size();
        p.color = COLORS[colorIndex];
        bool const fromLeft = i % 2 == 0;
        p.x = fromLeft ? _baseX - SIDE_MARGIN : _baseX + CANVAS_WIDTH + SIDE_MARGIN;
        p.y = _baseY + START_HEIGHT;
        p.vx = fromLeft ? uniform(_random, 5, 35) : uniformUpTo(_random, -35, -5);
        p.vy = uniformUpTo(_random, -60, -20);
        p.rx = uniform(_random, -10, 10);
        p.ry = uniform(_random, -10, 10);
        p.rz = uniform(_random, -10, 10);
        p.life = MAX_LIFE;

        // The square is centred in its own object so that it spins and flips about its middle.
        auto view = std::make_unique<Container>();
        view->setMouseEnabled(false);
        auto& image = view->emplace<Bitmap>(images[colorIndex]);
        image.setPosition(-PARTICLE_WIDTH / 2.0, -PARTICLE_HEIGHT / 2.0);
        image.setMouseEnabled(false);
        p.view = &addChild(std::move(view));
        place(p);
        _particles.push_back(p);
    }
    ++_emissions;
}

void ConfettiParticle::update()
{
    double const t = _timeRate;
    double const drag = std::pow(0.96, t);
    for (auto it = _particles.begin(); it != _particles.end();) {
        Particle& p = *it;
        p.vy += 1 * t; // gravity first, then the drag slows both directions
        p.vx *= drag;
        p.vy *= drag;
        p.x += p.vx * t;
        p.y += p.vy * t;
        p.rotationX += p.rx * t;
        p.rotationY += p.ry * t;
        p.rotationZ += p.rz * t;
        p.scale = std::max(p.life / MAX_LIFE, 0.5);
        place(p);
        p.life -= 1 * t;
        if (p.life <= 0) {
            // The frame walk holds no reference to the square's own object: it can go now.
            destroyChild(*p.view);
            it = _particles.erase(it);
        } else {
            ++it;
        }
    }
    if (_particles.empty())
        finish();
}

void ConfettiParticle::place(Particle const& p) const
{
    DisplayObject& view = *p.view;
    view.setPosition(p.x, p.y);
    // The runtime turns objects only in the screen's plane (Z). A paper square turned about
    // X or Y is, seen from the front, the same square squashed to cos(angle) of its height or
    // width (and mirrored past 90 degrees, showing its back), so those two turns become the
    // scales of the square before its Z turn. That makes the squares flip like paper in the air.
    double const flipX = cosDegrees(p.rotationY) * p.scale;
    double const flipY = cosDegrees(p.rotationX) * p.scale;
    // Edge on, the paper shows nothing; a zero scale would also leave no drawable transform.
    bool const edgeOn = std::abs(flipX) < 1e-3 || std::abs(flipY) < 1e-3;
    view.setVisible(!edgeOn);
    if (!edgeOn) {
        view.setScaleX(flipX);
        view.setScaleY(flipY);
    }
    view.setRotation(p.rotationZ);
}

void ConfettiParticle::finish()
{
    removeHandler(_frameHandler);
    // NOTE: this may destroy `this` at once (an emitter not on a dispatching stage): nothing
    // may touch the emitter after this call.
    if (Container* owner = parent())
        owner->destroyChild(*this);
}

} // namespace vexlo
