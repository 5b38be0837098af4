#pragma once
// A display object that owns an ordered list of children (index 0 is drawn first, the last is
// on top) and registers the named ones, so screens find their parts by instance name.
//
// Not for: deciding who gets a touch (Stage) or drawing (Renderer).
//
// Traps:
// - Names are unique among siblings; adding or renaming into a clash throws
//   std::invalid_argument. Unnamed ("") children may repeat.
// - removeChild hands the child back; dropping that pointer destroys it at once. From inside an
//   event handler or a frame handler use destroyChild, which defers the destruction to the end
//   of the dispatch so the dispatch never touches a dead object.

#include "runtime/DisplayObject.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// Thrown by the loud lookups; the message names the full path that failed.
class LookupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Container : public DisplayObject {
public:
    Container();
    ~Container() override;

    int numChildren() const { return static_cast<int>(_children.size()); }
    DisplayObject& childAt(int index) const;

    // Returns a reference to the added child. Index -1 (or numChildren) means the top.
    DisplayObject& addChild(std::unique_ptr<DisplayObject> child);
    DisplayObject& addChildAt(std::unique_ptr<DisplayObject> child, int index);
    template <class T> T& add(std::unique_ptr<T> child) { return static_cast<T&>(addChild(std::move(child))); }
    template <class T, class... Args> T& emplace(Args&&... args)
    {
        return static_cast<T&>(addChild(std::make_unique<T>(std::forward<Args>(args)...)));
    }

    // Detaches and returns the child; throws std::invalid_argument when it is not a child.
    std::unique_ptr<DisplayObject> removeChild(DisplayObject& child);
    std::unique_ptr<DisplayObject> removeChildAt(int index);
    // Detaches the child and destroys it, at once or, during a dispatch or frame walk of the
    // stage it is on, at the end of that walk.
    void destroyChild(DisplayObject& child);
    void removeAllChildren();
    // Puts `replacement` at the old child's index, under the old child's name, and returns the
    // old child. The replacement's own name is overwritten.
    std::unique_ptr<DisplayObject> replaceChild(DisplayObject& old, std::unique_ptr<DisplayObject> replacement);

    int childIndex(DisplayObject const& child) const; // -1 when not a child
    bool contains(DisplayObject const& object) const; // itself or a descendant
    void setChildIndex(DisplayObject& child, int index);
    void swapChildren(DisplayObject& a, DisplayObject& b);

    // Lookup by instance name among the direct children: null when absent.
    DisplayObject* child(std::string_view name) const;
    // ... or throws LookupError naming this container's path and the missing name.
    DisplayObject& requireChild(std::string_view name) const;
    // Lookup by dotted path below this container ("mc_normalMode.btn_singlePlay").
    DisplayObject* find(std::string_view dottedPath) const;
    DisplayObject& require(std::string_view dottedPath) const;
    // The same, checked for the kind: throws LookupError when absent or of another kind.
    template <class T> T& requireAs(std::string_view dottedPath) const
    {
        DisplayObject& object = require(dottedPath);
        if (auto* typed = dynamic_cast<T*>(&object))
            return *typed;
        throw LookupError(describePath(dottedPath) + ": wrong kind of object");
    }

    // "This container passes touches to its children." When false, a touch on a child makes
    // this container the target (when it takes touches itself) or passes through it.
    bool mouseChildren() const { return _mouseChildren; }
    void setMouseChildren(bool pass) { _mouseChildren = pass; }

    Rect bounds() const override;
    Rect drawBounds() const override;
    bool hitsLocal(Point local) const override;

    std::vector<std::unique_ptr<DisplayObject>> const& children() const { return _children; }

    // For Container::setName: checks that `name` is free among the children (except `self`).
    void checkNameFree(std::string_view name, DisplayObject const* self) const;

private:
    std::string describePath(std::string_view dottedPath) const;
    void attach(std::unique_ptr<DisplayObject>& child);

    std::vector<std::unique_ptr<DisplayObject>> _children;
    bool _mouseChildren = true;
};

} // namespace vexlo
