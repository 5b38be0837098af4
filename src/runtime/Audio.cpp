#include "runtime/Audio.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <dlfcn.h>

namespace vexlo {

namespace {

void ignoreAlsaError(char const*, int, char const*, int, char const*, ...)
{
}

// ALSA reports every failed step of opening a device on standard error by itself; the mixer
// says once what it means. The library is the one SDL loads (the same soname), and it stays
// loaded: it keeps the handler.
void silenceAlsaErrors()
{
    static bool const silenced = [] {
        void* alsa = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!alsa)
            return false; // no ALSA on this machine: nothing to silence
        using Handler = void (*)(char const*, int, char const*, int, char const*, ...);
        using SetHandler = int (*)(Handler);
        void* symbol = ::dlsym(alsa, "snd_lib_error_set_handler");
        if (!symbol)
            return false;
        reinterpret_cast<SetHandler>(symbol)(&ignoreAlsaError);
        return true;
    }();
    (void)silenced;
}

int mixerVolume(double volume)
{
    if (!(volume > 0))
        return 0; // also NaN
    return static_cast<int>(std::lround(std::min(volume, 1.0) * MIX_MAX_VOLUME));
}

} // namespace

MixerAudio::MixerAudio(NoteHandler note)
{
    silenceAlsaErrors();
    auto const off = [&](char const* why) {
        if (note)
            note(std::string("sound is off: ") + why + " (" + SDL_GetError() + ")");
    };
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        off("no audio driver could be started");
        return; // stay silent
    }
    _sdlAudioInitialised = true;
    // Small buffers keep the effect close to the tap that caused it.
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        off("no audio device was found");
        return;
    }
    Mix_AllocateChannels(CHANNELS);
    _open = true;
}

MixerAudio::~MixerAudio()
{
    if (_open) {
        Mix_HaltChannel(-1);
        for (auto& [name, chunk] : _chunks)
            Mix_FreeChunk(static_cast<Mix_Chunk*>(chunk));
        Mix_CloseAudio();
    }
    if (_sdlAudioInitialised)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MixerAudio::load(std::string const& name, std::filesystem::path const& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    if (!_open)
        return true; // readable; nothing to decode it for
    // The reader is closed here: this mixer version forgets to free it when it cannot
    // recognise the file.
    SDL_RWops* reader = SDL_RWFromFile(file.c_str(), "rb");
    if (!reader)
        return false;
    Mix_Chunk* chunk = Mix_LoadWAV_RW(reader, 0);
    SDL_RWclose(reader);
    if (!chunk)
        return false;
    auto it = _chunks.find(name);
    if (it != _chunks.end()) {
        // A channel may still be playing the old sound.
        for (int channel = 0; channel < CHANNELS; ++channel) {
            if (Mix_GetChunk(channel) == it->second)
                Mix_HaltChannel(channel);
        }
        Mix_FreeChunk(static_cast<Mix_Chunk*>(it->second));
        it->second = chunk;
    } else {
        _chunks.emplace(name, chunk);
    }
    return true;
}

void MixerAudio::play(std::string const& name, double volume)
{
    if (!_open)
        return;
    auto it = _chunks.find(name);
    if (it == _chunks.end())
        return;
    // The volume is set before the channel starts, so no buffer is mixed at the old one.
    int const channel = Mix_GroupAvailable(-1);
    if (channel < 0)
        return;
    Mix_Volume(channel, mixerVolume(volume));
    Mix_PlayChannel(channel, static_cast<Mix_Chunk*>(it->second), 0);
}

bool HeadlessAudio::load(std::string const& name, std::filesystem::path const& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
        return false;
    _sounds[name] = file;
    return true;
}

void HeadlessAudio::play(std::string const& name, double volume)
{
    if (!_sounds.contains(name))
        return;
    _played.push_back(Played {name, std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 1.0)});
}

} // namespace vexlo
