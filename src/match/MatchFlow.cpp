#include "match/MatchFlow.h"

#include "app/App.h"

namespace vexlo {

MatchFlow::MatchFlow(App& app)
    : GameArea(app)
    , cpu(state, app.random)
{
}

} // namespace vexlo
