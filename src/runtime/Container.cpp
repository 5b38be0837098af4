/*
 * Keeps child display objects in a vector whose order is the stacking order, and offers lookup,
 * reordering and geometry over it. Outside the destructor, additions go through addChildAt, which
 * has attach check the child before the list changes, and removals go through removeChildAt, so
 * the vector and the parent pointers stay in step. Those changes also bump the revision of the
 * container and its ancestors. A removed child goes back to the caller or, in destroyChild and
 * removeAllChildren, to the stage for disposal. Bounds and hit tests ask the children and map
 * between spaces with their local matrices.
 */
#include "runtime/Container.h"

#include "runtime/Stage.h"

#include <algorithm>

namespace vexlo {

Container::Container()
    : DisplayObject(ObjectKind::Container)
{
}

Container::~Container()
{
    // Children go first, top to bottom, while their parent pointer is still valid.
    while (!_children.empty()) {
        auto child = std::move(_children.back());
        _children.pop_back();
        child->setParentInternal(nullptr);
    }
}

DisplayObject& Container::childAt(int index) const
{
    if (index < 0 || index >= numChildren())
        throw std::out_of_range("child index " + std::to_string(index) + " out of range");
    return *_children[static_cast<std::size_t>(index)];
}

void Container::checkNameFree(std::string_view name, DisplayObject const* self) const
{
    if (name.empty())
        return;
    for (auto const& c : _children) {
        // `self` lets a rename skip the object being renamed; attach passes null because the
        // newcomer is not in the list yet.
        if (c.get() != self && c->name() == name) {
            std::string const where = path();
            throw std::invalid_argument("duplicate child name \"" + std::string(name) + "\" in "
                + (where.empty() ? std::string("(root)") : where));
        }
    }
}

// Only inspects the pointer, so ownership stays with addChildAt until all the checks have passed.
void Container::attach(std::unique_ptr<DisplayObject>& child)
{
    if (!child)
        throw std::invalid_argument("cannot add a null child");
    if (child->parent())
        throw std::invalid_argument("child is already on a parent");
    // contains climbs from this container towards the root, so a match means the child is this
    // container or one of its ancestors. Adding it would close a loop that no climb to the root
    // could leave.
    if (auto const* asContainer = dynamic_cast<Container const*>(child.get());
        asContainer && asContainer->contains(*this))
        throw std::invalid_argument("cannot add a container into its own subtree");
    checkNameFree(child->name(), nullptr);
}

DisplayObject& Container::addChild(std::unique_ptr<DisplayObject> child)
{
    return addChildAt(std::move(child), -1);
}

DisplayObject& Container::addChildAt(std::unique_ptr<DisplayObject> child, int index)
{
    attach(child);
    if (index < 0 || index > numChildren())
        index = numChildren();
    // Taken before the move, since `child` is null once the vector owns the object.
    DisplayObject& ref = *child;
    child->setParentInternal(this);
    _children.insert(_children.begin() + index, std::move(child));
    invalidate();
    return ref;
}

std::unique_ptr<DisplayObject> Container::removeChild(DisplayObject& child)
{
    int const index = childIndex(child);
    if (index < 0)
        throw std::invalid_argument("not a child of " + (path().empty() ? std::string("(root)") : path()));
    return removeChildAt(index);
}

std::unique_ptr<DisplayObject> Container::removeChildAt(int index)
{
    if (index < 0 || index >= numChildren())
        throw std::out_of_range("child index " + std::to_string(index) + " out of range");
    invalidate();
    auto const it = _children.begin() + index;
    // The object must leave its slot first, or the erase would destroy it.
    std::unique_ptr<DisplayObject> child = std::move(*it);
    _children.erase(it);
    child->setParentInternal(nullptr);
    return child;
}

void Container::destroyChild(DisplayObject& child)
{
    Stage* const stage = this->stage();
    auto removed = removeChild(child);
    // Without a stage nothing defers the destruction: `removed` destroys the child when this scope
    // ends.
    if (stage)
        stage->dispose(std::move(removed));
}

void Container::removeAllChildren()
{
    Stage* const stage = this->stage();
    while (!_children.empty()) {
        // Taking the last child each time spares the erase from shifting the others.
        auto removed = removeChildAt(numChildren() - 1);
        if (stage)
            stage->dispose(std::move(removed));
    }
}

std::unique_ptr<DisplayObject> Container::replaceChild(DisplayObject& old, std::unique_ptr<DisplayObject> replacement)
{
    int const index = childIndex(old);
    if (index < 0)
        throw std::invalid_argument("not a child of " + (path().empty() ? std::string("(root)") : path()));
    if (!replacement || replacement->parent())
        throw std::invalid_argument("replacement must be a detached object");
    // The old child must be out of the list first, or its name would clash with the replacement's
    // in attach. The index still fits: replacing index 2 of three leaves two children, and
    // addChildAt accepts 2 as the end.
    auto removed = removeChildAt(index);
    replacement->setName(removed->name());
    addChildAt(std::move(replacement), index);
    return removed;
}

int Container::childIndex(DisplayObject const& child) const
{
    for (std::size_t i = 0; i < _children.size(); ++i)
        if (_children[i].get() == &child)
            return static_cast<int>(i);
    return -1;
}

// Climbs from the object instead of searching the subtree, so the cost is the object's depth. It
// follows parent() only, so a host link does not count.
bool Container::contains(DisplayObject const& object) const
{
    for (DisplayObject const* o = &object; o; o = o->parent())
        if (o == this)
            return true;
    return false;
}

void Container::setChildIndex(DisplayObject& child, int index)
{
    int const from = childIndex(child);
    if (from < 0)
        throw std::invalid_argument("not a child");
    // The number of children stays the same here, so the top is numChildren() - 1, not
    // numChildren() as in addChildAt.
    if (index < 0 || index >= numChildren())
        index = numChildren() - 1;
    if (from == index)
        return;
    auto moving = std::move(_children[static_cast<std::size_t>(from)]);
    _children.erase(_children.begin() + from);
    // `index` is the final place, counted after the erase: moving A to 2 in A B C D leaves B C D,
    // then gives B C A D.
    _children.insert(_children.begin() + index, std::move(moving));
    invalidate();
}

void Container::swapChildren(DisplayObject& a, DisplayObject& b)
{
    int const ia = childIndex(a);
    int const ib = childIndex(b);
    if (ia < 0 || ib < 0)
        throw std::invalid_argument("not a child");
    std::swap(_children[static_cast<std::size_t>(ia)], _children[static_cast<std::size_t>(ib)]);
    invalidate();
}

DisplayObject* Container::child(std::string_view name) const
{
    // Unnamed children may repeat, so an empty name identifies none of them.
    if (name.empty())
        return nullptr;
    for (auto const& c : _children)
        if (c->name() == name)
            return c.get();
    return nullptr;
}

DisplayObject& Container::requireChild(std::string_view name) const
{
    if (auto* c = child(name))
        return *c;
    throw LookupError(describePath(name) + ": no such object");
}

DisplayObject* Container::find(std::string_view dottedPath) const
{
    Container const* current = this;
    DisplayObject* found = nullptr;
    while (true) {
        std::size_t const dot = dottedPath.find('.');
        // With no dot left, substr takes the whole rest as the last part. An empty part, as in
        // "a..b", matches no child and ends the search with null.
        found = current->child(dottedPath.substr(0, dot));
        if (!found || dot == std::string_view::npos)
            return found;
        current = dynamic_cast<Container const*>(found);
        if (!current)
            return nullptr;
        dottedPath.remove_prefix(dot + 1);
    }
}

DisplayObject& Container::require(std::string_view dottedPath) const
{
    if (auto* found = find(dottedPath))
        return *found;
    // Name the first part that is missing, so a typo deep in a path is easy to spot.
    Container const* current = this;
    std::string_view rest = dottedPath;
    std::string walked;
    // Runs only after find has failed, so some part is missing or is not a container, and one of
    // the throws ends the loop. On the last part the lookup itself must fail, so remove_prefix is
    // not reached with `dot` at npos.
    while (true) {
        std::size_t const dot = rest.find('.');
        std::string_view const part = rest.substr(0, dot);
        walked += walked.empty() ? std::string(part) : "." + std::string(part);
        DisplayObject* next = current->child(part);
        if (!next)
            throw LookupError(describePath(dottedPath) + ": no object \"" + std::string(part) + "\" at " + walked);
        current = dynamic_cast<Container const*>(next);
        if (!current)
            throw LookupError(describePath(dottedPath) + ": " + walked + " is not a container");
        rest.remove_prefix(dot + 1);
    }
}

std::string Container::describePath(std::string_view dottedPath) const
{
    std::string const base = path();
    return base.empty() ? std::string(dottedPath) : base + "." + std::string(dottedPath);
}

Rect Container::bounds() const
{
    Rect result;
    for (auto const& c : _children) {
        // Masks are left out, but invisible children still count towards the bounds.
        if (c->isMask())
            continue;
        Rect const r = c->boundsInParent();
        if (!r.isEmpty())
            result = result.united(r);
    }
    return result;
}

Rect Container::drawBounds() const
{
    Rect result;
    for (auto const& c : _children) {
        if (c->isMask())
            continue;
        Rect const r = c->localMatrix().apply(c->drawBounds());
        if (!r.isEmpty())
            result = result.united(r);
    }
    // Each child's drawBounds already holds the child's own filters; this container's filters grow
    // the finished union once, in its own space.
    return filterExtents(result, filters());
}

bool Container::hitsLocal(Point local) const
{
    for (auto const& c : _children) {
        if (!c->visible() || c->isMask())
            continue;
        Matrix const m = c->localMatrix();
        // The inverse matrix takes the point into the child's space, so a child scaled to zero has
        // to be skipped. One hit settles the answer, whatever the order of the children.
        if (m.isInvertible() && c->hitsLocal(m.inverted().apply(local)))
            return true;
    }
    return false;
}

} // namespace vexlo
