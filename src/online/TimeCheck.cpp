/*
 * Runs one clock check as a chain: refresh the token, ask the server for its time, compare, then
 * either run the caller's two actions or show an alert. trustClock is the shared exit for a passed
 * check and for cases that prove nothing about the clock. The two failing exits set
 * `_timeIsCorrect` to false and release `_nowTestingTime` before their alert.
 */
#include "online/TimeCheck.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "net/Backend.h"
#include "progression/MissionsScreen.h"
#include "ranking/Ranking.h"

namespace vexlo {

// Both bounds are exclusive: a device 59999 ms behind passes, one 60000 ms behind does not. A NaN
// on either side fails, as its comparisons are false.
bool TimeCheck::clockGapAcceptable(double serverMs, double deviceMs)
{
    double const gap = serverMs - deviceMs;
    return gap > -MAX_CLOCK_GAP_MS && gap < MAX_CLOCK_GAP_MS;
}

void TimeCheck::testTimeIsCorrect(Action first, Action second)
{
    if (_nowTestingTime)
        return;
    _nowTestingTime = true;
    net::AuthClient& auth = _app.backend->auth();
    if (!auth.signedIn()) {
        trustClock(first, second);
        return;
    }
    auth.getIdToken(true,
        [this, span = _timers.span(), first = std::move(first), second = std::move(second)](
            std::string const& idToken) mutable {
            if (!span)
                return;
            // A token that cannot be refreshed says nothing about the clock.
            if (idToken.empty()) {
                trustClock(first, second);
                return;
            }
            askServer(std::move(first), std::move(second));
        });
}

void TimeCheck::askServer(Action first, Action second)
{
    std::string const uid = _app.backend->auth().uid();
    _app.backend->functions().call(DATE_FUNCTION, uid,
        [this, span = _timers.span(), first = std::move(first), second = std::move(second)](
            net::CallableResult const& answer) {
            if (!span)
                return;
            if (!answer.answered) {
                _timeIsCorrect = false;
                _nowTestingTime = false;
                showNetworkError();
                return;
            }
            // Stays null unless the result is an object with a numeric "timestamp". It points into
            // the answer, so it is used only inside this callback.
            nlohmann::json const* timestamp = nullptr;
            if (answer.result && answer.result->is_object()) {
                auto const it = answer.result->find("timestamp");
                if (it != answer.result->end() && it->is_number())
                    timestamp = &*it;
            }
            // An answer that cannot be read is no evidence against the clock.
            if (!timestamp || timestamp->get<double>() == 0) {
                trustClock(first, second);
                return;
            }
            if (!clockGapAcceptable(timestamp->get<double>(), _app.loop.clock().nowMs())) {
                _timeIsCorrect = false;
                _nowTestingTime = false;
                showTimeError();
                return;
            }
            trustClock(first, second);
        });
}

// Both flags are settled before the actions run, so an action sees a trusted clock and may itself
// start another check.
void TimeCheck::trustClock(Action const& first, Action const& second)
{
    _timeIsCorrect = true;
    _nowTestingTime = false;
    // Either action may be empty, as both default to that, and calling an empty std::function
    // throws.
    if (first)
        first();
    if (second)
        second();
}

void TimeCheck::showNetworkError()
{
    _app.missions.hideMissions();
    // Without a checked clock nothing is submitted or read at start-up.
    _app.ranking.showTodayRankingUnavailable();
    Localizer const& lang = _app.localizer;
    _app.alert.show(lang.text("通信エラー", "Error"),
        lang.text(
            "ネット接続状況が確認できないため一部の機能が無効になります。正常な動作が保証されませんのでご注意ください",
            "Please try again with a stable connection."),
        lang.text("とじる", "Close"));
}

void TimeCheck::showTimeError()
{
    _app.missions.hideMissions();
    _app.ranking.showTodayRankingUnavailable();
    Localizer const& lang = _app.localizer;
    _app.alert.show(lang.text("時刻設定エラー", "Error"),
        lang.text(
            "端末の時刻設定が不正確なため一部の機能が無効になります。正常な動作が保証されませんのでご注意ください",
            "Please check the time settings on your device and try again."),
        lang.text("とじる", "Close"));
}

} // namespace vexlo
