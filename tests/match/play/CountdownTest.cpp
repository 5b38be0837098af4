// The turn countdown on the wall clock, its warning, and what leaving the game does to a
// match: all on the virtual clock.

#include "match/Countdown.h"

#include "MatchApp.h"
#include "app/NetworkTest.h"
#include "app/SoundEffects.h"
#include "match/MatchScreen.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vexlo::testing {

namespace {

constexpr char const* COUNTDOWN = "mc_game.mc_buttonsBG.tf_countdown";
constexpr std::uint32_t NORMAL_TEXT = 0x1B2A4A;

// A host that takes connections (the kernel does) and never answers: the connectivity test
// against it ends only by its 4-second give-up, which counts as connected.
class SilentHost {
public:
    SilentHost()
        : _fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (_fd < 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(_fd, 8) != 0
            || ::getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("SilentHost: no socket");
        _port = ntohs(address.sin_port);
    }
    ~SilentHost() { ::close(_fd); }
    SilentHost(SilentHost const&) = delete;
    SilentHost& operator=(SilentHost const&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/probe"; }

private:
    int _fd;
    int _port = 0;
};

std::string missFor(std::string const& number)
{
    std::string miss;
    for (char digit = '9'; digit >= '0' && miss.size() < number.size(); --digit) {
        if (number.find(digit) == std::string::npos)
            miss += digit;
    }
    return miss;
}

} // namespace

class CountdownTest : public MatchApp {
protected:
    // A match in which the local player is to move; the countdown started 0.1 s ago.
    void startLocalMove()
    {
        startSingle(3);
        setFirstPlayer(1);
        confirmSecret("012");
        ASSERT_TRUE(app->matchScreen.keypadOn());
    }
    std::uint32_t countdownColor() const { return as<TextField>(COUNTDOWN).textFormat().color; }
};

TEST_F(CountdownTest, ShowsWholeSecondsRoundedUpAndTurnsRedAtTen)
{
    startLocalMove();
    EXPECT_EQ(text(COUNTDOWN), "60");
    advance(0.85);
    EXPECT_EQ(text(COUNTDOWN), "60") << "the whole first second shows the full length";
    advance(0.1);
    EXPECT_EQ(text(COUNTDOWN), "59");
    advance(48.8);
    EXPECT_EQ(text(COUNTDOWN), "11");
    EXPECT_EQ(countdownColor(), NORMAL_TEXT);
    advance(0.2);
    EXPECT_EQ(text(COUNTDOWN), "10");
    EXPECT_EQ(countdownColor(), MatchScreen::COUNTDOWN_ALERT_COLOR);

    // The next countdown starts in the normal colour again.
    guess(missFor(state()._rightNumbers2));
    flow().letCpuEnterNumbers("987");
    EXPECT_EQ(text(COUNTDOWN), "60");
    EXPECT_EQ(countdownColor(), NORMAL_TEXT);
}

TEST_F(CountdownTest, WarnsOnceAndOnlyOnTheLocalPlayersCountdowns)
{
    startSingle(3);
    // The set-up's countdown is the local player's while his secret is still open.
    int before = played(SoundEffects::_countDownSE);
    advance(10.2 - 0.6);
    EXPECT_EQ(played(SoundEffects::_countDownSE) - before, 1);
    EXPECT_TRUE(app->countdown._alertLastMinutes);
    advance(5);
    EXPECT_EQ(played(SoundEffects::_countDownSE) - before, 1) << "once per countdown";
    setFirstPlayer(2);
    confirmSecret("012");

    // The computer's move: its thinking frozen, its countdown runs past ten without a sound.
    app->tweens.pauseAll();
    before = played(SoundEffects::_countDownSE);
    advance(51);
    EXPECT_EQ(text(COUNTDOWN), "9");
    EXPECT_EQ(played(SoundEffects::_countDownSE) - before, 0);
    app->tweens.resumeAll();
    advance(5.1);
    ASSERT_TRUE(app->matchScreen.keypadOn()) << "the computer has moved";

    // The local move's countdown warns again.
    before = played(SoundEffects::_countDownSE);
    advance(50.2);
    EXPECT_EQ(played(SoundEffects::_countDownSE) - before, 1);
}

struct AwayCase {
    char const* name;
    double beforeLeaving; // seconds into the local move
    double away;
    bool stillPlaying;
    char const* message; // when the match ended
};

void PrintTo(AwayCase const& c, std::ostream* out)
{
    *out << c.name;
}

class AwayFromAMoveTest : public CountdownTest, public ::testing::WithParamInterface<AwayCase> { };

// Leaving for less than 6 s keeps the match, but a countdown that ran out meanwhile takes
// effect at once; 6 s or more lose the match.
TEST_P(AwayFromAMoveTest, DecidesOnReturn)
{
    AwayCase const& c = GetParam();
    startLocalMove();
    advance(c.beforeLeaving);
    background(c.away);
    advance(0.15);
    EXPECT_EQ(flow()._duringGame, c.stillPlaying);
    if (c.stillPlaying) {
        int const left = 60 - static_cast<int>(c.beforeLeaving + c.away + 0.1);
        EXPECT_EQ(text(COUNTDOWN), std::to_string(left)) << "the wall clock ran on while away";
    } else {
        EXPECT_EQ(text("mc_game.tf_message"), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, AwayFromAMoveTest,
    ::testing::Values(AwayCase {"FiveSecondsKeepTheMatch", 10, 5, true, ""},
        AwayCase {"SixSecondsLoseIt", 10, 6, false, "一定時間放置のため終了"},
        AwayCase {"ACountdownThatEndedWhileAwayEndsTheMove", 57.9, 3, false, "時間切れです…"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(CountdownTest, SixSecondsAwayDuringTheSetUpLoseTheMatch)
{
    startSingle(2);
    background(6);
    EXPECT_FALSE(flow()._duringGame);
    EXPECT_EQ(text("mc_game.tf_message"), "一定時間放置のため終了");
}

TEST_F(CountdownTest, TheComputersThinkingFreezesWhileAway)
{
    startSingle(2);
    setFirstPlayer(2);
    confirmSecret("012");
    // Away for almost the whole of the longest thinking delay: the move is still to come.
    background(5.5);
    EXPECT_TRUE(flow()._duringGame);
    EXPECT_EQ(state()._currentPlayer, 2);
    advance(5.1);
    EXPECT_EQ(state()._currentPlayer, 1) << "the delay resumed where it stopped";
    EXPECT_EQ(text("mc_game.mc_board2.tf_turn1").size(), 3u);
}

// A remote opponent who lets its move run out: the connectivity test decides, and a slow
// network counts as connected (a win) only at the test's give-up, 4 s later. By then the match
// may have ended another way and the next one begun; the late verdict must not decide that one.
class RemoteTimeUpTest : public MatchApp {
protected:
    // An online match in which the opponent moves first and never does.
    void startSilentOpponent()
    {
        flow()._gameMode = GameMode::Random;
        app->matchScreen.initGameView();
        setFirstPlayer(2);
        flow().acceptInitNumbers();
        state()._rightNumbers2 = "987";
        type("012");
        key(KeyCode::Enter);
        // Both secrets known: the room would show the boards and start the game.
        advance(1);
        flow().showBothBoards();
        flow().startGame();
    }
};

TEST_F(RemoteTimeUpTest, TheVerdictDecidesOnlyTheMatchThatAskedForIt)
{
    struct Case {
        char const* name;
        bool nextMatchBeforeTheVerdict;
    };
    Case const cases[] = {{"the same match", false}, {"a later match", true}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        SilentHost host;
        app->network.TEST_NET_URL = host.url();
        // The virtual clock would hold for the silent request; here it should move on.
        app->loop.setHoldLimitMs(20);
        startSilentOpponent();
        // 1 s delay, 60 s of move and 1 s of grace: the test is under way.
        advance(62.2);
        ASSERT_TRUE(app->network._nowTestingNetwork);
        ASSERT_TRUE(flow()._duringGame);
        double spent = 0;
        if (c.nextMatchBeforeTheVerdict) {
            flow().drawGame();
            advance(3.1);
            spent = 3.1;
            app->matchScreen.initGameView();
            flow().acceptInitNumbers();
            ASSERT_TRUE(flow()._duringGame);
        }
        // Past the give-up, 4 s after the test began.
        advance(4.1 - spent);
        EXPECT_FALSE(app->network._nowTestingNetwork) << "the give-up has answered";
        if (c.nextMatchBeforeTheVerdict) {
            EXPECT_TRUE(flow()._duringGame) << "the next match goes on";
            EXPECT_EQ(state()._currentTurn, 0);
        } else {
            EXPECT_FALSE(flow()._duringGame);
            EXPECT_EQ(text("mc_game.tf_message"), "あなたの勝ち！");
        }
    }
}

} // namespace vexlo::testing
