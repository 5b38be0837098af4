#pragma once
// Small shapes that the display tests build their scenes from.

#include "runtime/Container.h"
#include "runtime/Shape.h"

#include <string>

namespace vexlo::test {

// A filled rectangle named `name`, placed at r's origin with r's size.
inline Shape& addBox(Container& parent, std::string name, Rect r)
{
    auto& s = parent.emplace<Shape>();
    s.setName(std::move(name));
    s.setFill(0x336699);
    s.drawRect(0, 0, r.width, r.height);
    s.setPosition(r.x, r.y);
    return s;
}

} // namespace vexlo::test
