#pragma once
// Short sound effects played once at a volume, mixed with each other and with whatever
// else the device plays. Sounds are loaded by name from WAV or OGG files up front.
//
// MixerAudio plays through SDL2_mixer; when no audio device can be opened it stays silent
// and every call is harmless (a desktop without a sound card is not an error). It keeps the
// sound libraries from writing their own errors to the terminal (ALSA prints eight lines for
// one missing card) and says instead, once, through the note handler, why sound is off.
// HeadlessAudio plays nothing and records what was asked, for tests and the headless driver.
//
// Not for: music streams, positional sound, knowing when a sound ended.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vexlo {

class Audio {
public:
    virtual ~Audio() = default;

    // Loads (or replaces) the sound under the name; false when the file cannot be read.
    virtual bool load(std::string const& name, std::filesystem::path const& file) = 0;
    // Plays the sound once from its start; volume is clamped to 0..1. An unknown name, no
    // device or no free channel is ignored.
    virtual void play(std::string const& name, double volume = 1.0) = 0;
    // True when sounds are really heard.
    virtual bool isAudible() const = 0;
};

class MixerAudio final : public Audio {
public:
    static constexpr int CHANNELS = 16;

    // Receives one line when the sound is off for the whole run (no driver, no device).
    using NoteHandler = std::function<void(std::string const&)>;

    explicit MixerAudio(NoteHandler note = {});
    ~MixerAudio() override;
    MixerAudio(MixerAudio const&) = delete;
    MixerAudio& operator=(MixerAudio const&) = delete;

    bool load(std::string const& name, std::filesystem::path const& file) override;
    void play(std::string const& name, double volume = 1.0) override;
    bool isAudible() const override { return _open; }

private:
    bool _open = false;
    bool _sdlAudioInitialised = false;
    std::map<std::string, void*> _chunks; // Mix_Chunk*, kept out of this header
};

class HeadlessAudio final : public Audio {
public:
    struct Played {
        std::string name;
        double volume;
    };

    bool load(std::string const& name, std::filesystem::path const& file) override;
    void play(std::string const& name, double volume = 1.0) override;
    bool isAudible() const override { return false; }

    std::vector<Played> const& played() const { return _played; }
    void clearPlayed() { _played.clear(); }

private:
    std::map<std::string, std::filesystem::path> _sounds;
    std::vector<Played> _played;
};

} // namespace vexlo
