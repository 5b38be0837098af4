/*
 * Binds three pictures and makes one of them visible for a rule mode; show() goes through the
 * bound fields, so bind() must run first.
 */
#include "app/ModePictures.h"

namespace vexlo {

void ModePictures::bind(SceneBinder const& pictures)
{
    pictures.bind(normal, "bitmap");
    pictures.bind(item, "bitmap2");
    pictures.bind(four, "bitmap3");
}

void ModePictures::show(RuleMode ruleMode) const
{
    bool const itemMode = ruleMode == RuleMode::Item;
    bool const fourMode = ruleMode == RuleMode::Four;
    normal->setVisible(!itemMode && !fourMode);
    item->setVisible(itemMode);
    four->setVisible(fourMode);
}

} // namespace vexlo
