#include "net/DatabaseError.h"

#include <gtest/gtest.h>

using vexlo::net::DatabaseError;
using Kind = vexlo::net::DatabaseError::Kind;

namespace {

TEST(DatabaseErrorTest, AnswersMapToKindsWithTheServersText)
{
    struct AnswerCase {
        long status;
        char const* body;
        char const* transferError;
        Kind kind;
        char const* message;
    };
    std::vector<AnswerCase> cases = {
        {401, R"({"error": "Permission denied"})", "", Kind::PermissionDenied, "Permission denied"},
        {401, "{\n  \"error\" : \"Permission denied\"\n}", "", Kind::PermissionDenied, "Permission denied"},
        {401, R"({"error":"Auth token is expired"})", "", Kind::Unauthenticated, "Auth token is expired"},
        {400, R"({"error":"Index not defined, add \".indexOn\": \"wins\""})", "", Kind::InvalidRequest,
            R"(Index not defined, add ".indexOn": "wins")"},
        {404, "<html>not json</html>", "", Kind::InvalidRequest, "HTTP 404"},
        {503, "", "", Kind::Server, "HTTP 503"},
        {500, R"({"error":42})", "", Kind::Server, "HTTP 500"},
        {0, "", "offline", Kind::Offline, "offline"},
        {0, "", "Couldn't connect to server", Kind::Network, "Couldn't connect to server"},
        {200, "", "idle", Kind::Network, "idle"},
        {0, "", "cancelled", Kind::Cancelled, "cancelled"},
    };
    for (auto const& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.status) + " " + testCase.body + " " + testCase.transferError);
        auto error = DatabaseError::fromAnswer(testCase.status, testCase.body, testCase.transferError);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, testCase.kind);
        EXPECT_EQ(error->status, testCase.status);
        EXPECT_EQ(error->message, testCase.message);
    }
    EXPECT_FALSE(DatabaseError::fromAnswer(200, "null", ""));
    EXPECT_FALSE(DatabaseError::fromAnswer(204, "", ""));
}

} // namespace
