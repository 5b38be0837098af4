#pragma once
// Binds a screen's named objects once, right after its scene is built, into typed members
// (`Bound<T>`), so that screen code never looks a name up again. A missing object, or one of
// another kind than the member wants, throws SceneError naming the scene file and the object's
// full path ("mc_game.mc_buttons.btn_enter"): a broken scene stops the launch instead of the
// first player who reaches that screen.
//
// Not for: objects that code creates later from library symbols (they are not in the scene and
// are found, or made, where they are created), or names known only at run time (the headless
// driver's paths).
//
// Traps:
// - A Bound<T> is a plain pointer into the screen's tree. The screens live for the whole run,
//   so it stays valid; an object that code replaces or destroys (convertObjectToBitmap,
//   destroyChild) must not be bound.
// - Using a member before its screen was bound throws LookupError naming the member's type.

#include "runtime/Container.h"
#include "runtime/SceneLoader.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace vexlo {

class Bitmap;
class Button;
class Shape;
class TextField;

// The kind a scene file writes for objects of type T ("text", "button", ...), for messages.
template <class T> constexpr char const* sceneKindName()
{
    if constexpr (std::is_same_v<T, Container>)
        return "container";
    else if constexpr (std::is_same_v<T, TextField>)
        return "text";
    else if constexpr (std::is_same_v<T, Button>)
        return "button";
    else if constexpr (std::is_same_v<T, Shape>)
        return "shape";
    else if constexpr (std::is_same_v<T, Bitmap>)
        return "bitmap";
    else
        return "display object";
}

char const* sceneKindName(ObjectKind kind);

template <class T> class Bound {
public:
    Bound() = default;
    Bound& operator=(T& object)
    {
        _object = &object;
        return *this;
    }
    T& get() const
    {
        if (!_object)
            throw LookupError(std::string("a ") + sceneKindName<T>() + " of a screen used before the screen was bound");
        return *_object;
    }
    T& operator*() const { return get(); }
    T* operator->() const { return &get(); }
    bool bound() const { return _object != nullptr; }

private:
    T* _object = nullptr;
};

class SceneBinder {
public:
    // `file` is the scene file the root was built from; `rootPath` names the root in messages
    // (the screen's name, or "mc_game.mc_player1" for a binder under it).
    SceneBinder(Container& root, std::string file, std::string rootPath);

    Container& root() const { return _root; }
    std::string const& file() const { return _file; }
    std::string const& rootPath() const { return _rootPath; }

    // The object at the dotted path below the root, as T.
    template <class T> T& get(std::string_view path) const
    {
        DisplayObject& object = locate(path);
        if (auto* typed = dynamic_cast<T*>(&object))
            return *typed;
        wrongKind(path, object, sceneKindName<T>());
    }
    template <class T> void bind(Bound<T>& member, std::string_view path) const { member = get<T>(path); }
    // A binder rooted at a container below this root, for a part bound on its own.
    SceneBinder under(std::string_view path) const;

    // The root of a fresh library symbol instance as T (`symbol` names it in messages), or
    // SceneError naming the symbol's file.
    template <class T> static T& rootAs(DisplayObject& instance, std::string const& file, std::string const& symbol)
    {
        if (auto* typed = dynamic_cast<T*>(&instance))
            return *typed;
        throw SceneError(file, symbol, "",
            std::string("a ") + sceneKindName(instance.kind()) + " where a " + sceneKindName<T>() + " belongs");
    }

private:
    DisplayObject& locate(std::string_view path) const;
    [[noreturn]] void wrongKind(std::string_view path, DisplayObject const& found, char const* wanted) const;
    std::string fullPath(std::string_view path) const;

    Container& _root;
    std::string _file;
    std::string _rootPath;
};

} // namespace vexlo
