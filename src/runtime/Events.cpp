/*
 * Maps keys to and from their names, places an event in its current target's coordinates, and
 * keeps and runs one object's handlers. Ids rise as handlers are appended, so the entries stay
 * sorted by id, and dispatch uses that order as its cursor instead of an index or iterator that a
 * handler could invalidate.
 */
#include "runtime/Events.h"

#include "runtime/DisplayObject.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vexlo {

namespace {

constexpr std::array<std::pair<KeyCode, char const*>, 13> KEY_NAMES {{
    {KeyCode::Backspace, "Backspace"},
    {KeyCode::Delete, "Delete"},
    {KeyCode::Left, "Left"},
    {KeyCode::Right, "Right"},
    {KeyCode::Up, "Up"},
    {KeyCode::Down, "Down"},
    {KeyCode::Home, "Home"},
    {KeyCode::End, "End"},
    {KeyCode::PageUp, "PageUp"},
    {KeyCode::PageDown, "PageDown"},
    {KeyCode::Enter, "Enter"},
    {KeyCode::Escape, "Escape"},
    {KeyCode::Tab, "Tab"},
}};

} // namespace

char const* keyName(KeyCode key)
{
    for (auto const& [code, name] : KEY_NAMES) {
        if (code == key)
            return name;
    }
    // This fallback is not in the table, so keyFromName does not turn it back into a key.
    return "?";
}

std::optional<KeyCode> keyFromName(std::string_view name)
{
    for (auto const& [code, known] : KEY_NAMES) {
        if (name == known)
            return code;
    }
    return std::nullopt;
}

Point Event::localPosition() const
{
    // Without a current target the point stays in stage coordinates.
    return currentTarget ? currentTarget->globalToLocal(stagePosition) : stagePosition;
}

HandlerId HandlerList::add(EventType type, EventHandler handler)
{
    HandlerId const id = _nextId++;
    _entries.push_back({id, type, std::make_shared<EventHandler>(std::move(handler))});
    return id;
}

bool HandlerList::remove(HandlerId id)
{
    auto const it = std::find_if(_entries.begin(), _entries.end(), [&](Entry const& e) { return e.id == id; });
    if (it == _entries.end())
        return false;
    _entries.erase(it);
    return true;
}

void HandlerList::removeAll(EventType type)
{
    std::erase_if(_entries, [&](Entry const& e) { return e.type == type; });
}

void HandlerList::clear()
{
    _entries.clear();
}

bool HandlerList::has(EventType type) const
{
    return std::any_of(_entries.begin(), _entries.end(), [&](Entry const& e) { return e.type == type; });
}

bool HandlerList::empty() const
{
    return _entries.empty();
}

void HandlerList::dispatch(Event& event, std::weak_ptr<char> const& alive)
{
    // Handlers are found by id after each call: one may remove others, add new ones or
    // destroy the owner (and this list with it).
    HandlerId const lastExisting = _nextId;
    // Ids start at 1, so 0 comes before every entry. With ids 1, 2, 3 and lastExisting 4, if
    // handler 1 removes 2 and adds 4, the next search finds 3 and the one after it stops, because
    // 4 is not below 4.
    HandlerId after = 0;
    while (true) {
        // This must come before any use of _entries, since the handler just called may have
        // destroyed the list.
        if (alive.expired())
            return;
        auto const it = std::find_if(_entries.begin(), _entries.end(),
            [&](Entry const& e) { return e.id > after && e.id < lastExisting && e.type == event.type; });
        if (it == _entries.end())
            return;
        after = it->id;
        std::shared_ptr<EventHandler> const keep = it->handler; // survives its own removal
        (*keep)(event);
    }
}

} // namespace vexlo
