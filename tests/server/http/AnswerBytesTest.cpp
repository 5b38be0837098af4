// The exact bytes of the server's answers: status line, the fields in their order, the length
// (a HEAD's is the GET's, a 204's is 0), no body where none belongs, and the connection's end.
#include "LoopbackSocket.h"
#include "ServerFixture.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlo::server::test {
namespace {

// Sends `request` and reads until the server closes the connection.
std::string exchange(uint16_t port, const std::string& request)
{
    int fd = connectLoopback(port);
    EXPECT_GE(fd, 0);
    EXPECT_TRUE(sendAll(fd, request));
    std::string answer;
    char buffer[4096];
    for (;;) {
        // Five seconds of silence end the loop as well, so a server that fails to close the
        // connection gives back what it sent so far instead of hanging the test.
        pollfd p {fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            break;
        // 0 is the server's orderly close, the expected end; a negative result is an error and
        // ends the reading too.
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.append(buffer, size_t(n));
    }
    ::close(fd);
    return answer;
}

TEST(AnswerBytesTest, AnswersKeepTheirExactForm)
{
    InProcessServer server;
    const std::string admin = server.admin();
    // The stored value {"a":1} is 7 bytes long, which is the Content-Length expected of both the
    // GET and the HEAD below.
    ASSERT_EQ(server.request("PUT", "/answers.json", R"({"a":1})", admin).status, 200);
    // The shared fields are joined in the order they must appear on the wire. The 204 leaves out
    // the content type, as it has no body.
    const std::string json = "Content-Type: application/json; charset=utf-8\r\n";
    const std::string common = "Server: vexlo-server\r\n";
    const std::string origin = "Access-Control-Allow-Origin: *\r\n";
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    };
    // The order of the cases matters: the silent write adds b under /answers, so the reads of the
    // whole node have to come before it. The last case reads just a, which the write leaves at 1.
    // The refusal's 29 is the length of {"error":"Permission denied"}.
    const std::vector<Case> cases = {
        {"a read", "GET /answers.json?auth=" + admin + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
            "HTTP/1.1 200 OK\r\n" + common + json + origin + "Content-Length: 7\r\nConnection: close\r\n\r\n{\"a\":1}"},
        {"HEAD: the GET's length, no body",
            "HEAD /answers.json?auth=" + admin + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
            "HTTP/1.1 200 OK\r\n" + common + json + origin + "Content-Length: 7\r\nConnection: close\r\n\r\n"},
        {"a silent write: 204 with length 0",
            "PUT /answers/b.json?auth=" + admin
                + "&print=silent HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nConnection: close\r\n\r\n2",
            "HTTP/1.1 204 No Content\r\n" + common + origin + "Content-Length: 0\r\nConnection: close\r\n\r\n"},
        {"a refusal", "GET /answers.json HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
            "HTTP/1.1 401 Unauthorized\r\n" + common + json + origin
                + "Content-Length: 29\r\nConnection: close\r\n\r\n{\"error\":\"Permission denied\"}"},
        {"a handler's own fields after the server's",
            "OPTIONS /answers.json HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n",
            "HTTP/1.1 200 OK\r\n" + common + json + origin
                + "Access-Control-Allow-Methods: GET, PUT, POST, PATCH, DELETE, OPTIONS\r\n"
                  "Access-Control-Allow-Headers: Content-Type, Authorization, X-HTTP-Method-Override, "
                  "X-Firebase-ETag, If-Match\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
        {"HTTP/1.0 without keep-alive is closed", "GET /answers/a.json?auth=" + admin + " HTTP/1.0\r\n\r\n",
            "HTTP/1.1 200 OK\r\n" + common + json + origin + "Content-Length: 1\r\nConnection: close\r\n\r\n1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole answer is compared, so an extra field, such as one with the current time,
        // would fail here as much as a changed one.
        EXPECT_EQ(exchange(server.port(), c.request), c.answer);
    }
}

TEST(AnswerBytesTest, KeepAliveAnswersCarryNoConnectionFieldAndTheNextRequestFollows)
{
    InProcessServer server;
    int fd = connectLoopback(server.port());
    ASSERT_GE(fd, 0);
    // HTTP/1.1 keeps a connection open unless told otherwise, so the probe sends no Connection
    // field.
    const std::string probe = "GET /static/probe HTTP/1.1\r\nHost: h\r\n\r\n";
    ASSERT_TRUE(sendAll(fd, probe));
    std::string first;
    char buffer[4096];
    // The head may arrive in several pieces; reading goes on until the blank line that ends it, so
    // the search for "Connection:" sees all the fields.
    while (first.find("\r\n\r\n") == std::string::npos) {
        pollfd p {fd, POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 5000), 0);
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        first.append(buffer, size_t(n));
    }
    EXPECT_EQ(first.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(first.find("Connection:"), std::string::npos);
    ASSERT_TRUE(sendAll(fd, probe));
    pollfd p {fd, POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0);
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    // The second answer has to start at the first byte of this read, so anything still pending
    // from the first answer would fail the check.
    EXPECT_EQ(std::string(buffer, size_t(n)).rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    ::close(fd);
}

} // namespace
} // namespace vexlo::server::test
