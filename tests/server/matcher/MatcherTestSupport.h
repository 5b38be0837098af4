#pragma once
// What the matcher's tests share: players who list themselves and listen to their own entry the
// way the game does (through the game's database client, with their own ID tokens, under the
// repository's rules), and a loop driver.

#include "RealLoop.h"
#include "ServerFixture.h"
#include "matcher/Matcher.h"
#include "net/DatabaseClient.h"
#include "net/HttpClient.h"
#include "net/IdTokenSource.h"
#include "runtime/EventLoop.h"

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace vexlo::matcher::test {

using vexlo::test::runFor;
using vexlo::test::runUntil;

class UserTokens final : public net::IdTokenSource {
public:
    UserTokens(EventLoop& loop, server::test::TestUser user)
        : _loop(loop)
        , _user(std::move(user))
    {
    }
    std::string uid() const override { return _user.uid; }
    void getIdToken(bool, TokenCallback callback) override
    {
        _loop.post([callback = std::move(callback), token = _user.idToken] { callback(token); });
    }
    const std::string& token() const { return _user.idToken; }

private:
    EventLoop& _loop;
    server::test::TestUser _user;
};

// One player: lists itself under a matchmaking node and records every value of its entry.
class Player {
public:
    Player(EventLoop& loop, net::HttpClient& http, const std::string& databaseUrl, server::test::TestUser user)
        : _tokens(loop, std::move(user))
        , _db(loop, http, &_tokens, databaseUrl)
    {
    }

    std::string uid() const { return _tokens.uid(); }
    const std::string& token() const { return _tokens.token(); }
    const std::string& entry() const { return _entry; }

    // Listens to the entry, then writes "placeholder" into it.
    void list(const std::string& node)
    {
        _entry = node + "/" + _tokens.uid();
        _listener = _db.ref(_entry).on([this](const net::DataSnapshot& snapshot) { seen.push_back(snapshot.value()); });
        _db.ref(_entry).set(PLACEHOLDER, [this](auto error) {
            listedOk = !error;
            listed = true;
        });
    }
    void cancel()
    {
        _db.ref(_entry).off(_listener);
        _db.ref(_entry).remove([this](auto) { cancelled = true; });
    }

    // The room ids this player's entry has shown (in the order seen, without repeats).
    std::vector<std::string> roomIds() const
    {
        std::vector<std::string> rooms;
        for (const auto& value : seen)
            if (value.is_string() && value != PLACEHOLDER && (rooms.empty() || rooms.back() != value))
                rooms.push_back(value.get<std::string>());
        return rooms;
    }
    bool paired() const { return !roomIds().empty(); }
    std::string room() const { return paired() ? roomIds().front() : ""; }

    std::vector<nlohmann::json> seen;
    bool listed = false;
    bool listedOk = false;
    bool cancelled = false;

private:
    UserTokens _tokens;
    net::DatabaseClient _db;
    net::ListenerId _listener = 0;
    std::string _entry;
};

// The uids a room id names, in the order written (first mover first).
inline std::vector<std::string> uidsOf(const std::string& room)
{
    auto cut = room.find('_');
    if (cut == std::string::npos || room.find('_', cut + 1) != std::string::npos)
        return {room};
    return {room.substr(0, cut), room.substr(cut + 1)};
}

inline std::set<std::string> pairOf(const std::string& room)
{
    auto uids = uidsOf(room);
    return {uids.begin(), uids.end()};
}

} // namespace vexlo::matcher::test
