#pragma once
// The match screen's two message lines: the large message that slides across the screen at
// each turn (`tf_largeMessage`) and the play message under the cards (`tf_message`), plus the
// thinking face on the keypad's panel while the opponent moves.

#include "app/GameArea.h"
#include "runtime/Container.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"
#include "runtime/TweenEngine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vexlo {

class MatchMessages : public GameArea {
public:
    static constexpr double LARGE_MESSAGE_Y = 531;
    static constexpr double LARGE_MESSAGE_Y_LATE_TURNS = 451;

    using GameArea::GameArea;

    // Binds the message lines of `mc_game` once, right after the screens are built.
    void bind(SceneBinder const& game);

    // Stops a slide in progress and shows text still, at the left edge.
    void resetLargeMessage(std::string const& text);
    // The large message blinks as it stands (the search for an opponent).
    void blinkLargeMessage();
    void slideInLargeMessage(std::string const& text, std::optional<std::uint32_t> color = std::nullopt);
    void showPlayMessage(std::string const& text);
    void setPlayMessage(std::string const& text);
    void showWaiting(bool shown);

private:
    TweenHandle _largeMessageJob;
    Bound<TextField> _tf_largeMessage;
    Bound<TextField> _tf_message;
    Bound<DisplayObject> _mc_waiting; // mc_buttonsBG.mc_waiting
};

} // namespace vexlo
