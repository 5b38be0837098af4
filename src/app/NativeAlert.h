#pragma once
// The platform's alert (a title, a message and one button), drawn by the game as an overlay
// above everything: a dim backdrop that swallows touches and a white panel. Alerts queue: a
// second one waits until the first is closed, so nothing is lost and nothing blocks the loop.
//
// Not for: in-game dialogs with two buttons (DisplayUtils::createDialog).
// Traps: the callback of an alert runs after its overlay is gone, and may show the next alert.

#include "app/GameArea.h"
#include "runtime/Container.h"

#include <deque>
#include <functional>
#include <string>

namespace vexlo {

class NativeAlert : public GameArea {
public:
    static constexpr char const* OVERLAY_NAME = "mc_nativeAlert";
    using Callback = std::function<void()>;

    struct Alert {
        std::string title;
        std::string message;
        std::string button;
        Callback callback;
    };

    using GameArea::GameArea;
    ~NativeAlert();

    void show(std::string title, std::string message, std::string button, Callback callback = {});
    // Tells the player that the game could not save. Shown once the operation that tried to
    // save has finished (it may be halfway through a screen change), so this is safe to call
    // from inside a flush.
    void showSaveFailure();
    // The alert on screen, if any.
    Alert const* current() const { return _queue.empty() ? nullptr : &_queue.front(); }
    std::size_t pending() const { return _queue.size(); }
    // What the button does: closes the alert on screen, runs its callback, shows the next.
    void close();

private:
    void present();

    std::deque<Alert> _queue;
    Container* _overlay = nullptr;
};

} // namespace vexlo
