// One player's records that only the operator writes: compensation grants, which the game
// offers the player to claim at the next sign-in, and the "delete" mark that takes an id out
// of the player's linked ids (and, since the rules let no player overwrite the mark, keeps it
// out).

#include "admin/Commands.h"

namespace vexlo::admin {

namespace {

using nlohmann::json;

// The game adds a grant on top of the player's coins without a cap; one grant stays within
// what a player may hold at all.
constexpr std::int64_t COIN_LIMIT = 9999999;

} // namespace

int runCompensationGrant(CommandContext& context)
{
    std::string const& uid = databaseKey(context.operand(0), "the uid");
    std::int64_t const amount = wholeNumber(context.operand(1), "the amount", 1, COIN_LIMIT);
    OperatorDatabase& database = context.database();
    if (database.read("users/" + uid + "/installDate").is_null())
        context.err << "vexlo-admin: note: no player record users/" << uid
                    << " yet; the grant waits until a player signs in with that id\n";
    // The key is the moment of the grant; the game reports it back when the coins are claimed.
    std::string const key = freeMomentKey(database.read("compensation/" + uid), context.nowMs());
    std::string const path = "compensation/" + uid + "/" + key;
    database.set(path, json {{"item", "coin"}, {"amount", amount}, {"status", "unclaimed"}});
    context.out << "granted " << amount << " coins at " << path << "\n";
    return 0;
}

int runCompensationList(CommandContext& context)
{
    std::string const& uid = databaseKey(context.operand(0), "the uid");
    json const grants = context.database().read("compensation/" + uid);
    if (!grants.is_object() || grants.empty()) {
        context.out << "no compensation for " << uid << "\n";
        return 0;
    }
    for (auto const& [key, grant] : grants.items()) {
        context.out << key;
        if (grant.is_object())
            for (char const* field : {"item", "amount", "status"})
                context.out << "  " << field << " " << (grant.contains(field) ? grant[field].dump() : "(none)");
        else
            context.out << "  " << grant.dump();
        context.out << "\n";
    }
    return 0;
}

int runLinksShow(CommandContext& context)
{
    std::string const& uid = databaseKey(context.operand(0), "the uid");
    json const links = context.database().read("linkedUIDs/" + uid);
    if (!links.is_object() || links.empty()) {
        context.out << "no linked ids for " << uid << "\n";
        return 0;
    }
    for (auto const& [other, value] : links.items())
        context.out << other << "  " << value.dump() << "\n";
    return 0;
}

int runLinksDelete(CommandContext& context)
{
    std::string const& uid = databaseKey(context.operand(0), "the uid");
    std::string const& other = databaseKey(context.operand(1), "the linked uid");
    // The game would drop the player's own current id from his list and miss his crowns.
    if (other == uid)
        throw UsageError("a player's own id cannot be unlinked from himself");
    OperatorDatabase& database = context.database();
    std::string const path = "linkedUIDs/" + uid + "/" + other;
    if (database.read(path).is_null())
        context.err << "vexlo-admin: note: " << other << " was not linked to " << uid
                    << "; marked anyway, so it cannot be linked later\n";
    database.set(path, "delete");
    context.out << path << " = \"delete\"\n";
    return 0;
}

} // namespace vexlo::admin
