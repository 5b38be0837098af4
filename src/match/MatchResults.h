#pragma once
// The end of a match: `endGame` closes it once, has the match's outcome (MatchOutcome) write
// every record it changes, shows the result, then offers the result screen with Play Again,
// back and share.
//
// Every record change is flushed before endGame returns, so the result screen never shows
// something the save store does not hold. The fair-play records after a random match are the
// FairPlayGuard's; the calls into the ranking and review rules of online play are hooks here
// until those areas exist.

#include "app/GameArea.h"
#include "match/MatchOutcome.h"
#include "match/ResultShare.h"
#include "runtime/Button.h"
#include "runtime/Events.h"
#include "runtime/SceneBinder.h"
#include "runtime/TextField.h"
#include "runtime/WeakHandle.h"

#include <functional>
#include <string>
#include <vector>

namespace vexlo {

class MatchResults : public GameArea {
public:
    static constexpr double RESULT_UI_DELAY_SECONDS = 3;
    static constexpr double RESULT_BACK_Y = 918;

    using GameArea::GameArea;

    // Binds the result objects of `mc_game` once, right after the screens are built.
    void bind(SceneBinder const& game);

    void endGame(std::string const& result, std::string const& reason);
    void showResultUI();
    void hideResultUI();
    void goHome(Event* tap = nullptr);
    void retryGame(Event* tap = nullptr);
    void showConfetti(double x = 0, double y = 0);
    void shareResult(Event* tap = nullptr);

    // ---- hooks of the missions, rankings and the review prompt (no effect yet) ----
    void updateMissions();
    void updateTodayWins(RuleMode ruleMode, int wins);
    void updateTodayRating(RuleMode ruleMode);
    void sendAllTimeBestScore(RuleMode ruleMode);
    void sendTodayBestScore(RuleMode ruleMode);
    void requestReviewIfDue(std::string const& result);

    // The opponent's rating in a random match (set by matchmaking).
    double _rating2 = 1500;
    ResultShare share {_app};

private:
    struct View {
        Bound<TextField> tf_countdown; // mc_buttonsBG.tf_countdown
        Bound<DisplayObject> mc_clockFace; // mc_buttonsBG.mc_clockFace
        Bound<DisplayObject> mc_win;
        Bound<DisplayObject> mc_lose;
        Bound<DisplayObject> mc_draw;
        Bound<TextField> tf_history;
        Bound<TextField> tf_rateChange;
        Bound<Button> btn_retry;
        Bound<TextField> tf_retry;
        Bound<Button> btn_share;
        Bound<TextField> tf_share;
    };

    // The facts of the match that has just ended, as the match flow leaves them.
    MatchFacts matchFacts(MatchResult result, std::string const& reason) const;
    // The mark, the record line and the rating line of the result.
    void showResult(MatchFacts const& facts, RecordedMatch const& recorded);
    void detachResultHandlers();
    void leaveResultScreen(Event* tap, std::function<void()> then);

    HandlerId _retryHandler = 0;
    HandlerId _shareHandler = 0;
    View _view;
};

} // namespace vexlo
