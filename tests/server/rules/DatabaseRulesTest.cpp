// The rules file the project deploys, judged request by request: who does what where, and
// whether the database lets it happen. Every node of the game's data model appears here.

#include "rules/RulesEngine.h"
#include "store/TreeStore.h"

#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

namespace vexlo::server {
namespace {

// Alice and Bob are the two players named in ROOM. Carol is signed in but outside it, which
// separates being signed in from being a member. Nobody has no sign-in at all.
enum class Who { Alice, Bob, Carol, Nobody, Operator };
enum class Op { Read, Set, Update, Push, Query };

// The text is also the uid that authOf signs in with, so it has to match the names in the seeded
// paths and in ROOM.
const char* name(Who who)
{
    switch (who) {
    case Who::Alice:
        return "alice";
    case Who::Bob:
        return "bob";
    case Who::Carol:
        return "carol";
    case Who::Nobody:
        return "nobody";
    default:
        return "operator";
    }
}

const char* name(Op op)
{
    switch (op) {
    case Op::Read:
        return "read";
    case Op::Set:
        return "set";
    case Op::Update:
        return "update";
    case Op::Push:
        return "push";
    default:
        return "query";
    }
}

RulesAuth authOf(Who who)
{
    switch (who) {
    case Who::Nobody:
        return RulesAuth::anonymous();
    case Who::Operator:
        return RulesAuth::operatorCredential();
    default:
        return RulesAuth::user(name(who), {{"firebase", {{"sign_in_provider", "anonymous"}}}});
    }
}

// One row of the table: a request and the verdict expected for it. A null value in a Set is a
// deletion, and a Read ignores the value.
struct Case {
    Who who;
    Op op;
    std::string path;
    nlohmann::json value; // the body of a write; the ordering child of a query
    bool allowed;
};

const std::string DATE = "Wed Apr 12 15:30:17 GMT-0700 2006";
const std::string WATCHWORD = "%E3%81%82%E3%81%84";
const std::string PUSH_ID = "-NXq3Zf0aV_psbk3ZXEX";
const std::string ROOM = "alice_bob";
const std::string TODAY = "20260301";
// Passed to the engine as the current time in place of the clock, so that verdicts do not depend
// on when the tests run.
const int64_t NOW = 1772400000000;

// The rule-mode prefixes of the match nodes: nothing for Normal Mode.
const std::vector<std::string> MATCH_PREFIXES = {"", "itemMode/", "fourMode/"};
// Rankings spell out the mode even for normalMode, whereas the match nodes of Normal Mode sit at
// the root; hence two lists.
const std::vector<std::string> MODES = {"normalMode", "itemMode", "fourMode"};

// A complete entry that its owner may write to a live board. Rows change one field of it at a
// time, so a refusal points at that field.
nlohmann::json rankingEntry(const std::string& nickname)
{
    // IDs are texts and counters are numbers, and the rules tell them apart: charaID "3" passes
    // while frameID 3 is refused. The 201 in lastSeasonRank sits right at the limit, as 202 is
    // refused.
    return {{"nickname", nickname}, {"charaID", "3"}, {"frameID", "0"}, {"rating", 1520}, {"wins", 3},
        {"appVer", "2.1.0"}, {"winRate", 6667}, {"averageWinTurn", 5}, {"recentWinTurns", "5/7/4"},
        {"lastSeasonRank", 201}, {"numCrowns", 0}, {"updatedAt", DATE}};
}

// The first record a player puts into a room. It is valid as a whole; rows that swap its season
// number for a text or its charaID text for a number are refused.
nlohmann::json readyRecord(const std::string& nickname)
{
    return {{"state", "ready"}, {"nickname", nickname}, {"charaID", "3"}, {"frameID", "0"}, {"wallpaperID", "0"},
        {"rating", 1520}, {"date", DATE}, {"season", 15}, {"lastSeasonRank", 201}, {"numCrowns", 0}};
}

nlohmann::json cheatRecord()
{
    return {{"reason", "uidMatchingBan"}, {"forcedCpuMatchCount", 0}, {"opponent", "bob"}, {"ruleMode", "normalMode"},
        {"timeString", DATE}, {"matchCount", 10}, {"winCount", 10}, {"loseCount", 0}};
}

// Works on its own copy, so the base record stays intact for the next row. A null value removes
// the key instead of storing null: with(user, "updatedAt", nullptr) leaves just installDate.
nlohmann::json with(nlohmann::json object, const std::string& key, nlohmann::json value)
{
    if (value.is_null()) {
        object.erase(key);
    } else {
        object[key] = std::move(value);
    }
    return object;
}

// Numeric keys stay object keys here (a JSON pointer would make arrays of them).
void put(nlohmann::json& tree, const std::string& path, nlohmann::json value)
{
    // Walks down one key at a time, and operator[] creates what is missing: for users/alice an
    // empty tree first gains users, then alice inside it, and the value lands on the last node
    // reached.
    nlohmann::json* node = &tree;
    // Kept in a variable so that the Path outlives the loop over its keys.
    const Path keys = Path::parse(path);
    for (const std::string& key : keys.keys()) {
        node = &(*node)[key];
    }
    *node = std::move(value);
}

// The database as each test finds it. Several refusals depend on what already exists here, such as
// a log that must not be overwritten or an entry already claimed, so changing a seed can change a
// verdict.
nlohmann::json seedTree()
{
    nlohmann::json tree = nlohmann::json::object();
    put(tree, "users/alice", {{"installDate", DATE}, {"updatedAt", DATE}});
    // old1 is already marked, so rows can show that the owner may neither overwrite nor remove a
    // mark; old2 still holds a date for the operator to mark.
    put(tree, "linkedUIDs/alice", {{"old1", "delete"}, {"old2", DATE}});
    put(tree, "compensation/alice/k1", {{"item", "coin"}, {"amount", 100}, {"status", "unclaimed"}});
    put(tree, "compensation/alice/k2", {{"item", "coin"}, {"amount", 50}, {"status", "claimedAt_" + DATE}});
    put(tree, "possibleCheaters/alice/1700000000000", cheatRecord());
    put(tree, "configs", {{"currentSeason", 15}, {"bannedWords", "a,b"}, {"dailyVideoAdLimit", 6}});
    put(tree, "news2/1700000000000", {{"revOrderId", 1}, {"text", {{"ja", "お知らせ"}, {"en", "Notice"}}}});
    put(tree, "rankingFixedDate2/normalMode/season14", 1700000000000);
    for (const std::string& p : MATCH_PREFIXES) {
        for (const std::string& base : {p, p + "watchwords/" + WATCHWORD + "/"}) {
            put(tree, base + "matchmaking/bob", "placeholder");
            put(tree, base + "games/" + ROOM + "/players/alice", readyRecord("Alice"));
            put(tree, base + "games/" + ROOM + "/players/bob", readyRecord("Bob"));
        }
        put(tree, p + "matchedWords/" + PUSH_ID, "あい");
        put(tree, p + "fixedRanking/season14/alice", rankingEntry("Alice"));
        put(tree, p + "fixedRanking/season14/bob", rankingEntry("Bob"));
    }
    for (const std::string& mode : MODES) {
        // The explicit std::string is needed because a braced list in a range-based for must have
        // elements of one type, and the second one is a std::string.
        for (const std::string& board : {std::string("/allTime"), "/today/" + TODAY}) {
            put(tree, mode + "/ranking/season15" + board + "/alice", rankingEntry("Alice"));
            put(tree, mode + "/ranking/season15" + board + "/bob", rankingEntry("Bob"));
        }
    }
    return tree;
}

// The table. Rows for the match nodes repeat for every rule mode and, where the game does so,
// under a watchword.
std::vector<Case> cases()
{
    std::vector<Case> t;
    // The value defaults to null, so a Set row that left it out would be a deletion; the deletion
    // rows spell nullptr out.
    auto allow = [&](Who who, Op op, std::string path, nlohmann::json value = nullptr) {
        t.push_back({who, op, std::move(path), std::move(value), true});
    };
    auto refuse = [&](Who who, Op op, std::string path, nlohmann::json value = nullptr) {
        t.push_back({who, op, std::move(path), std::move(value), false});
    };
    const Who A = Who::Alice, B = Who::Bob, C = Who::Carol, N = Who::Nobody, OP = Who::Operator;
    const Op R = Op::Read, S = Op::Set, U = Op::Update, P = Op::Push, Q = Op::Query;

    // Everything the rules do not name is closed, except to the operator.
    refuse(A, R, "/");
    refuse(A, S, "/", {{"x", 1}});
    refuse(A, S, "/static/config", "x");
    refuse(A, S, "/somethingElse", 1);
    refuse(A, R, "/somethingElse");
    allow(OP, R, "/");
    allow(OP, S, "/somethingElse", 1);

    // users/uid: set whole by its owner, read by operators only.
    nlohmann::json user = {{"installDate", DATE}, {"updatedAt", DATE}};
    allow(A, S, "/users/alice", user);
    refuse(B, S, "/users/alice", user);
    refuse(N, S, "/users/alice", user);
    refuse(A, S, "/users/alice", with(user, "updatedAt", nullptr));
    refuse(A, S, "/users/alice", with(user, "extra", 1));
    refuse(A, S, "/users/alice", with(user, "installDate", 5));
    refuse(A, S, "/users/alice", with(user, "installDate", std::string(65, 'x')));
    refuse(A, S, "/users/alice", nullptr);
    refuse(A, R, "/users/alice");
    refuse(A, R, "/users");
    allow(OP, R, "/users");

    // linkedUIDs/uid/old uid: a date text by the owner; "delete" marks are the operator's.
    allow(A, S, "/linkedUIDs/alice/oldUid", DATE);
    refuse(B, S, "/linkedUIDs/alice/oldUid", DATE);
    refuse(N, S, "/linkedUIDs/alice/oldUid", DATE);
    refuse(A, S, "/linkedUIDs/alice/oldUid", "delete");
    refuse(A, S, "/linkedUIDs/alice/old1", DATE);
    refuse(A, S, "/linkedUIDs/alice/old1", nullptr);
    refuse(A, S, "/linkedUIDs/alice/oldUid", 12);
    // Permission starts at the old uid's level, so the same date written through the parent is
    // refused.
    refuse(A, S, "/linkedUIDs/alice", {{"oldUid", DATE}});
    allow(OP, S, "/linkedUIDs/alice/old2", "delete");
    allow(A, R, "/linkedUIDs/alice");
    refuse(B, R, "/linkedUIDs/alice");
    refuse(N, R, "/linkedUIDs/alice");
    refuse(A, R, "/linkedUIDs");

    // compensation/uid/key: read by the owner, whose only write is claiming an unclaimed entry.
    const std::string claimed = "claimedAt_" + DATE;
    allow(A, R, "/compensation/alice");
    refuse(B, R, "/compensation/alice");
    refuse(N, R, "/compensation/alice");
    allow(A, S, "/compensation/alice/k1/status", claimed);
    refuse(B, S, "/compensation/alice/k1/status", claimed);
    // The status moves one way, from unclaimed to claimed: an entry already claimed can be neither
    // claimed again nor reset, and one not yet claimed cannot lose its status.
    refuse(A, S, "/compensation/alice/k2/status", claimed);
    refuse(A, S, "/compensation/alice/k2/status", "unclaimed");
    refuse(A, S, "/compensation/alice/k1/status", "unclaimed");
    refuse(A, S, "/compensation/alice/k1/status", nullptr);
    refuse(A, S, "/compensation/alice/k1/status", "claimedAt_" + std::string(100, 'x'));
    refuse(A, S, "/compensation/alice/k1/amount", 100000);
    refuse(A, S, "/compensation/alice/k1/item", "platinum");
    // Claiming by replacing the whole entry would let the amount change along with the status,
    // here from 100 to 100000.
    refuse(A, S, "/compensation/alice/k1", {{"item", "coin"}, {"amount", 100000}, {"status", claimed}});
    refuse(A, S, "/compensation/alice/k9/status", claimed);
    allow(OP, S, "/compensation/alice/k3", {{"item", "coin"}, {"amount", 100}, {"status", "unclaimed"}});

    // possibleCheaters/uid/time: the owner adds logs; nobody else writes, nobody reads.
    allow(A, S, "/possibleCheaters/alice/1772400000000", cheatRecord());
    allow(A, S, "/possibleCheaters/alice/1772400000000", with(cheatRecord(), "loseCount", nullptr));
    refuse(B, S, "/possibleCheaters/alice/1772400000000", cheatRecord());
    refuse(N, S, "/possibleCheaters/alice/1772400000000", cheatRecord());
    refuse(A, S, "/possibleCheaters/alice/1700000000000", cheatRecord());
    refuse(A, S, "/possibleCheaters/alice/1700000000000", nullptr);
    refuse(A, S, "/possibleCheaters/alice/yesterday", cheatRecord());
    refuse(A, S, "/possibleCheaters/alice/1772400000000", with(cheatRecord(), "ruleMode", "chessMode"));
    refuse(A, S, "/possibleCheaters/alice/1772400000000", with(cheatRecord(), "winCount", "10"));
    refuse(A, S, "/possibleCheaters/alice/1772400000000", with(cheatRecord(), "note", "x"));
    refuse(A, S, "/possibleCheaters/alice/1772400000000", with(cheatRecord(), "reason", nullptr));
    refuse(A, R, "/possibleCheaters/alice");
    // A multi-path update or a push reaches no other player's logs either.
    allow(A, U, "/possibleCheaters/alice", {{"1772400000001", cheatRecord()}});
    // One forbidden path refuses the whole update: the alice path passes by itself in the row
    // above, and the bob path brings both down.
    refuse(A, U, "/possibleCheaters", {{"alice/1772400000001", cheatRecord()}, {"bob/1772400000001", cheatRecord()}});
    refuse(A, U, "/possibleCheaters/bob", {{"1772400000001", cheatRecord()}});
    refuse(A, P, "/possibleCheaters/bob", cheatRecord());
    refuse(A, P, "/possibleCheaters/alice", cheatRecord());

    // Operator-maintained nodes: every signed-in player reads, only the operator writes.
    for (const std::string node : {"configs", "news2", "rankingFixedDate2"}) {
        allow(A, R, "/" + node);
        allow(B, R, "/" + node);
        refuse(N, R, "/" + node);
        refuse(A, S, "/" + node + "/x", 1);
        refuse(A, S, "/" + node, nullptr);
        allow(OP, S, "/" + node + "/x", 1);
    }
    allow(A, R, "/configs/currentSeason");

    // Match nodes, per rule mode.
    for (const std::string& p : MATCH_PREFIXES) {
        // Fixed rankings: queried by wins and rating, and looked up by uid for crowns.
        const std::string fixed = "/" + p + "fixedRanking/season14";
        // For a query the value names the ordering child. judge also needs read permission for the
        // path, so Nobody fails on wins although the players may order by it.
        allow(A, Q, fixed, "wins");
        allow(B, Q, fixed, "rating");
        refuse(A, Q, fixed, "nickname");
        refuse(N, Q, fixed, "wins");
        allow(A, R, fixed + "/alice");
        allow(A, R, fixed + "/bob");
        refuse(N, R, fixed + "/alice");
        refuse(A, R, "/" + p + "fixedRanking");
        refuse(A, S, fixed + "/alice", rankingEntry("Alice"));
        allow(OP, S, fixed + "/alice", rankingEntry("Alice"));

        // matchedWords: push-only, never read.
        const std::string words = "/" + p + "matchedWords";
        allow(A, P, words, "あいことば");
        refuse(N, P, words, "あいことば");
        refuse(A, P, words, "");
        refuse(A, P, words, std::string(33, 'w'));
        refuse(A, P, words, 15);
        // Set reaches none of it: not a key that exists, not its deletion, not a key of another
        // shape, and not the whole node even with a well-formed new key.
        refuse(A, S, words + "/" + PUSH_ID, "other");
        refuse(A, S, words + "/" + PUSH_ID, nullptr);
        refuse(A, S, words + "/notAPushId", "word");
        refuse(A, S, words, {{"-NXq3Zf0aV_psbk3ZXEY", "word"}});
        refuse(A, R, words);

        // With the empty prefix the bases are / and /watchwords/ plus the word. Each row below
        // therefore runs in six places, three modes times two.
        for (const std::string& base : {"/" + p, "/" + p + "watchwords/" + WATCHWORD + "/"}) {
            // Matchmaking entry: "placeholder" or nothing from its owner, the room id from the matcher.
            const std::string entry = base + "matchmaking/alice";
            allow(A, S, entry, "placeholder");
            allow(A, S, entry, nullptr);
            refuse(A, S, entry, ROOM);
            refuse(A, S, entry, {{"x", 1}});
            refuse(B, S, entry, "placeholder");
            refuse(B, S, base + "matchmaking/bob", ROOM);
            refuse(N, S, entry, "placeholder");
            allow(OP, S, entry, ROOM);
            allow(A, R, entry);
            refuse(B, R, entry);
            refuse(A, R, base + "matchmaking");
            // The same placeholder written through the parent is refused, since it would replace
            // the whole list, other players' entries included.
            refuse(A, S, base + "matchmaking", {{"alice", "placeholder"}});

            // The room: read and deleted by the two players its id names.
            const std::string room = base + "games/" + ROOM;
            const std::string mine = room + "/players/alice";
            allow(A, R, room);
            allow(B, R, room);
            refuse(C, R, room);
            refuse(N, R, room);
            refuse(A, R, base + "games");
            // At this level a player may write null, that is, delete; the row with a players
            // object below is refused even though it holds just Alice's own record.
            allow(A, S, room, nullptr);
            allow(B, S, room, nullptr);
            refuse(C, S, room, nullptr);
            refuse(A, S, base + "games", nullptr);
            refuse(A, S, room, {{"players", {{"alice", readyRecord("Alice")}}}});
            // Membership goes by whole uids: alice is only the start of alicex, and an id with a
            // third name is refused too. Either order is fine, so bob_alice opens to Alice.
            refuse(A, R, base + "games/alicex_bob");
            refuse(A, R, base + "games/alice_bob_carol");
            refuse(A, R, base + "games/carol_bob");
            allow(A, R, base + "games/bob_alice");

            // Its players/uid entry: written only by that player.
            allow(A, S, mine, readyRecord("Alice"));
            allow(B, S, room + "/players/bob", readyRecord("Bob"));
            refuse(B, S, mine, readyRecord("Alice"));
            // Carol writes under her own uid, but the room does not name her; in the next row the
            // room names her, but the entry is dave's. Both conditions have to hold.
            refuse(C, S, room + "/players/carol", readyRecord("Carol"));
            refuse(C, S, base + "games/carol_dave/players/dave", readyRecord("Dave"));
            refuse(A, S, room + "/players/bob/state", "receiveAnswer");
            refuse(A, S, room + "/players/bob", nullptr);
            refuse(A, S, mine, nullptr);
            refuse(A, S, room + "/spectators/alice", 1);
            allow(A, S, mine + "/state", "receiveAnswer");
            allow(A, S, mine + "/state", "receiveTurn10");
            refuse(A, S, mine + "/state", "won");
            // Three or four digits pass as a text, here 012 and 0123, while a letter, a fifth
            // digit or a JSON number is refused.
            allow(A, S, mine + "/answer", "012");
            allow(A, S, mine + "/answer", "0123");
            refuse(A, S, mine + "/answer", "01a");
            refuse(A, S, mine + "/answer", "01234");
            refuse(A, S, mine + "/answer", 123);
            // Items come as a pair under the keys 0 and 1, whether the update gives them as one
            // object or as two deeper paths. One item, three items or an unknown name is refused
            // together with the answer beside it.
            allow(A, U, mine, {{"answer", "012"}, {"items", {{"0", "shot"}, {"1", "change"}}}});
            allow(A, U, mine, {{"answer", "012"}, {"items/0", "highLow"}, {"items/1", "shuffle"}});
            refuse(A, U, mine, {{"answer", "012"}, {"items", {{"0", "shot"}}}});
            refuse(A, U, mine, {{"answer", "012"}, {"items", {{"0", "shot"}, {"1", "bomb"}}}});
            refuse(A, U, mine, {{"answer", "012"}, {"items", {{"0", "shot"}, {"1", "change"}, {"2", "shot"}}}});
            refuse(A, U, room + "/players", {{"alice/answer", "012"}, {"bob/answer", "345"}});
            allow(A, S, mine + "/turn1", "345");
            allow(A, S, mine + "/turn10", "3456");
            refuse(A, S, mine + "/turn1", "34");
            refuse(A, S, mine + "/turn1", 345);
            allow(A, S, mine + "/usedItemAt2", {{"itemName", "shot"}, {"param", "3"}});
            // param has to be present even when it carries nothing, so highLow sends an empty
            // text; a row below that leaves param out is refused.
            allow(A, S, mine + "/usedItemAt2", {{"itemName", "highLow"}, {"param", ""}});
            allow(A, S, mine + "/usedItemAt3", {{"itemName", "change"}, {"param", "098"}});
            refuse(A, S, mine + "/usedItemAt2", {{"itemName", "bomb"}, {"param", ""}});
            refuse(A, S, mine + "/usedItemAt2", {{"itemName", "shot"}});
            refuse(A, S, mine + "/usedItemAt2", {{"itemName", "shot"}, {"param", "3"}, {"extra", 1}});
            allow(A, S, mine + "/sentEmoteAt2", "3");
            refuse(A, S, mine + "/sentEmoteAt2", "smile");
            refuse(A, S, mine + "/cheat", 1);
            refuse(A, S, mine + "/nickname", std::string(21, 'n'));
            refuse(A, S, mine + "/rating", "1500");
            refuse(A, S, mine, with(readyRecord("Alice"), "season", "15"));
            refuse(A, S, mine, with(readyRecord("Alice"), "charaID", 3));
            allow(OP, S, mine + "/cheat", 1);
        }
    }

    // Live rankings, per mode and board.
    for (const std::string& mode : MODES) {
        const std::string season = "/" + mode + "/ranking/season15";
        for (const std::string& board : {season + "/allTime", season + "/today/" + TODAY}) {
            allow(A, S, board + "/alice", rankingEntry("Alice"));
            refuse(B, S, board + "/alice", rankingEntry("Alice"));
            refuse(N, S, board + "/alice", rankingEntry("Alice"));
            refuse(A, S, board + "/alice", nullptr);
            refuse(A, S, board + "/alice", with(rankingEntry("Alice"), "wins", "3"));
            refuse(A, S, board + "/alice", with(rankingEntry("Alice"), "rating", true));
            refuse(A, S, board + "/alice", with(rankingEntry("Alice"), "coins", 1));
            refuse(A, S, board + "/alice", with(rankingEntry("Alice"), "nickname", std::string(21, 'n')));
            refuse(A, S, board + "/alice", with(rankingEntry("Alice"), "recentWinTurns", "5,7"));
            allow(A, S, board + "/alice", with(rankingEntry("Alice"), "recentWinTurns", ""));
            // Every field at the edges of what the game writes, and just past them.
            const std::vector<std::tuple<std::string, nlohmann::json, bool>> fields = {
                {"nickname", "", true},
                {"nickname", 7, false},
                {"charaID", "12345678", true},
                {"charaID", "../bob", false},
                {"frameID", "", false},
                {"frameID", 3, false},
                {"rating", 0, true},
                {"rating", 1512.5, true},
                {"rating", -1, false},
                {"rating", 1e12, false},
                {"wins", 0, true},
                {"wins", -1, false},
                {"wins", 2.5, false},
                {"wins", 1e9, false},
                {"appVer", std::string(17, '1'), false},
                {"winRate", 10000, true},
                {"winRate", 10001, false},
                {"winRate", 66.67, false},
                {"averageWinTurn", -1, true},
                {"averageWinTurn", -2, false},
                {"averageWinTurn", "5", false},
                {"recentWinTurns", "5/7/4/10/3/6/8/9/2/11", true},
                {"recentWinTurns", std::string(41, '1'), false},
                {"lastSeasonRank", 201, true},
                {"lastSeasonRank", 1, true},
                {"lastSeasonRank", 0, false},
                {"lastSeasonRank", 202, false},
                {"numCrowns", 0, true},
                {"numCrowns", -1, false},
                {"numCrowns", 1.5, false},
                {"updatedAt", std::string(65, 'x'), false},
                {"updatedAt", 1, false},
            };
            // The other fields keep valid values, so the verdict rests on the one replaced:
            // winRate passes at 10000 and fails at 10001.
            for (const auto& [field, value, ok] : fields)
                t.push_back({A, S, board + "/alice", with(rankingEntry("Alice"), field, value), ok});
            // Writing a single field directly is no way around the checks on the whole entry: -3
            // fails for the owner, and a valid 3 fails when Bob sends it.
            refuse(A, S, board + "/alice/wins", -3);
            refuse(B, S, board + "/alice/wins", 3);
            allow(A, S, board + "/alice/charaID", "7");
            allow(A, Q, board, "wins");
            allow(B, Q, board, "rating");
            refuse(A, Q, board, "nickname");
            refuse(N, Q, board, "wins");
            allow(A, R, board + "/bob");
            refuse(N, R, board + "/bob");
        }
        refuse(A, R, season);
        refuse(A, R, "/" + mode + "/ranking");
        refuse(A, S, "/" + mode + "/ranking/seasonX/allTime/alice", rankingEntry("Alice"));
        refuse(A, S, season + "/today/2026-03-01/alice", rankingEntry("Alice"));
        // Avatar patch: one update of both boards, from the root.
        allow(A, U, "/",
            {{mode + "/ranking/season15/allTime/alice/charaID", "4"},
                {mode + "/ranking/season15/today/" + TODAY + "/alice/charaID", "4"}});
        // Same shape as the avatar patch, but the second path enters Bob's entry, and in the next
        // row it enters configs. Each time the permitted first path falls with it.
        refuse(A, U, "/",
            {{mode + "/ranking/season15/allTime/alice/charaID", "4"},
                {mode + "/ranking/season15/allTime/bob/charaID", "4"}});
        refuse(A, U, "/", {{mode + "/ranking/season15/allTime/alice/charaID", "4"}, {"configs/currentSeason", 16}});
    }
    return t;
}

// Holds the rules under test and a database to judge them against. GoogleTest builds the fixture
// anew for each test, so each starts from a freshly seeded store, while the static engine is
// loaded once and shared by the suite.
class DatabaseRulesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { _engine = std::make_unique<RulesEngine>(RulesEngine::fromFile(VEXLO_RULES_FILE)); }
    static void TearDownTestSuite() { _engine.reset(); }

    DatabaseRulesTest() { _store.set(Path(), seedTree()); }

    // Returns whether one row's request would be let through. Reads and queries need only the
    // current tree; a write is prepared, viewed as the tree it would leave behind, and judged on
    // both. Nothing is applied, so the rows do not depend on each other or on their order.
    bool judge(const Case& c)
    {
        RulesAuth auth = authOf(c.who);
        Path path = Path::parse(c.path);
        auto before = _store.view();
        switch (c.op) {
        case Op::Read:
            return bool(_engine->canRead(path, auth, *before, NOW));
        case Op::Query:
            // checkQuery returns something that is true when it objects, hence the negation. The
            // ordering child comes from the row's value, which must therefore be a text.
            return _engine->canRead(path, auth, *before, NOW)
                && !_engine->checkQuery(path, QuerySpec::OrderBy::Child, Path::parse(c.value.get<std::string>()));
        default:
            break;
        }
        PreparedWrite write = c.op == Op::Set ? _store.prepareSet(path, c.value)
            : c.op == Op::Update              ? _store.prepareUpdate(path, c.value)
                                              : _store.preparePush(path, c.value);
        auto after = _store.afterView(write);
        RulesDecision decision = _engine->canWrite(write, auth, *before, *after, NOW);
        _detail = decision.detail;
        return bool(decision);
    }

    static inline std::unique_ptr<RulesEngine> _engine;
    TreeStore _store;
    std::string _detail;
};

TEST_F(DatabaseRulesTest, EachPlayerWritesOnlyHisOwnEntriesAndReadsOnlyWhatTheGameNeeds)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(name(c.who)) + " " + name(c.op) + " " + c.path + " " + c.value.dump());
        // Catching per row turns an exception into a recorded failure and lets the remaining rows
        // run.
        try {
            EXPECT_EQ(judge(c), c.allowed) << _detail;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the store refused the case: " << error.what();
        }
    }
}

// The match nodes and the ranking boards are written out once per rule mode in the file;
// they must stay alike, or one mode would quietly get other rules.
TEST_F(DatabaseRulesTest, EveryRuleModeHasTheSameRules)
{
    // Read as plain JSON, past the engine, because the comparison is about how the rules are
    // written and not about their verdicts.
    std::ifstream in(VEXLO_RULES_FILE);
    nlohmann::json rules = nlohmann::json::parse(in)["rules"];
    for (const char* node : {"matchmaking", "watchwords", "games", "matchedWords", "fixedRanking"}) {
        SCOPED_TRACE(node);
        EXPECT_EQ(rules["itemMode"][node], rules[node]);
        EXPECT_EQ(rules["fourMode"][node], rules[node]);
    }
    // Rankings sit under the mode's name even for Normal Mode, so normalMode is the reference here
    // instead of the root.
    EXPECT_EQ(rules["itemMode"]["ranking"], rules["normalMode"]["ranking"]);
    EXPECT_EQ(rules["fourMode"]["ranking"], rules["normalMode"]["ranking"]);
    const auto& season = rules["normalMode"]["ranking"]["$season"];
    // Only the entry rules are compared, because the daily board has a date level in between.
    EXPECT_EQ(season["allTime"]["$uid"], season["today"]["$date"]["$uid"]);
    // The loop above has already matched the watchwords nodes of the modes with the root one, so
    // comparing the root one with the open nodes covers all three.
    EXPECT_EQ(rules["watchwords"]["$word"]["games"], rules["games"]);
    EXPECT_EQ(rules["watchwords"]["$word"]["matchmaking"], rules["matchmaking"]);
}

// A real match of the room protocol, write by write, as the two devices make it.
TEST_F(DatabaseRulesTest, AWholeRoomProtocolRunPasses)
{
    // The id puts Bob first, the reverse of the seeded ROOM, so this room does not exist until the
    // players write their records.
    const std::string room = "/itemMode/games/bob_alice";
    // The order matters, since each write is judged against what the earlier ones left. Both
    // players list themselves, the operator puts the room id into both entries, both enter the
    // room and clear their entries, and then answer, items and turns follow. At the end both
    // delete the room, so the second deletion must pass although the room is already gone.
    const std::vector<std::pair<Who, std::pair<std::string, nlohmann::json>>> writes = {
        {Who::Alice, {"/itemMode/matchmaking/alice", "placeholder"}},
        {Who::Bob, {"/itemMode/matchmaking/bob", "placeholder"}},
        {Who::Operator, {"/itemMode/matchmaking/alice", "bob_alice"}},
        {Who::Operator, {"/itemMode/matchmaking/bob", "bob_alice"}},
        {Who::Alice, {room + "/players/alice", readyRecord("Alice")}},
        {Who::Bob, {room + "/players/bob", readyRecord("Bob")}},
        {Who::Alice, {"/itemMode/matchmaking/alice", nullptr}},
        {Who::Bob, {"/itemMode/matchmaking/bob", nullptr}},
        {Who::Bob, {room + "/players/bob/answer", "987"}},
        {Who::Bob, {room + "/players/bob/items", {{"0", "shot"}, {"1", "highLow"}}}},
        {Who::Alice, {room + "/players/alice/state", "receiveAnswer"}},
        {Who::Bob, {room + "/players/bob/state", "receiveAnswer"}},
        {Who::Bob, {room + "/players/bob/usedItemAt1", {{"itemName", "highLow"}, {"param", ""}}}},
        {Who::Bob, {room + "/players/bob/turn1", "123"}},
        {Who::Alice, {room + "/players/alice/state", "receiveTurn1"}},
        {Who::Alice, {room + "/players/alice/sentEmoteAt1", "2"}},
        {Who::Alice, {room + "/players/alice/turn1", "987"}},
        {Who::Bob, {room + "/players/bob/state", "receiveTurn1"}},
        {Who::Alice, {room, nullptr}},
        {Who::Bob, {room, nullptr}},
    };
    for (const auto& [who, write] : writes) {
        SCOPED_TRACE(std::string(name(who)) + " sets " + write.first + " " + write.second.dump());
        Path path = Path::parse(write.first);
        PreparedWrite prepared = _store.prepareSet(path, write.second);
        auto before = _store.view();
        auto after = _store.afterView(prepared);
        RulesDecision decision = _engine->canWrite(prepared, authOf(who), *before, *after, NOW);
        // Stops at the first refusal, as the writes after it would be judged on a tree that lacks
        // it.
        ASSERT_TRUE(decision) << decision.detail;
        // Both views are released before the store they were taken from changes.
        before.reset();
        after.reset();
        // Unlike judge, this commits the write, so that the next one is judged on top of it.
        _store.apply(std::move(prepared));
    }
}

} // namespace
} // namespace vexlo::server
