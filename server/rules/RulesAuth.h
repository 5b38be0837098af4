#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace vexlo::server {

// Who a request runs as, as far as the rules are concerned: nobody (`auth` is null), a signed-in
// user (uid plus the verified ID-token claims, seen by rules as auth.token), or the operator,
// whose credential bypasses every rule the way a database secret does.
//
// NOTE: build a User only from a token whose signature and expiry were checked; the rules trust
// uid and claims as given.
struct RulesAuth {
    enum class Kind { Anonymous, User, Operator };

    Kind kind = Kind::Anonymous;
    std::string uid;
    nlohmann::json token = nlohmann::json::object();

    static RulesAuth anonymous() { return {}; }
    static RulesAuth user(std::string uid, nlohmann::json claims = nlohmann::json::object())
    {
        return {Kind::User, std::move(uid), std::move(claims)};
    }
    static RulesAuth operatorCredential() { return {Kind::Operator, {}, nlohmann::json::object()}; }

    bool isOperator() const { return kind == Kind::Operator; }
};

} // namespace vexlo::server
