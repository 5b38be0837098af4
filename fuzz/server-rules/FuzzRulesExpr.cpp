// Feeds rules files and single rule expressions to the rules engine. The first byte picks the
// mode: even bytes load the rest as a rules file and, when it loads, judge a few requests with it;
// odd bytes parse the rest as one expression and evaluate it against a small room.
// Nothing may crash, hang or leak; refusals and load errors are the expected outcomes.

#include "rules/Expression.h"
#include "rules/RulesEngine.h"
#include "rules/RulesError.h"
#include "store/TreeStore.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace vexlo::server;

TreeStore& store()
{
    static TreeStore* tree = [] {
        auto* created = new TreeStore();
        created->set(Path(), nlohmann::json::parse(R"({
            "games": {"alice_bob": {"players": {"alice": {"state": "ready", "answer": "012", "rating": 1500},
                                                "bob": {"state": "ready"}}}},
            "users": {"alice": {"installDate": "today"}},
            "configs": {"currentSeason": 15}})"));
        return created;
    }();
    return *tree;
}

void judgeRequests(const RulesEngine& engine)
{
    TreeStore& tree = store();
    const RulesAuth alice = RulesAuth::user("alice", {{"firebase", {{"sign_in_provider", "anonymous"}}}});
    const RulesAuth nobody = RulesAuth::anonymous();
    auto before = tree.view();
    for (const char* path : {"/", "/games/alice_bob", "/games/alice_bob/players/alice/state", "/users/alice/x/y"}) {
        Path location = Path::parse(path);
        engine.canRead(location, alice, *before, 1000);
        engine.canRead(location, nobody, *before, 1000);
        engine.checkQuery(location, QuerySpec::OrderBy::Child, Path::parse("wins"));
        engine.checkQuery(location, QuerySpec::OrderBy::Value);
    }
    PreparedWrite set = tree.prepareSet(Path::parse("/games/alice_bob/players/alice"),
        nlohmann::json {{"state", "receiveTurn1"}, {"turn1", "345"}, {"items", {{"0", "shot"}, {"1", "change"}}}});
    auto after = tree.afterView(set);
    engine.canWrite(set, alice, *before, *after, 1000);
    engine.canWrite(set, nobody, *before, *after, 1000);
    after.reset();
    PreparedWrite remove = tree.prepareSet(Path::parse("/games/alice_bob"), nullptr);
    after = tree.afterView(remove);
    engine.canWrite(remove, alice, *before, *after, 1000);
}

void evaluateExpression(std::string_view text)
{
    Expression::Options options;
    options.variables = {"$roomId", "$uid"};
    Expression expression = Expression::parse(text, options);
    TreeStore& tree = store();
    auto root = tree.view();
    auto data = root->child("games/alice_bob");
    nlohmann::json auth = {{"uid", "alice"}, {"token", {{"firebase", {{"sign_in_provider", "anonymous"}}}}}};
    RuleCaptures captures = {{"$roomId", "alice_bob"}, {"$uid", "alice"}};
    RuleScope scope;
    scope.auth = &auth;
    scope.nowMs = 1000;
    scope.root = root.get();
    scope.data = data.get();
    scope.newData = data.get();
    scope.captures = &captures;
    expression.evaluate(scope).describe();
    scope.auth = nullptr;
    expression.evaluate(scope);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0) {
        return 0;
    }
    std::string_view text(reinterpret_cast<const char*>(bytes + 1), size - 1);
    try {
        if (bytes[0] % 2 == 0) {
            judgeRequests(RulesEngine::fromText(text, "fuzz"));
        } else {
            evaluateExpression(text);
        }
    } catch (const RulesError&) {
        // A refused file or expression is a correct answer.
    }
    return 0;
}
