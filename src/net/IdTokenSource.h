#pragma once
// Where database, function and analytics requests get the signed-in user's ID token. The auth
// client is the real one; tests may hand out tokens of their own.

#include <functional>
#include <string>

namespace vexlo::net {

class IdTokenSource {
public:
    // The token, or "" when nobody is signed in or a refresh failed.
    using TokenCallback = std::function<void(std::string const& idToken)>;

    virtual ~IdTokenSource() = default;

    // The current user's id; "" before sign-in.
    virtual std::string uid() const = 0;
    // A token that stays valid for a while yet (refreshed first when it is about to expire, or
    // always when forceRefresh). The callback runs from the event loop, never inside this call.
    virtual void getIdToken(bool forceRefresh, TokenCallback callback) = 0;
};

} // namespace vexlo::net
