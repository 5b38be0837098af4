#pragma once
// The one-shot burst of coloured paper squares thrown up from both lower sides of the screen
// when the player wins. Add it to the display tree and forget it: it animates itself on the
// frame event and, when the last square has died, removes itself from its parent (which
// destroys it).
//
// 80 squares of 40 x 40 points leave in one burst from just outside the left and right edges
// of the 640-point canvas at mid height (106 points beyond each edge, where tall screens still
// show them), fly up, fall back under gravity and air drag, spin about all three axes and
// shrink to half size over their life of 120 frames at 60 fps. Every per-frame change is
// scaled by the time rate (60 / the target frame rate), so the effect lasts two seconds at any
// frame rate.
//
// Traps:
// - Every random number comes from the source given, which must outlive the emitter.
// - Removing itself is deferred to the end of the frame walk when the emitter is on a stage
//   that is dispatching; held anywhere else it is destroyed at once, inside its frame handler.
//   Never keep a pointer to an emitter across a frame.

#include "runtime/Container.h"
#include "runtime/Random.h"

#include <array>
#include <cstdint>
#include <vector>

namespace vexlo {

class ConfettiParticle : public Container {
public:
    static constexpr int PARTICLE_WIDTH = 40;
    static constexpr int PARTICLE_HEIGHT = 40;
    static constexpr double MAX_LIFE = 120; // frames at 60 fps
    static constexpr int MAX_EMISSION = 1; // bursts
    static constexpr int PARTICLES_PER_BURST = 80;
    // Yellow, red, magenta, cyan, green, blue, taken in turn.
    static constexpr std::array<std::uint32_t, 6> COLORS {0xFFFF00, 0xFF0000, 0xFF00FF, 0x00FFFF, 0x00FF00, 0x0000FF};
    // How far beyond each side of the 640-point design canvas the squares start.
    static constexpr double SIDE_MARGIN = 106;
    static constexpr double CANVAS_WIDTH = 640;
    static constexpr double START_HEIGHT = 568;

    struct Particle {
        DisplayObject* view = nullptr; // the square's own object, a child of the emitter
        std::uint32_t color = 0;
        double x = 0;
        double y = 0;
        double vx = 0;
        double vy = 0;
        // Spin speeds in degrees per frame about the X, Y and Z axes, and the angles so far.
        double rx = 0;
        double ry = 0;
        double rz = 0;
        double rotationX = 0;
        double rotationY = 0;
        double rotationZ = 0;
        double scale = 1;
        double life = MAX_LIFE;
    };

    // Animated by the frames of `frames` (the stage of the App that shows it).
    ConfettiParticle(Stage& frames, RandomSource& random, double baseX = 0, double baseY = 0, double timeRate = 1);
    ~ConfettiParticle() override;

    // The live squares, in the order they were emitted (dead ones are gone).
    std::vector<Particle> const& particles() const { return _particles; }
    int emissions() const { return _emissions; }
    double timeRate() const { return _timeRate; }

private:
    void onFrame();
    void emit();
    void update();
    void finish();
    void place(Particle const& particle) const;

    RandomSource& _random;
    double _baseX;
    double _baseY;
    double _timeRate;
    int _emissions = 0;
    std::vector<Particle> _particles;
    HandlerId _frameHandler = 0;
};

} // namespace vexlo
