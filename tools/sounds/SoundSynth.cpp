/*
 * Renders tones and noise bursts into a buffer of samples and writes it as a WAV file. Each add
 * call mixes its samples onto what is already there, shaped by envelopeAt, and the sum may exceed
 * 1 along the way. normalise belongs after the last add, because it scales the buffer as a whole
 * and fades its end; writeWav then stores the result. The noise generator runs on from one burst
 * to the next within a Sound, so the order of the noise calls changes the samples.
 */
#include "SoundSynth.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace vexlo::sounds {

double envelopeAt(Envelope const& envelope, double t, double length)
{
    if (t < 0 || t >= length)
        return 0;
    double level = envelope.attack > 0 && t < envelope.attack ? t / envelope.attack : 1;
    double const sinceAttack = std::max(0.0, t - envelope.attack);
    if (envelope.decay > 0)
        level *= std::exp(-sinceAttack / envelope.decay);
    double const untilEnd = length - t;
    if (envelope.release > 0 && untilEnd < envelope.release)
        level *= untilEnd / envelope.release;
    return level;
}

Sound::Sound(double seconds)
    : _samples(static_cast<std::size_t>(std::lround(seconds * SAMPLE_RATE)), 0.0)
{
}

Sound& Sound::add(Tone const& tone)
{
    // The start must not be negative, as it becomes an unsigned index. A tone that reaches past
    // the end of the buffer is cut off there.
    auto const first = static_cast<std::size_t>(std::lround(tone.start * SAMPLE_RATE));
    auto const count = static_cast<std::size_t>(std::lround(tone.length * SAMPLE_RATE));
    double const endFrequency = tone.endFrequency > 0 ? tone.endFrequency : tone.frequency;
    // The phase is accumulated sample by sample so that a glide or vibrato never jumps.
    double phase = 0;
    for (std::size_t i = 0; i < count && first + i < _samples.size(); ++i) {
        double const t = static_cast<double>(i) / SAMPLE_RATE;
        // Equal times give equal ratios: a glide from 400 to 1600 Hz passes 800 Hz halfway. The
        // start frequency is a divisor and must be above 0.
        double frequency = tone.frequency * std::pow(endFrequency / tone.frequency, t / tone.length);
        if (tone.vibratoRate > 0)
            frequency *= 1 + tone.vibratoDepth * std::sin(2 * std::numbers::pi * tone.vibratoRate * t);
        // The phase counts cycles, not radians: 441 Hz adds 0.01 per sample.
        phase += frequency / SAMPLE_RATE;
        double value = 0;
        // Partial h + 1 sounds at h + 1 times the frequency, so after the first one above the
        // limit of about 20,045 Hz the rest can be skipped.
        for (std::size_t h = 0; h < tone.harmonics.size(); ++h) {
            // Partials above the audible range would only fold back as noise.
            if (frequency * static_cast<double>(h + 1) > SAMPLE_RATE / 2.2)
                break;
            value += tone.harmonics[h] * std::sin(2 * std::numbers::pi * phase * static_cast<double>(h + 1));
        }
        _samples[first + i] += tone.amplitude * envelopeAt(tone.envelope, t, tone.length) * value;
    }
    return *this;
}

Sound& Sound::add(Noise const& noise)
{
    auto const first = static_cast<std::size_t>(std::lround(noise.start * SAMPLE_RATE));
    auto const count = static_cast<std::size_t>(std::lround(noise.length * SAMPLE_RATE));
    // The filters start from rest for each burst, while _noiseState carries over. That state must
    // never be 0, because the shifts below would then yield 0 forever.
    double low = 0;
    double previousLow = 0;
    double high = 0;
    for (std::size_t i = 0; i < count && first + i < _samples.size(); ++i) {
        // xorshift32: cheap, and the same sequence on every machine.
        _noiseState ^= _noiseState << 13;
        _noiseState ^= _noiseState >> 17;
        _noiseState ^= _noiseState << 5;
        // Maps the 32-bit state to the range from -1 to 1.
        double const white = static_cast<double>(_noiseState) / 4294967295.0 * 2 - 1;
        low = noise.lowPass * low + (1 - noise.lowPass) * white;
        // Only changes of the low-passed value get through; a steady level shrinks by the factor
        // highPass with each sample.
        high = noise.highPass > 0 ? noise.highPass * (high + low - previousLow) : low;
        previousLow = low;
        double const t = static_cast<double>(i) / SAMPLE_RATE;
        _samples[first + i] += noise.amplitude * envelopeAt(noise.envelope, t, noise.length) * high;
    }
    return *this;
}

Sound& Sound::normalise(double peak)
{
    double loudest = 0;
    for (double s : _samples)
        loudest = std::max(loudest, std::abs(s));
    // A silent sound stays silent instead of being divided by zero.
    if (loudest > 0)
        for (double& s : _samples)
            s *= peak / loudest;
    // That is 220 samples: the last is multiplied by 0, the 220th from the end by 219/220.
    std::size_t const fade = std::min<std::size_t>(_samples.size(), SAMPLE_RATE / 200); // 5 ms
    for (std::size_t i = 0; i < fade; ++i)
        _samples[_samples.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(fade);
    return *this;
}

namespace {

void put16(std::ofstream& out, std::uint16_t value)
{
    // WAV stores the low byte first; splitting by hand gives that order on any machine.
    char const bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
    out.write(bytes, 2);
}

void put32(std::ofstream& out, std::uint32_t value)
{
    put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

void Sound::writeWav(std::filesystem::path const& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error(path.string() + ": cannot be written");
    auto const dataBytes = static_cast<std::uint32_t>(_samples.size() * 2);
    out.write("RIFF", 4);
    // This size counts what follows the field itself: 36 of the 44 header bytes plus the samples.
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16); // PCM format chunk size
    put16(out, 1); // PCM
    put16(out, 1); // mono
    put32(out, SAMPLE_RATE);
    put32(out, SAMPLE_RATE * 2); // bytes per second
    put16(out, 2); // bytes per frame
    put16(out, 16); // bits per sample
    out.write("data", 4);
    put32(out, dataBytes);
    for (double s : _samples) {
        double const clamped = std::clamp(s, -1.0, 1.0);
        // The detour through int16_t keeps the sign bits: -1.0 becomes -32767, stored as 0x8001.
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 32767))));
    }
    if (!out)
        throw std::runtime_error(path.string() + ": cannot be written");
}

} // namespace vexlo::sounds
