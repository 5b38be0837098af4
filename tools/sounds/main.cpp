// vexlo-sounds: synthesises the game's eight sound effects into a folder as WAV files
// (16-bit mono, 44.1 kHz). The files in assets/sounds/ are this program's output:
//
//   build/bin/vexlo-sounds assets/sounds
//
// Each recipe below says what the sound is meant to be; the numbers are notes in Hz.

#include "SoundSynth.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace {

using namespace vexlo::sounds;

constexpr double G4 = 392.00, C5 = 523.25, E5 = 659.26, G5 = 783.99, B5 = 987.77, C6 = 1046.50, E6 = 1318.51,
                 G6 = 1567.98, A5 = 880.00;

std::vector<double> const BELL {1, 0.35, 0.15, 0.06};
std::vector<double> const BRASS {1, 0.65, 0.45, 0.3, 0.2, 0.12, 0.07};

// Coin: a bright two-note chime, the second note ringing on.
Sound coin()
{
    Sound s(0.5);
    s.add(Tone {.start = 0,
        .length = 0.09,
        .frequency = B5,
        .amplitude = 0.5,
        .harmonics = BELL,
        .envelope = {.attack = 0.002, .decay = 0.08, .release = 0.01}});
    s.add(Tone {.start = 0.07,
        .length = 0.43,
        .frequency = E6,
        .amplitude = 0.6,
        .harmonics = BELL,
        .envelope = {.attack = 0.002, .decay = 0.14, .release = 0.05}});
    return std::move(s.normalise(0.7));
}

// Click: a soft, very short tick, mostly a damped high tone with a breath of noise.
Sound click()
{
    Sound s(0.045);
    s.add(Tone {.start = 0,
        .length = 0.045,
        .frequency = 2100,
        .endFrequency = 1300,
        .amplitude = 0.6,
        .harmonics = {1, 0.15},
        .envelope = {.attack = 0.0008, .decay = 0.009, .release = 0.005}});
    s.add(Noise {.start = 0,
        .length = 0.02,
        .amplitude = 0.25,
        .lowPass = 0.55,
        .highPass = 0.7,
        .envelope = {.attack = 0.0005, .decay = 0.004, .release = 0.003}});
    return std::move(s.normalise(0.45));
}

// Confetti: a paper pop, then a shower of little high sparkles fading out.
Sound confetti()
{
    Sound s(0.72);
    s.add(Noise {.start = 0,
        .length = 0.09,
        .amplitude = 0.6,
        .lowPass = 0.3,
        .highPass = 0.6,
        .envelope = {.attack = 0.001, .decay = 0.02, .release = 0.02}});
    s.add(Noise {.start = 0.01,
        .length = 0.7,
        .amplitude = 0.12,
        .lowPass = 0.1,
        .highPass = 0.92,
        .envelope = {.attack = 0.01, .decay = 0.22, .release = 0.1}});
    // A fixed little generator so that the sparkles fall the same way every time.
    unsigned state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0;
    };
    for (int i = 0; i < 22; ++i) {
        double const when = 0.02 + 0.6 * next() * next();
        double const pitch = 2200 + 3200 * next();
        double const loud = 0.1 + 0.12 * next() * (1 - when);
        s.add(Tone {.start = when,
            .length = 0.2,
            .frequency = pitch,
            .amplitude = loud,
            .harmonics = {1, 0.25},
            .envelope = {.attack = 0.001, .decay = 0.045, .release = 0.03}});
    }
    return std::move(s.normalise(0.65));
}

// Victory: a short major fanfare, four rising notes into a held C major chord.
Sound victory()
{
    Sound s(1.1);
    double const notes[] = {G4, C5, E5, G5};
    for (int i = 0; i < 4; ++i)
        s.add(Tone {.start = 0.11 * i,
            .length = 0.16,
            .frequency = notes[i],
            .amplitude = 0.35,
            .harmonics = BRASS,
            .envelope = {.attack = 0.015, .decay = 0.25, .release = 0.04}});
    for (double note : {C5, E5, G5, C6})
        s.add(Tone {.start = 0.46,
            .length = 0.64,
            .frequency = note,
            .amplitude = 0.22,
            .harmonics = BRASS,
            .vibratoRate = 5.5,
            .vibratoDepth = 0.004,
            .envelope = {.attack = 0.02, .decay = 0.45, .release = 0.15}});
    return std::move(s.normalise(0.7));
}

// Whistle: a referee's whistle, a short blast then a long one, with the trill of the pea.
Sound whistle()
{
    Sound s(0.76);
    for (auto [start, length] : {std::pair {0.0, 0.16}, std::pair {0.24, 0.5}}) {
        s.add(Tone {.start = start,
            .length = length,
            .frequency = 2900,
            .amplitude = 0.5,
            .harmonics = {1, 0.12},
            .vibratoRate = 28,
            .vibratoDepth = 0.035,
            .envelope = {.attack = 0.012, .decay = 0, .release = 0.035}});
        s.add(Noise {.start = start,
            .length = length,
            .amplitude = 0.1,
            .lowPass = 0.2,
            .highPass = 0.85,
            .envelope = {.attack = 0.01, .decay = 0, .release = 0.03}});
    }
    return std::move(s.normalise(0.6));
}

// Twist: a quick rising swoop.
Sound twist()
{
    Sound s(0.34);
    s.add(Tone {.start = 0,
        .length = 0.34,
        .frequency = 320,
        .endFrequency = 1600,
        .amplitude = 0.5,
        .harmonics = {1, 0.3, 0.1},
        .envelope = {.attack = 0.02, .decay = 0.6, .release = 0.09}});
    s.add(Tone {.start = 0,
        .length = 0.34,
        .frequency = 640,
        .endFrequency = 3200,
        .amplitude = 0.12,
        .envelope = {.attack = 0.03, .decay = 0.4, .release = 0.09}});
    return std::move(s.normalise(0.65));
}

// Prize: a rising arpeggio over two octaves, the top note ringing longest.
Sound prize()
{
    Sound s(0.95);
    double const notes[] = {C5, E5, G5, C6, E6, G6};
    for (int i = 0; i < 6; ++i) {
        bool const last = i == 5;
        s.add(Tone {.start = 0.075 * i,
            .length = last ? 0.575 : 0.4,
            .frequency = notes[i],
            .amplitude = 0.4,
            .harmonics = BELL,
            .envelope = {.attack = 0.003, .decay = last ? 0.25 : 0.14, .release = 0.06}});
    }
    return std::move(s.normalise(0.7));
}

// Countdown: a soft beep.
Sound countDown()
{
    Sound s(0.17);
    s.add(Tone {.start = 0,
        .length = 0.17,
        .frequency = A5,
        .amplitude = 0.5,
        .harmonics = {1, 0.08},
        .envelope = {.attack = 0.008, .decay = 0.3, .release = 0.05}});
    return std::move(s.normalise(0.5));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vexlo-sounds FOLDER\n");
        return 2;
    }
    std::filesystem::path const folder = argv[1];
    std::vector<std::pair<char const*, std::function<Sound()>>> const effects {
        {"CoinSE", coin},
        {"ClickSE", click},
        {"ConfettiSE", confetti},
        {"VictorySE", victory},
        {"WhistleSE", whistle},
        {"TwistSE", twist},
        {"PrizeSE", prize},
        {"CountDownSE", countDown},
    };
    try {
        std::filesystem::create_directories(folder);
        for (auto const& [name, make] : effects)
            make().writeWav(folder / (std::string(name) + ".wav"));
    } catch (std::exception const& e) {
        std::fprintf(stderr, "vexlo-sounds: %s\n", e.what());
        return 1;
    }
    return 0;
}
