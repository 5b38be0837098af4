#pragma once
// The deduction review screen `mc_review`: the two sides' guesses turn by turn with the secrets
// still possible before and after each, the best guess beside it, its verdict, and the turn
// the secret became certain; and the list of the matches the save store keeps for it.
//
// Every match that ends is kept in `_matchReviews` as the text of its record (the newest
// last, at most MAX_KEPT). The result screen's review button opens the match just played; the
// review's "past matches" button and the single-play screen's review button list the kept
// ones, newest first, and a tap opens one.
//
// Not for: the analysis (rules/DeductionReview) or the match's records (MatchOutcome).
//
// Traps:
// - A kept record is outside input: it may be damaged or from another version. It is read
//   only here, and one that cannot be read shows as such; the save store is not changed by
//   reading it (nothing is written but the list itself when a match ends).
// - The list's Scroll is made on the first build and reused; its buttons are disposed on
//   every rebuild.

#include "app/GameArea.h"
#include "rules/DeductionReview.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/WeakHandle.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class Button;
class ButtonOnScroll;
class Container;
class DisplayObject;
class Scroll;
class Shape;
class TextField;

class ReviewScreen : public GameArea {
public:
    static constexpr std::size_t MAX_KEPT = 20;
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr double ROW_GAP = 8;
    static constexpr double SIDE2_X = 274; // the second side's column, from the list's left
    static constexpr double BOTTOM_MARGIN = 9;
    static constexpr double SHORT_LIST_MARGIN = 20;
    static constexpr double BUTTON_THRESHOLD = 20;

    explicit ReviewScreen(App& app);
    ~ReviewScreen();

    // Binds the named objects of `mc_review` and the review button of the result screen.
    void bind(SceneBinder const& review, SceneBinder const& game);

    // The match that has just ended, with its result from the local side, into the kept list.
    void rememberMatch(MatchTranscript transcript, std::string const& result);
    // The result screen's button: shown with the result screen, hidden with it.
    void showResultButton();
    void hideResultButton();

    // The review of kept match `index` (0 = the oldest kept); the newest with no index.
    void showReview(Event* tap = nullptr);
    void showKeptReview(std::size_t index);
    // The kept matches, newest first. `onClose` runs after the screen has closed (a screen
    // under it puts its cover back); it replaces any given before.
    void showPastMatches(Event* tap = nullptr, std::function<void()> onClose = {});
    void hideReview(Event* tap = nullptr);

    bool shown() const;
    // The list's elements of the last build, in order.
    std::vector<DisplayObject*> listElements() const;
    Scroll* scroll() const { return _scroll.get(); }

private:
    void openScreen();
    void clearList();
    void finishList(double bottom);
    void buildReview(MatchTranscript const& transcript, MatchReview const& review);
    void buildUnreadable(int line);
    TextField& addText(TextField& source, double x, double y, std::string const& text);

    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_title;
        Bound<TextField> tf_summary;
        Bound<TextField> tf_head1;
        Bound<TextField> tf_head2;
        Bound<Shape> mc_frame;
        Bound<Shape> mc_mask;
        Bound<Container> mc_list;
        Bound<TextField> tf_turn;
        Bound<TextField> tf_cell;
        Bound<TextField> tf_verdict;
        Bound<TextField> tf_note;
        Bound<TextField> tf_match;
        Bound<TextField> tf_empty;
        Bound<Button> btn_past;
        Bound<TextField> tf_past;
        Bound<Button> btn_back;
        Bound<TextField> tf_back;
        Bound<Button> btn_review; // mc_game
        Bound<TextField> tf_review; // mc_game
    };
    View _view;
    std::vector<WeakHandle<DisplayObject>> _elements;
    std::vector<ButtonOnScroll*> _rowButtons;
    std::unique_ptr<Scroll> _scroll;
    HandlerId _resultHandler = 0;
    HandlerId _pastHandler = 0;
    HandlerId _backHandler = 0;
    ListenerId _escape = 0;
    std::function<void()> _onClose;
    bool _justKept = false; // the match that ended last is the newest kept
    int _counter = 0; // names of built elements stay unique across rebuilds
};

} // namespace vexlo
