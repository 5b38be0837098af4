#pragma once

#include "rules/RuleTree.h"
#include "store/QueryIndexPlan.h"

namespace vexlo::server {

// The locations a rules file declares ".indexOn" for, with their orders (".value" or a child
// path), for the store to keep indexed. Wildcard levels match as the rules match them: a
// literal sibling keeps its key away from the wildcard. Entries that no query could name (an
// unparsable child path) are left out.
QueryIndexPlan rulesIndexPlan(const RuleNode& root);

} // namespace vexlo::server
