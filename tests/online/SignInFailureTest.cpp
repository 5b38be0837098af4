// A backend that fails at one step of the sign-in chain: each step falls back on its own, the
// later steps still run, the game stays playable and nothing of the save store is lost.

#include "ReplayServer.h"
#include "ShellTestSupport.h"
#include "app/NativeAlert.h"
#include "match/ActivationRules.h"
#include "online/SignIn.h"

#include <gtest/gtest.h>

namespace vexlo {
namespace {

using net::test::ReplayRequest;
using net::test::ReplayResponse;
using net::test::ReplayServer;
using nlohmann::json;
using testing::ShellGame;
using testing::ShellOptions;

// The order matters for reading a failure: the trace in the test prints these enumerators as
// numbers, so "step 2, failure 3" is Links with WrongShape.
enum class Step { SignUp, Configs, Links, Compensation };
enum class Failure { ServerError, PermissionDenied, NotJson, WrongShape, ClosedWithoutAnswer };

// The id that a good sign-up answer gives. It differs from the saved "oldUid", so a signed-in run
// goes through the change of id.
constexpr char const* UID = "replayUid1";

// Builds the bad answer for one kind of failure. A kind added to the enum without a case here
// would fall through to the last return and close the connection.
ReplayResponse failed(Failure failure)
{
    switch (failure) {
    case Failure::ServerError:
        return ReplayResponse::json(500, R"({"error": "internal"})");
    case Failure::PermissionDenied:
        return ReplayResponse::json(401, R"({"error": "Permission denied"})");
    case Failure::NotJson:
        // The status is 200, so the body is the sole sign of the failure.
        return ReplayResponse::text(200, "<html>maintenance</html>");
    case Failure::WrongShape:
        // Readable JSON of the wrong kind: a list where an object with named children is expected.
        // The null at index 2 matters to the links, where the children become 0, 1 and 3.
        return ReplayResponse::json(200, R"([1, "two", null, {"status": 3}])");
    case Failure::ClosedWithoutAnswer:
        return ReplayResponse::closeWithoutAnswer();
    }
    return ReplayResponse::closeWithoutAnswer();
}

// A backend that answers every step well except the one given.
class FailingBackend {
public:
    FailingBackend(Step step, Failure failure)
    {
        // Step and failure are captured by value because the responder is called long after the
        // constructor has returned.
        server.setResponder([step, failure](ReplayRequest const& request) {
            std::string const& target = request.target;
            // A prefix test: rfind from position 0 can match at the start alone. Targets can go on
            // after the prefix, as with the id after /linkedUIDs/.
            auto const is = [&](char const* prefix) { return target.rfind(prefix, 0) == 0; };
            if (is("/identitytoolkit.googleapis.com/v1/accounts:signUp"))
                return step == Step::SignUp
                    ? failed(failure)
                    : ReplayResponse::json(200,
                        json {{"localId", UID}, {"idToken", "token"}, {"refreshToken", "r"}, {"expiresIn", "3600"}}
                            .dump());
            if (is("/configs.json"))
                return step == Step::Configs ? failed(failure)
                                             : ReplayResponse::json(200, R"({"dailyVideoAdLimit": 8})");
            if (is("/linkedUIDs/"))
                return step == Step::Links ? failed(failure) : ReplayResponse::json(200, R"({"remoteOld": "x"})");
            if (is("/compensation/"))
                return step == Step::Compensation
                    ? failed(failure)
                    : ReplayResponse::json(200, R"({"k": {"item": "coin", "amount": 5, "status": "unclaimed"}})");
            // Requests outside the four steps get a plain null with status 200, so they add no
            // failure of their own.
            return ReplayResponse::json(200, "null");
        });
    }
    // Counts the requests whose target starts with the prefix; the comparison adds 1 or 0.
    std::size_t requestsFor(std::string const& prefix) const
    {
        std::size_t count = 0;
        for (auto const& request : server.requests())
            count += request.target.rfind(prefix, 0) == 0;
        return count;
    }

    ReplayServer server;
};

// Four steps times five failures give 20 runs, each with a backend and a game of its own, so no
// run sees what another one left.
TEST(SignInFailureTest, EachStepFallsBackAndTheRestOfTheChainStillRuns)
{
    Step const steps[] = {Step::SignUp, Step::Configs, Step::Links, Step::Compensation};
    Failure const failures[] = {Failure::ServerError, Failure::PermissionDenied, Failure::NotJson, Failure::WrongShape,
        Failure::ClosedWithoutAnswer};
    for (Step step : steps) {
        for (Failure failure : failures) {
            SCOPED_TRACE(
                ::testing::Message() << "step " << static_cast<int>(step) << ", failure " << static_cast<int>(failure));
            FailingBackend backend(step, failure);
            // The seed is what must survive: 77 coins, a list of words and an old id. No linked
            // list is saved, so linking has to build it from the old id and the new one.
            ShellGame game(ShellOptions {.extra = {"--backend", backend.server.url("")}, .seed = [](LocalStore& store) {
                                             store.write("_playCount", 3.0);
                                             store.write("_ownedCoins", 77.0);
                                             store.write("_uid", std::string("oldUid"));
                                             SaveList words;
                                             words.emplace_back(std::string("saved"));
                                             store.write("_updatedBannedWords", SaveValue(words));
                                         }});
            game.reachHome();
            game.advance(2);
            App& app = *game.app;

            // Playable: the deactivate handling runs and the home takes touches.
            EXPECT_TRUE(app.activation.deactivateHandlingEnabled());
            // None of the answers carries banned words, so the saved list must stay whichever step
            // fails.
            EXPECT_EQ(app.data._updatedBannedWords, TextList {"saved"});

            if (step == Step::SignUp) {
                // Nothing online runs after a failed sign-in, and the old id stays.
                EXPECT_EQ(backend.requestsFor("/configs"), 0u);
                EXPECT_EQ(backend.requestsFor("/linkedUIDs"), 0u);
                EXPECT_EQ(backend.requestsFor("/compensation"), 0u);
                EXPECT_EQ(app.data._uid, "oldUid");
                EXPECT_EQ(app.data._ownedCoins, 77);
                // Opens the config page and goes back, which would not work if something still
                // blocked touches on the home.
                game.run("tap mc_home.btn_config\nwait 1\ntap mc_config.btn_back\nwait 1");
                // The checks below expect the new id and the later steps, neither of which exists
                // without a sign-in.
                continue;
            }
            EXPECT_EQ(app.data._uid, UID);
            EXPECT_EQ(app._dailyVideoAdLimit, step == Step::Configs ? App::DAILY_VIDEO_AD_LIMIT : 8);
            // The two ids are linked in the game itself, before the remote node is merged, so they
            // are there even when that request fails.
            TextList expectedLinks {"oldUid", UID};
            if (step != Step::Links)
                expectedLinks.push_back("remoteOld");
            else if (failure == Failure::WrongShape)
                // A list arrives as children "0", "1", "3" (nulls dropped): ids like any other.
                expectedLinks.insert(expectedLinks.end(), {"0", "1", "3"});
            EXPECT_EQ(app.data._linkedUIDs, expectedLinks);
            // One grant comes from the good answer. The wrong-shaped list gives none: its entry
            // with status 3 is not an unclaimed coin.
            EXPECT_EQ(app.alert.pending(), step == Step::Compensation ? 0u : 1u);
            // The coins are not added while the alert is open; closing it adds the 5, and 77
            // becomes 82 in the store.
            EXPECT_EQ(app.data._ownedCoins, 77);
            if (app.alert.pending() > 0) {
                app.alert.close();
                game.advance(1);
                EXPECT_EQ(game.saved("_ownedCoins"), "82");
            } else {
                EXPECT_EQ(game.saved("_ownedCoins"), "77");
            }
            game.run("tap mc_home.btn_config\nwait 1\ntap mc_config.btn_back\nwait 1");
        }
    }
}

} // namespace
} // namespace vexlo
