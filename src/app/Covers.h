#pragma once
// The full-screen cover for screen transitions and the splash (one opaque picture per rule
// mode, touchable so that it swallows touches while attached) and the error cover with its
// text.

#include "app/GameArea.h"
#include "runtime/Container.h"

#include <functional>
#include <string>

namespace vexlo {

class Covers : public GameArea {
public:
    using Action = std::function<void()>;
    using GameArea::GameArea;

    void createCover();
    void createErrorCover();
    // index -1: on top of the main display list.
    void showCover(int index = -1, double fadeSeconds = 0, Action action = {}, double alpha = 1);
    void hideCover(double fadeSeconds = 0, Action action = {});
    bool coverShown() const;
    // Shows the cover picture of the rule mode ("normalMode", "itemMode", "fourMode").
    void setCoverMode(std::string const& ruleMode);
    Container& cover() const;

    void showError(std::string const& text);
    void showOfflineError();
    void hideError();
};

} // namespace vexlo
