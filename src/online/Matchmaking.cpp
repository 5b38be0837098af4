#include "online/Matchmaking.h"

#include "app/App.h"

namespace vexlo {

Matchmaking::Matchmaking(App& app)
    : GameArea(app)
{
}

Matchmaking::~Matchmaking() = default;

std::string Matchmaking::pathPrefix(RuleMode ruleMode)
{
    switch (ruleMode) {
    case RuleMode::Normal:
        return "";
    case RuleMode::Item:
        return "itemMode/";
    case RuleMode::Four:
        return "fourMode/";
    }
    return "";
}

} // namespace vexlo
