#pragma once
// The base of every game area: an object of the App that holds one subsystem's fields and
// operations and reaches the others through the App it was given. An area's constructor
// only remembers the App; everything that needs the screens or the save store happens in
// the operations the launch calls, in their order.

namespace vexlo {

class App;

class GameArea {
public:
    explicit GameArea(App& app)
        : _app(app)
    {
    }
    GameArea(GameArea const&) = delete;
    GameArea& operator=(GameArea const&) = delete;

protected:
    ~GameArea() = default;
    App& _app;
};

} // namespace vexlo
