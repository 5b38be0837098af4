/*
 * Holds the state that display objects share and turns it into matrices, bounds and change
 * signals. Setters such as setX drop values that change nothing, then bump revisions: invalidate
 * covers the object and its ancestors, invalidateParent the ancestors alone when only placement,
 * visibility or opacity changed. Geometry composes localMatrix up the chain given by
 * geometryParent, which prefers the parent and falls back to the host. Masking is recorded on both
 * sides, as a handle on the masked object and a user count on the mask.
 */
#include "runtime/DisplayObject.h"

#include "runtime/Container.h"
#include "runtime/RenderCache.h"
#include "runtime/Stage.h"

#include <cmath>

namespace vexlo {

DisplayObject::DisplayObject(ObjectKind kind)
    : _kind(kind)
{
}

DisplayObject::~DisplayObject()
{
    // Without this the former mask would keep isMask() true, and containers would go on leaving it
    // out of bounds and hit tests.
    if (auto* mask = _mask.get())
        --mask->_maskUsers;
}

void DisplayObject::setName(std::string name)
{
    if (name == _name)
        return;
    // Checked before the assignment, so a clash throws with the old name still in place. A
    // detached object has no siblings; its name is checked when it is added.
    if (_parent && !name.empty())
        _parent->checkNameFree(name, this);
    _name = std::move(name);
}

void DisplayObject::setVisible(bool visible)
{
    if (_visible == visible)
        return;
    _visible = visible;
    // The object's own revision stays, so caches keyed on it remain usable; only the picture its
    // ancestors show has changed.
    invalidateParent();
}

void DisplayObject::setAlpha(double alpha)
{
    // std::clamp would let NaN through, and NaN equals nothing, so the comparison below could not
    // stop it.
    if (std::isnan(alpha))
        return;
    alpha = std::clamp(alpha, 0.0, 1.0);
    if (_alpha == alpha)
        return;
    _alpha = alpha;
    invalidateParent();
}

void DisplayObject::setX(double x)
{
    // An infinite or NaN coordinate would spread through the matrices of the whole subtree.
    if (_x == x || !std::isfinite(x))
        return;
    _x = x;
    invalidateParent();
}

void DisplayObject::setY(double y)
{
    if (_y == y || !std::isfinite(y))
        return;
    _y = y;
    invalidateParent();
}

void DisplayObject::setPosition(double x, double y)
{
    setX(x);
    setY(y);
}

void DisplayObject::setScaleX(double scaleX)
{
    if (_scaleX == scaleX || !std::isfinite(scaleX))
        return;
    _scaleX = scaleX;
    invalidateParent();
}

void DisplayObject::setScaleY(double scaleY)
{
    if (_scaleY == scaleY || !std::isfinite(scaleY))
        return;
    _scaleY = scaleY;
    invalidateParent();
}

void DisplayObject::setRotation(double degrees)
{
    if (!std::isfinite(degrees))
        return;
    // Kept in (-180, 180] like the runtimes the screens were drawn for.
    degrees = std::fmod(degrees, 360.0);
    // fmod keeps the sign and leaves a value between -360 and 360, so one turn is enough: 270
    // becomes -90, -190 becomes 170 and -180 becomes 180.
    if (degrees > 180)
        degrees -= 360;
    else if (degrees <= -180)
        degrees += 360;
    if (_rotation == degrees)
        return;
    _rotation = degrees;
    invalidateParent();
}

double DisplayObject::width() const
{
    return boundsInParent().width;
}
double DisplayObject::height() const
{
    return boundsInParent().height;
}

void DisplayObject::setWidth(double width)
{
    // Unrotated: the own width times the new scale gives the wanted width.
    double const own = bounds().width;
    if (own <= 0 || !std::isfinite(width))
        return;
    double const current = this->width();
    if (current <= 0)
        return;
    // Scales in proportion to the present width: at scale 2 and width 100, asking for 150 gives 2
    // * 150 / 100 = 3. On an unrotated object, asking for 0 leaves a scale of 0; later calls then
    // stop at the check above, and setScaleX has to restore it.
    setScaleX(_scaleX * width / current);
}

void DisplayObject::setHeight(double height)
{
    double const own = bounds().height;
    if (own <= 0 || !std::isfinite(height))
        return;
    double const current = this->height();
    if (current <= 0)
        return;
    setScaleY(_scaleY * height / current);
}

void DisplayObject::setFilters(FilterList filters)
{
    if (filters == _filters)
        return;
    _filters = std::move(filters);
    invalidate();
}

void DisplayObject::setColorTransform(ColorTransform const& transform)
{
    if (transform == _colorTransform)
        return;
    _colorTransform = transform;
    invalidate();
}

void DisplayObject::setMask(DisplayObject* mask)
{
    if (mask == this)
        throw std::invalid_argument("an object cannot mask itself");
    // The old mask is released before the new one is counted, so setting the same mask again
    // leaves its count unchanged. A count instead of a flag lets several objects share one mask.
    if (auto* old = _mask.get())
        --old->_maskUsers;
    _mask = WeakHandle<DisplayObject>(mask);
    if (mask)
        ++mask->_maskUsers;
    invalidate();
}

void DisplayObject::setCacheAsBitmap(bool cache)
{
    if (_cacheAsBitmap == cache)
        return;
    _cacheAsBitmap = cache;
    invalidate();
}

DisplayObject* DisplayObject::geometryParent() const
{
    if (_parent)
        return _parent;
    return _host;
}

DisplayObject const* DisplayObject::root() const
{
    DisplayObject const* object = this;
    while (auto* up = object->geometryParent())
        object = up;
    return object;
}

Stage* DisplayObject::stage() const
{
    // A tree that is not on a stage has some other object at its root, so the cast gives null.
    return const_cast<Stage*>(dynamic_cast<Stage const*>(root()));
}

std::string DisplayObject::path() const
{
    std::string result;
    // The loop stops before the root's name is added, so the path of a root, or of a detached
    // object, is empty.
    for (DisplayObject const* object = this; object && object->geometryParent(); object = object->geometryParent()) {
        std::string const part = object->_name.empty() ? "(unnamed)" : object->_name;
        result = result.empty() ? part : part + "." + result;
    }
    return result;
}

Matrix DisplayObject::localMatrix() const
{
    return Matrix::compose(_x, _y, _scaleX, _scaleY, _rotation);
}

Matrix DisplayObject::concatenatedMatrix() const
{
    Matrix m = localMatrix();
    // Ancestors multiply from the left so that the object's own transform applies first. The
    // root's own matrix is included.
    for (DisplayObject const* up = geometryParent(); up; up = up->geometryParent())
        m = up->localMatrix() * m;
    return m;
}

Matrix DisplayObject::matrixTo(DisplayObject const* target) const
{
    Matrix const toRoot = concatenatedMatrix();
    if (!target)
        return toRoot;
    // Goes up to the root and back down into the target, so both must share a root for the result
    // to mean anything.
    return target->concatenatedMatrix().inverted() * toRoot;
}

Point DisplayObject::localToGlobal(Point p) const
{
    return concatenatedMatrix().apply(p);
}
Point DisplayObject::globalToLocal(Point p) const
{
    return concatenatedMatrix().inverted().apply(p);
}

Rect DisplayObject::boundsIn(DisplayObject const* target) const
{
    Rect const own = bounds();
    if (target == this)
        return own;
    return matrixTo(target).apply(own);
}

Rect DisplayObject::boundsInParent() const
{
    return localMatrix().apply(bounds());
}

Rect DisplayObject::drawBounds() const
{
    return filterExtents(bounds(), _filters);
}

bool DisplayObject::hitTestPoint(Point stagePoint) const
{
    Matrix const toStage = concatenatedMatrix();
    // A collapsed object covers no area (its inverse would map every point onto its origin).
    return toStage.isInvertible() && hitsLocal(toStage.inverted().apply(stagePoint));
}

HandlerId DisplayObject::onFrame(Stage& frames, EventHandler h)
{
    // The handler is stored on this object, not on the stage, so the stage must also be told to
    // include the object in its frame events.
    frames.addFrameListener(*this);
    return addHandler(EventType::Frame, std::move(h));
}

double DisplayObject::tweenValue(TweenProperty property) const
{
    switch (property) {
    case TweenProperty::X:
        return _x;
    case TweenProperty::Y:
        return _y;
    case TweenProperty::Alpha:
        return _alpha;
    case TweenProperty::ScaleX:
        return _scaleX;
    case TweenProperty::ScaleY:
        return _scaleY;
    // Width and height go through the virtual getters, so a subclass that redefines them is
    // tweened by its own meaning.
    case TweenProperty::Width:
        return width();
    case TweenProperty::Height:
        return height();
    case TweenProperty::Rotation:
        return _rotation;
    }
    return 0;
}

// Goes through the setters so that their checks, clamping and invalidation apply. A tween from 170
// to 190 degrees therefore reads back as -170 at its end.
void DisplayObject::setTweenValue(TweenProperty property, double value)
{
    switch (property) {
    case TweenProperty::X:
        return setX(value);
    case TweenProperty::Y:
        return setY(value);
    case TweenProperty::Alpha:
        return setAlpha(value);
    case TweenProperty::ScaleX:
        return setScaleX(value);
    case TweenProperty::ScaleY:
        return setScaleY(value);
    case TweenProperty::Width:
        return setWidth(value);
    case TweenProperty::Height:
        return setHeight(value);
    case TweenProperty::Rotation:
        return setRotation(value);
    }
}

void DisplayObject::invalidate()
{
    ++_revision;
    invalidateParent();
}

void DisplayObject::invalidateParent()
{
    // Follows host links as well, so a picture held by a button also marks the button and
    // everything above it.
    for (DisplayObject* up = geometryParent(); up; up = up->geometryParent())
        ++up->_revision;
}

void DisplayObject::dropRenderCache() const
{
    _renderCache.reset();
}

RenderCache& DisplayObject::ensureRenderCache() const
{
    // Created on first use; the reference holds until dropRenderCache or the object's destruction.
    if (!_renderCache)
        _renderCache = std::make_unique<RenderCache>();
    return *_renderCache;
}

} // namespace vexlo
