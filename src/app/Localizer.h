#pragma once
// The language rule (Japanese when the system language is "ja", English otherwise) and the
// English labels that replace the Japanese ones drawn in the screens.

#include "app/GameArea.h"

#include <string>

namespace vexlo {

class Localizer : public GameArea {
public:
    using GameArea::GameArea;

    bool japanese() const;
    // The text of the player's language.
    std::string const& text(std::string const& ja, std::string const& en) const { return japanese() ? ja : en; }
    void localizeTexts();
};

} // namespace vexlo
