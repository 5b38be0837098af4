#pragma once
// The three pictures of a ModePictures instance ("bitmap" Normal, "bitmap2" Item, "bitmap3"
// 4-Digit), bound once from the instance; show() shows the one of a rule mode (an unknown mode
// is Normal). The background behind the screens, the cover and the help's band use it.

#include "rules/RuleMode.h"
#include "runtime/DisplayObject.h"
#include "runtime/SceneBinder.h"

namespace vexlo {

struct ModePictures {
    Bound<DisplayObject> normal;
    Bound<DisplayObject> item;
    Bound<DisplayObject> four;

    // `pictures` is rooted at the ModePictures instance.
    void bind(SceneBinder const& pictures);
    void show(RuleMode ruleMode) const;
};

} // namespace vexlo
