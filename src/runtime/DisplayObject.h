#pragma once
// The base of everything on the display tree: transform, opacity, visibility, filters, colour
// transform, mask, touch flag and event handlers. Drawing is the Renderer's job; objects only
// describe themselves and report their bounds.
//
// Not for: owning children (Container), drawing itself (Renderer).
//
// Traps:
// - width/height read bounds x scale and write the scale (so a zero-sized object cannot be
//   given a size); TextField overrides them to mean its box.
// - `parent()` is non-owning and null once detached; never keep it across a removal.
// - Every setter that changes how the object looks calls `invalidate()`, which bumps a revision
//   on the object and its ancestors; the renderer's caches (glow masks, text surfaces, cached
//   subtrees) key on those revisions. A subclass with new looks must invalidate too.

#include "runtime/ColorTransform.h"
#include "runtime/Events.h"
#include "runtime/Filters.h"
#include "runtime/Geometry.h"
#include "runtime/Tweenable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

class Container;
class Stage;
class RenderCache;

enum class ObjectKind { Container, Shape, Bitmap, TextField, Button };

class DisplayObject : public Tweenable {
public:
    explicit DisplayObject(ObjectKind kind);
    ~DisplayObject() override;
    DisplayObject(DisplayObject const&) = delete;
    DisplayObject& operator=(DisplayObject const&) = delete;

    ObjectKind kind() const { return _kind; }

    std::string const& name() const { return _name; }
    // Throws std::invalid_argument when a sibling already has this name.
    void setName(std::string name);

    bool visible() const { return _visible; }
    void setVisible(bool visible);
    double alpha() const { return _alpha; }
    void setAlpha(double alpha);
    double x() const { return _x; }
    void setX(double x);
    double y() const { return _y; }
    void setY(double y);
    void setPosition(double x, double y);
    double scaleX() const { return _scaleX; }
    void setScaleX(double scaleX);
    double scaleY() const { return _scaleY; }
    void setScaleY(double scaleY);
    double rotation() const { return _rotation; } // degrees, clockwise on screen
    void setRotation(double degrees);

    // Bounds in the parent's space are what these measure (for an unrotated object: own
    // bounds' size x scale). Setting changes the scale; nothing happens for a zero size.
    virtual double width() const;
    virtual void setWidth(double width);
    virtual double height() const;
    virtual void setHeight(double height);

    FilterList const& filters() const { return _filters; }
    void setFilters(FilterList filters);
    ColorTransform const& colorTransform() const { return _colorTransform; }
    void setColorTransform(ColorTransform const& transform);

    // The mask's shape (in its own place on the tree, or detached) clips this object's drawing
    // and its touch area. The mask object itself is neither drawn nor hit while it masks.
    DisplayObject* mask() const { return _mask.get(); }
    void setMask(DisplayObject* mask);
    bool isMask() const { return _maskUsers > 0; }

    // "This object takes touches": it can be the target of pointer events.
    bool mouseEnabled() const { return _mouseEnabled; }
    void setMouseEnabled(bool enabled) { _mouseEnabled = enabled; }

    // Draw this subtree from a cached surface (re-rendered when it or a descendant changes, or
    // when its scale or rotation on screen changes; moving it keeps the cache).
    bool cacheAsBitmap() const { return _cacheAsBitmap; }
    void setCacheAsBitmap(bool cache);

    Container* parent() const { return _parent; }
    Stage* stage() const; // the root when it is a Stage, else null
    DisplayObject const* root() const;
    // Dotted instance-name path from the root ("mc_home.btn_back"), for messages.
    std::string path() const;

    // ---- geometry ----
    Matrix localMatrix() const; // own space -> parent space
    Matrix concatenatedMatrix() const; // own space -> root space
    // own space -> target's space; null target means the root's (stage) space.
    Matrix matrixTo(DisplayObject const* target) const;
    Point localToGlobal(Point p) const;
    Point globalToLocal(Point p) const;

    // Bounds of what the object draws, in its own space, without filters.
    virtual Rect bounds() const = 0;
    // Bounds in the target's space (null: stage space), without filters.
    Rect boundsIn(DisplayObject const* target) const;
    // In the parent's space (the object's own if detached).
    Rect boundsInParent() const;
    // Own bounds grown by this object's filters and, recursively, its descendants'.
    virtual Rect drawBounds() const;

    // Whether the stage-space point lies on what the object draws (shape geometry, text box,
    // bitmap rectangle, a button's hit area), ignoring touch flags, visibility and masks.
    bool hitTestPoint(Point stagePoint) const;
    virtual bool hitsLocal(Point local) const = 0;

    // ---- events ----
    HandlerId addHandler(EventType type, EventHandler handler) { return _handlers.add(type, std::move(handler)); }
    HandlerId onPress(EventHandler h) { return addHandler(EventType::Press, std::move(h)); }
    HandlerId onRelease(EventHandler h) { return addHandler(EventType::Release, std::move(h)); }
    HandlerId onTap(EventHandler h) { return addHandler(EventType::Tap, std::move(h)); }
    HandlerId onMove(EventHandler h) { return addHandler(EventType::Move, std::move(h)); }
    HandlerId onRollOut(EventHandler h) { return addHandler(EventType::RollOut, std::move(h)); }
    // Frame events come from the stage given (the one whose App's loop should drive this
    // object), whether the object is on that stage, another one or none.
    HandlerId onFrame(Stage& frames, EventHandler h);
    bool removeHandler(HandlerId id) { return _handlers.remove(id); }
    void removeHandlers(EventType type) { _handlers.removeAll(type); }
    bool hasHandler(EventType type) const { return _handlers.has(type); }
    HandlerList& handlers() { return _handlers; }

    // ---- tweening ----
    double tweenValue(TweenProperty property) const override;
    void setTweenValue(TweenProperty property, double value) override;

    // ---- renderer bookkeeping ----
    // Changes whenever this object or a descendant looks different.
    std::uint64_t revision() const { return _revision; }
    void invalidate();
    // The renderer's per-object caches (glow mask, text surface, cached subtree).
    RenderCache* renderCache() const { return _renderCache.get(); }
    RenderCache& ensureRenderCache() const;
    void dropRenderCache() const;

protected:
    // Called after the parent changes; Container uses it to keep names registered.
    friend class Container;
    friend class Button;
    void setParentInternal(Container* parent) { _parent = parent; }
    // The non-container owner (a button holding this picture): geometry and invalidation go
    // through it as through a parent.
    void setHostInternal(DisplayObject* host) { _host = host; }
    DisplayObject* geometryParent() const;
    // The parent's drawing changed but this object's own content did not (a move).
    void invalidateParent();

private:
    ObjectKind _kind;
    std::string _name;
    Container* _parent = nullptr;
    DisplayObject* _host = nullptr;
    bool _visible = true;
    bool _mouseEnabled = true;
    bool _cacheAsBitmap = false;
    double _alpha = 1;
    double _x = 0;
    double _y = 0;
    double _scaleX = 1;
    double _scaleY = 1;
    double _rotation = 0;
    FilterList _filters;
    ColorTransform _colorTransform;
    WeakHandle<DisplayObject> _mask;
    int _maskUsers = 0;
    HandlerList _handlers;
    std::uint64_t _revision = 1;
    mutable std::unique_ptr<RenderCache> _renderCache;
};

// The object as T when it is one, else null.
template <class T> T* displayCast(DisplayObject* object)
{
    return dynamic_cast<T*>(object);
}
template <class T> T const* displayCast(DisplayObject const* object)
{
    return dynamic_cast<T const*>(object);
}

} // namespace vexlo
