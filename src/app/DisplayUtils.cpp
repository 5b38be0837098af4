/*
 * Implements the helpers for visibility, touch, library assets, text formats and dates, along with
 * the map that ties a geometry record to a display object without keeping that object alive. The
 * map stores a weak token beside each address and drops entries whose token has expired. Objects
 * come from the symbol library and pass to a parent or to the caller. Removal stops an object's
 * tweens before the parent destroys it. The list helpers for showing, hiding and text formatting
 * skip null entries.
 */
#include "app/DisplayUtils.h"

#include "runtime/Stage.h"
#include "runtime/SymbolLibrary.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace vexlo {

nlohmann::json BitmapGeometry::toJson() const
{
    return {{"gapX", gapX}, {"gapY", gapY}, {"newX", newX}, {"newY", newY}, {"newW", newW}, {"newH", newH},
        {"oldX", oldX}, {"oldY", oldY}, {"oldW", oldW}, {"oldH", oldH}};
}

void WeakObjectMap::set(DisplayObject const& key, BitmapGeometry value)
{
    purge();
    // The address alone cannot identify the key, since it may be reused later, so the token is
    // stored with it. An existing record for the key is replaced.
    _entries[&key] = Entry {key.aliveToken(), value};
}

// Const, yet it may erase a stale entry, which is why the map is mutable. The returned pointer
// lasts only until its entry is erased.
BitmapGeometry const* WeakObjectMap::find(DisplayObject const& key) const
{
    auto const it = _entries.find(&key);
    if (it == _entries.end())
        return nullptr;
    // Same address, other object: the key died and its address was reused.
    if (it->second.alive.expired() || it->second.alive.owner_before(key.aliveToken())
        || key.aliveToken().owner_before(it->second.alive)) {
        _entries.erase(it);
        return nullptr;
    }
    return &it->second.value;
}

bool WeakObjectMap::erase(DisplayObject const& key)
{
    // Going through find first means that a stale record left at this address counts as absent,
    // and the result is false.
    return find(key) && _entries.erase(&key) > 0;
}

std::size_t WeakObjectMap::size() const
{
    purge();
    return _entries.size();
}

void WeakObjectMap::purge() const
{
    std::erase_if(_entries, [](auto const& entry) { return entry.second.alive.expired(); });
}

DisplayUtils::DisplayUtils(
    Container& root, TweenEngine& tweens, Clock& clock, SymbolLibrary const* library, double appScale)
    : _root(root)
    , _tweens(tweens)
    , _clock(clock)
    , _library(library)
    , _appScale(appScale > 0 ? appScale : 2)
{
}

// ---- visibility and touch ----

void DisplayUtils::show(std::vector<DisplayObject*> const& list)
{
    for (auto* object : list) {
        if (object)
            object->setVisible(true);
    }
}

void DisplayUtils::hide(std::vector<DisplayObject*> const& list)
{
    for (auto* object : list) {
        if (object)
            object->setVisible(false);
    }
}

// Sets every direct child one way or the other, so kept children that were hidden become visible
// again.
void DisplayUtils::hideWithout(Container& container, std::vector<DisplayObject*> const& kept)
{
    for (auto const& child : container.children()) {
        bool const keep = std::find(kept.begin(), kept.end(), child.get()) != kept.end();
        child->setVisible(keep);
    }
}

// Goes down through the whole subtree, so re-enabling a container later does not bring its
// descendants' touch back by itself.
void DisplayUtils::disableTouchAll(DisplayObject& object)
{
    object.setMouseEnabled(false);
    if (auto* container = displayCast<Container>(&object)) {
        container->setMouseChildren(false);
        for (auto const& child : container->children())
            disableTouchAll(*child);
    }
}

HandlerId DisplayUtils::addMouseListener(DisplayObject& object, EventType event, EventHandler handler)
{
    if (auto* button = displayCast<Button>(&object)) {
        // The picture test makes the conversion happen once: a button whose up state is already a
        // bitmap is left alone.
        if (!displayCast<Bitmap>(button->upState()))
            convertButtonToBitmap(*button);
    }
    object.setMouseEnabled(true);
    HandlerId const id = object.addHandler(event, std::move(handler));
    // A single ancestor with its children's touch switched off would keep events from the object,
    // so the whole chain up to the top is opened. removeMouseListener does not close it again.
    for (Container* ancestor = object.parent(); ancestor; ancestor = ancestor->parent())
        ancestor->setMouseChildren(true);
    return id;
}

// The id alone picks the handler, so the event type is not used.
void DisplayUtils::removeMouseListener(DisplayObject& object, EventType, HandlerId handler)
{
    object.setMouseEnabled(false);
    object.removeHandler(handler);
}

// ---- assets and objects ----

DisplayObject& DisplayUtils::addAsset(
    std::string const& className, std::string const& name, Container& parent, double x, double y)
{
    return parent.addChild(addAsset(className, name, x, y));
}

std::unique_ptr<DisplayObject> DisplayUtils::addAsset(
    std::string const& className, std::string const& name, double x, double y)
{
    // The library may be null by contract, but then nothing can be created by name.
    if (!_library)
        throw std::logic_error("no symbol library to create \"" + className + "\" from");
    auto object = _library->create(className);
    object->setPosition(x, y);
    if (!name.empty())
        object->setName(name);
    return object;
}

// The order matters: tweens are stopped and pixels released while the object still exists, because
// destroyChild ends its use here. An object without a parent gets only the first two steps.
void DisplayUtils::remove(DisplayObject* object, bool releasePixels)
{
    if (!object)
        return;
    _tweens.killTweensOf(object);
    if (releasePixels) {
        if (auto* bitmap = displayCast<Bitmap>(object); bitmap && bitmap->bitmapData())
            bitmap->bitmapData()->dispose();
    }
    if (Container* parent = object->parent())
        parent->destroyChild(*object);
}

std::size_t DisplayUtils::getObjectLength(nlohmann::json const& record)
{
    return record.is_object() ? record.size() : 0;
}

// With a stage, ownership moves there. Without one, the object is freed when this parameter goes
// out of scope.
void DisplayUtils::destroy(std::unique_ptr<DisplayObject> object)
{
    if (Stage* stage = _root.stage())
        stage->dispose(std::move(object));
}

// ---- text ----

namespace {

// An empty or unknown word gives no value, and the caller then leaves each field's alignment as it
// is.
std::optional<TextAlign> alignFor(std::string const& alignment)
{
    if (alignment == "left")
        return TextAlign::Left;
    if (alignment == "center")
        return TextAlign::Center;
    if (alignment == "right")
        return TextAlign::Right;
    return std::nullopt;
}

} // namespace

void DisplayUtils::setExistingTextColor(
    std::vector<TextField*> const& fields, std::uint32_t color, std::string const& alignment)
{
    auto const align = alignFor(alignment);
    for (auto* field : fields) {
        if (!field)
            continue;
        // The current format is read, changed and set again, so font, size and other attributes
        // survive.
        TextFormat format = field->textFormat();
        format.color = color;
        if (align)
            format.align = *align;
        field->setTextFormat(format);
    }
}

void DisplayUtils::setExistingTextSpacing(std::vector<TextField*> const& fields, double letterSpacing)
{
    for (auto* field : fields) {
        if (!field)
            continue;
        TextFormat format = field->textFormat();
        format.letterSpacing = letterSpacing;
        field->setTextFormat(format);
    }
}

// ---- dates ----

std::string DisplayUtils::getDateString(std::optional<double> dateMs) const
{
    double const ms = dateMs.value_or(_clock.nowMs());
    // Floor, so that a moment before the epoch still belongs to its own day.
    auto const seconds = static_cast<std::time_t>(std::floor(ms / 1000));
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[48];
    // tm_year counts from 1900 and tm_mon from 0, so 7 March 2025 arrives as 125, 2, 7 and becomes
    // "20250307".
    std::snprintf(text, sizeof text, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return text;
}

// Measures elapsed time in units of 24 hours, not calendar days: a time 36 hours ago gives 1.5.
double DisplayUtils::getDaysFrom(double dateMs) const
{
    return (_clock.nowMs() - dateMs) / 86400000.0;
}

} // namespace vexlo
