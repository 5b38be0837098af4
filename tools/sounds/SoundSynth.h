#pragma once
// A tiny additive synthesiser for the game's eight sound effects: tones with harmonics,
// frequency sweeps and vibrato, filtered noise, each under an attack/decay envelope, mixed
// into one mono buffer and written as 16-bit PCM WAV at 44.1 kHz.
//
// Everything is deterministic (the noise has a fixed seed), so running the generator again
// gives byte-identical files and a change to a sound shows up as a change to its file.
//
// Not for: anything played at run time; the game only loads the written files.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vexlo::sounds {

constexpr int SAMPLE_RATE = 44100;

// How a sound swells and fades: a linear rise over `attack` seconds, then an exponential
// fall with the time constant `decay` (seconds), cut off smoothly over the last `release`
// seconds of the note's length.
struct Envelope {
    double attack = 0.005;
    double decay = 0.2;
    double release = 0.02;
};

struct Tone {
    double start = 0; // seconds from the start of the sound
    double length = 0.2; // seconds
    double frequency = 440; // Hz at the start
    double endFrequency = 0; // Hz at the end (exponential glide); 0 keeps the frequency
    double amplitude = 0.5;
    std::vector<double> harmonics {1}; // amplitude of the 1st, 2nd, ... partial
    double vibratoRate = 0; // Hz
    double vibratoDepth = 0; // fraction of the frequency
    Envelope envelope;
};

struct Noise {
    double start = 0;
    double length = 0.05;
    double amplitude = 0.3;
    // One-pole filters: a low-pass smoothing (0 = none, towards 1 = darker) and a high-pass
    // that removes rumble (0 = none, towards 1 = thinner).
    double lowPass = 0;
    double highPass = 0;
    Envelope envelope;
};

class Sound {
public:
    explicit Sound(double seconds);

    Sound& add(Tone const& tone);
    Sound& add(Noise const& noise);
    // Scales the whole sound so that its loudest sample reaches `peak` (0..1), then fades the
    // last few milliseconds to silence so that the end never clicks.
    Sound& normalise(double peak);

    std::vector<double> const& samples() const { return _samples; }
    // 16-bit mono PCM WAV; throws std::runtime_error naming the path when it cannot be written.
    void writeWav(std::filesystem::path const& path) const;

private:
    std::vector<double> _samples;
    std::uint32_t _noiseState = 0x9E3779B9u;
};

double envelopeAt(Envelope const& envelope, double t, double length);

} // namespace vexlo::sounds
