#pragma once
// Small display helpers that the match screen's parts share.
//
// Tap handlers are kept by id so that attaching or detaching twice is harmless: the keypad and
// the dialogs are switched on and off many times in a match.

#include "app/DisplayUtils.h"
#include "runtime/Container.h"
#include "runtime/Events.h"

#include <functional>
#include <utility>

namespace vexlo {

inline void listenTap(DisplayUtils& utils, DisplayObject& object, HandlerId& id, std::function<void(Event&)> handler)
{
    if (id != 0)
        return;
    id = utils.addMouseListener(object, EventType::Tap, std::move(handler));
}

inline void unlistenTap(DisplayUtils& utils, DisplayObject& object, HandlerId& id)
{
    if (id == 0)
        return;
    utils.removeMouseListener(object, EventType::Tap, id);
    id = 0;
}

inline void bringToFront(DisplayObject& object)
{
    if (Container* parent = object.parent())
        parent->setChildIndex(object, parent->numChildren() - 1);
}

} // namespace vexlo
