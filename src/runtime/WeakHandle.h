#pragma once
// Weak references for anything a late event may point at (a tween's target, a delayed
// call's owner, a network completion's screen). A handle resolves to null once its target
// is destroyed, so a late event is harmless by construction.
//
// NOTE: a handle is only as safe as the thread it is used on; the game has one thread.

#include <memory>
#include <type_traits>

namespace vexlo {

// Base of every object that weak handles may refer to. Copies get a token of their own:
// a copy is a different object with a different lifetime.
class Trackable {
public:
    Trackable()
        : _alive(std::make_shared<char>(0))
    {
    }
    Trackable(Trackable const&)
        : Trackable()
    {
    }
    Trackable& operator=(Trackable const&) { return *this; }
    virtual ~Trackable() = default;

    std::weak_ptr<char> aliveToken() const { return _alive; }

protected:
    // Every handle and token given out so far resolves to nothing from now on, as if this object
    // had died; new ones refer to it again.
    void renewAliveToken() { _alive = std::make_shared<char>(0); }

private:
    std::shared_ptr<char> _alive;
};

template <class T> class WeakHandle {
public:
    WeakHandle() = default;
    WeakHandle(T* target) // NOLINT(google-explicit-constructor): handles are made from pointers everywhere
        : _target(target)
    {
        if (target)
            _alive = target->aliveToken();
    }

    template <class U>
    requires std::is_convertible_v<U*, T*> WeakHandle(WeakHandle<U> const& other) // NOLINT(google-explicit-constructor)
        : _target(other.rawUnchecked())
        , _alive(other.token())
    {
    }

    T* get() const { return _alive.expired() ? nullptr : _target; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool expired() const { return _alive.expired(); }

    // Identity comparison works even after the target is gone.
    bool refersTo(void const* object) const { return _target == object; }

    T* rawUnchecked() const { return _target; }
    std::weak_ptr<char> const& token() const { return _alive; }

private:
    T* _target = nullptr;
    std::weak_ptr<char> _alive;
};

} // namespace vexlo
