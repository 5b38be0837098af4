#pragma once
// The eight sound effects of the game and the one rule that plays them: nothing is heard
// while the player has turned the sound off. Also the haptic hook, which has no effect on a
// device without vibration.

#include "app/GameArea.h"

#include <array>
#include <string_view>

namespace vexlo {

class SoundEffects : public GameArea {
public:
    // Asset names, also the names the sounds are played by.
    static constexpr char const* _coinSE = "CoinSE";
    static constexpr char const* _clickSE = "ClickSE";
    static constexpr char const* _confettiSE = "ConfettiSE";
    static constexpr char const* _victorySE = "VictorySE";
    static constexpr char const* _whistleSE = "WhistleSE";
    static constexpr char const* _twistSE = "TwistSE";
    static constexpr char const* _prizeSE = "PrizeSE";
    static constexpr char const* _countDownSE = "CountDownSE";
    static constexpr std::array<char const*, 8> ALL_SOUNDS
        = {_coinSE, _clickSE, _confettiSE, _victorySE, _whistleSE, _twistSE, _prizeSE, _countDownSE};

    using GameArea::GameArea;

    // Loads the eight assets (launch script step 5).
    void createSounds();
    // Plays the sound once at the volume when `_soundOn`; otherwise nothing.
    void playSE(std::string_view sound, double volume = 1);
    void playHaptic() { }
};

} // namespace vexlo
