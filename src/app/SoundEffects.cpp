#include "app/SoundEffects.h"

#include "app/App.h"

namespace vexlo {

void SoundEffects::createSounds()
{
    for (char const* name : ALL_SOUNDS) {
        // A sound that cannot be read stays silent; the game plays on without it.
        _app.audio->load(name, _app.assetsFolder() / "sounds" / (std::string(name) + ".wav"));
    }
}

void SoundEffects::playSE(std::string_view sound, double volume)
{
    if (!_app.data._soundOn)
        return;
    _app.audio->play(std::string(sound), volume);
}

} // namespace vexlo
