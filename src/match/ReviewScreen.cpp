/*
 * Keeps finished matches as text records and shows them on one screen, either as a list of past
 * matches or as a turn-by-turn review of one. rememberMatch() appends a record; showKeptReview()
 * parses it again, has it analysed and lays out the result, while showPastMatches() builds a
 * tappable row per record. Both views share one list container: they open the screen, call
 * clearList(), add their elements and end in finishList(), which sets the scroll range. bind() has
 * to run before the screen is opened, since the builders copy text fields bound there.
 */
#include "match/ReviewScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/PlayerData.h"
#include "app/SoundEffects.h"
#include "rules/ItemNames.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "ui/ButtonOnScroll.h"
#include "ui/Scroll.h"

#include <cstdio>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t ROW_SHADE = 0xF2F6FC;
constexpr std::uint32_t ROW_PLAIN = 0xFFFFFF;
constexpr std::uint32_t CERTAIN_SHADE = 0xFFF3C4;

std::uint32_t verdictColor(GuessVerdict verdict)
{
    switch (verdict) {
    case GuessVerdict::Best:
        return 0x2E9E5B;
    case GuessVerdict::Good:
        return 0x2F7BD8;
    case GuessVerdict::Inaccurate:
        return 0xE07A1F;
    case GuessVerdict::Lucky:
        return 0x9B51E0;
    }
    // Reached only by a value outside the four verdicts; a plain dark colour is used then.
    return 0x1B2A4A;
}

// Gives a fixed single decimal, so 3.14159 reads "3.1", where std::to_string would print six
// decimals.
std::string oneDecimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

} // namespace

ReviewScreen::ReviewScreen(App& app)
    : GameArea(app)
{
}

// Defined here because the header only forward-declares Scroll, and destroying the unique_ptr
// needs the complete type.
ReviewScreen::~ReviewScreen() = default;

void ReviewScreen::bind(SceneBinder const& review, SceneBinder const& game)
{
    _view.screen = review.root();
    review.bind(_view.tf_title, "tf_title");
    review.bind(_view.tf_summary, "tf_summary");
    review.bind(_view.tf_head1, "tf_head1");
    review.bind(_view.tf_head2, "tf_head2");
    review.bind(_view.mc_frame, "mc_frame");
    review.bind(_view.mc_mask, "mc_mask");
    review.bind(_view.mc_list, "mc_list");
    review.bind(_view.tf_turn, "mc_list.tf_turn");
    review.bind(_view.tf_cell, "mc_list.tf_cell");
    review.bind(_view.tf_verdict, "mc_list.tf_verdict");
    review.bind(_view.tf_note, "mc_list.tf_note");
    review.bind(_view.tf_match, "mc_list.tf_match");
    review.bind(_view.tf_empty, "tf_empty");
    review.bind(_view.btn_past, "btn_past");
    review.bind(_view.tf_past, "tf_past");
    review.bind(_view.btn_back, "btn_back");
    review.bind(_view.tf_back, "tf_back");
    game.bind(_view.btn_review, "btn_review");
    game.bind(_view.tf_review, "tf_review");
    // These five serve only as patterns that the builders duplicate, so they stay hidden; each
    // copy is made visible by itself.
    for (TextField* templ : {&*_view.tf_turn, &*_view.tf_cell, &*_view.tf_verdict, &*_view.tf_note, &*_view.tf_match})
        templ->setVisible(false);
}

// ---- keeping matches -------------------------------------------------------------------

void ReviewScreen::rememberMatch(MatchTranscript transcript, std::string const& result)
{
    // Also cleared by an empty match, so that the result screen's button doesn't offer an older
    // match as the one just played.
    _justKept = !transcript.events.empty();
    if (!_justKept)
        return; // nothing was played: nothing to review
    transcript.result = result;
    TextList& kept = _app.data._matchReviews;
    kept.push_back(writeTranscript(transcript));
    // Drops from the front, where the oldest are: with 21 records one goes. A stored list that was
    // longer still is cut to MAX_KEPT in the same step.
    if (kept.size() > MAX_KEPT)
        kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(MAX_KEPT));
    _app.data.store(kept);
    _app.data.flush();
}

void ReviewScreen::showResultButton()
{
    Button& button = *_view.btn_review;
    _view.tf_review->setText(_app.localizer.text("振り返り", "Review"));
    bool const any = _justKept && !_app.data._matchReviews.empty();
    button.setVisible(any);
    _view.tf_review->setVisible(any);
    // A handler id of 0 means no listener is attached. Without this test, showing the button twice
    // would add a second listener and a single tap would open the review twice.
    if (any && _resultHandler == 0)
        _resultHandler
            = _app.displayUtils.addMouseListener(button, EventType::Tap, [this](Event& tap) { showReview(&tap); });
}

void ReviewScreen::hideResultButton()
{
    if (_resultHandler != 0)
        _app.displayUtils.removeMouseListener(*_view.btn_review, EventType::Tap, _resultHandler);
    _resultHandler = 0;
    _view.btn_review->setVisible(false);
    _view.tf_review->setVisible(false);
}

// ---- the screen ------------------------------------------------------------------------

bool ReviewScreen::shown() const
{
    // The bound() test comes first so that the question can be asked before bind() has run.
    return _view.screen.bound() && _view.screen->visible();
}

void ReviewScreen::openScreen()
{
    Container& screen = *_view.screen;
    Localizer const& lang = _app.localizer;
    // Going between the past matches and a review calls this while the screen is already up. The
    // cover is put up only on the first opening, to match the single hideCover() in hideReview().
    if (!shown())
        _app.covers.showCoverUnder(screen, COVER_ALPHA);
    _view.mc_frame->setMouseEnabled(true);
    _view.tf_title->setText(lang.text("振り返り", "Review"));
    _view.tf_past->setText(lang.text("過去の対戦", "Past matches"));
    _view.tf_back->setText(lang.text("もどる", "Back"));
    if (_backHandler == 0)
        _backHandler = _app.displayUtils.addMouseListener(
            *_view.btn_back, EventType::Tap, [this](Event& tap) { hideReview(&tap); });
    if (_pastHandler == 0)
        _pastHandler = _app.displayUtils.addMouseListener(
            *_view.btn_past, EventType::Tap, [this](Event& tap) { showPastMatches(&tap); });
    // Escape closes without a tap event, so hideReview() plays no click sound for it.
    if (!_escape)
        _escape = _app.keyboard.onKey([this](KeyInput const& key) {
            if (key.key == KeyCode::Escape)
                hideReview();
        });
    screen.setVisible(true);
}

void ReviewScreen::hideReview(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // The scroll object outlives the closing; finishList() resumes it when the next list has been
    // built.
    if (_scroll)
        _scroll->pause();
    clearList();
    // The pairs hold the address of each handler member, so that resetting it to 0 here reaches
    // the member and the next openScreen() attaches the listener again.
    for (auto [button, handler] :
        {std::pair {&*_view.btn_back, &_backHandler}, std::pair {&*_view.btn_past, &_pastHandler}}) {
        if (*handler != 0)
            _app.displayUtils.removeMouseListener(*button, EventType::Tap, *handler);
        *handler = 0;
    }
    _app.keyboard.remove(_escape);
    _escape = 0;
    _view.screen->setVisible(false);
    // Screen and cover are gone before the closing action runs, so that it can put up its own. The
    // exchange empties _onClose first: an action that opens the screen again can set a new one
    // without its being lost, and the old one doesn't run twice.
    _app.covers.hideCover();
    // A copy: the action may open the screen again.
    if (std::function<void()> const onClose = std::exchange(_onClose, nullptr))
        onClose();
}

void ReviewScreen::showReview(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // With nothing kept there is no newest index, and size() - 1 would wrap around. The past list
    // opens instead and shows its "No matches kept yet" text.
    if (_app.data._matchReviews.empty()) {
        showPastMatches();
        return;
    }
    showKeptReview(_app.data._matchReviews.size() - 1);
}

void ReviewScreen::showKeptReview(std::size_t index)
{
    TextList const& kept = _app.data._matchReviews;
    // Checked before anything is opened or cleared, so an index out of range leaves the screen as
    // it was.
    if (index >= kept.size())
        return;
    openScreen();
    clearList();
    // Undoes what showPastMatches() hid, since both views use the same objects. The two column
    // heads are set later, by buildReview() or buildUnreadable().
    _view.btn_past->setVisible(true);
    _view.tf_past->setVisible(true);
    _view.tf_empty->setVisible(false);
    ParsedTranscript const parsed = parseTranscript(kept[index]);
    if (!parsed.transcript) {
        buildUnreadable(parsed.error.line);
        return;
    }
    // Only the record is kept, not its analysis, so the analysis is worked out anew at each
    // opening.
    buildReview(*parsed.transcript, reviewMatch(*parsed.transcript));
}

void ReviewScreen::showPastMatches(Event* tap, std::function<void()> onClose)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // An empty action leaves the earlier one in place. The review's own "past matches" button
    // passes none, so the action given when the screen was first opened still runs on closing.
    if (onClose)
        _onClose = std::move(onClose);
    Localizer const& lang = _app.localizer;
    openScreen();
    clearList();
    _view.btn_past->setVisible(false);
    _view.tf_past->setVisible(false);
    _view.tf_head1->setVisible(false);
    _view.tf_head2->setVisible(false);
    _view.tf_summary->setText(lang.text("最近の20戦まで", "Up to your last 20 matches"));
    TextList const& kept = _app.data._matchReviews;
    _view.tf_empty->setText(lang.text("まだ対戦の記録がありません", "No matches kept yet"));
    _view.tf_empty->setVisible(kept.empty());
    double y = 0;
    for (std::size_t back = 0; back < kept.size(); ++back) {
        // Turns the place in the list into the place in the store: with 3 kept, the first row
        // (back 0) opens index 2, the newest. The row shows back + 1, while its button captures
        // the index.
        std::size_t const index = kept.size() - 1 - back;
        ParsedTranscript const parsed = parseTranscript(kept[index]);
        std::string line = std::to_string(back + 1) + ".  ";
        // A damaged record still gets a row and its number. Tapping it leads to buildUnreadable(),
        // which names the line where parsing stopped.
        if (!parsed.transcript) {
            line += lang.text("読めない記録", "Unreadable record");
        } else {
            MatchTranscript const& match = *parsed.transcript;
            switch (match.ruleMode) {
            case RuleMode::Normal:
                line += lang.text("ノーマル", "Normal");
                break;
            case RuleMode::Item:
                line += lang.text("アイテム", "Item");
                break;
            case RuleMode::Four:
                line += lang.text("4桁", "4-Digit");
                break;
            }
            line += "  ";
            // With another result text, the row simply goes without an outcome.
            if (match.result == "win")
                line += lang.text("勝ち", "Won");
            else if (match.result == "lose")
                line += lang.text("負け", "Lost");
            else if (match.result == "draw")
                line += lang.text("引き分け", "Draw");
            int guesses = 0;
            // Side 1 is the local player, so the opponent's guesses aren't counted.
            for (MatchEvent const& event : match.events)
                guesses += event.side == 1 && event.kind == MatchEventKind::Guess ? 1 : 0;
            line += "  " + std::to_string(guesses) + lang.text("手", guesses == 1 ? " guess" : " guesses");
        }
        // Named by place, newest first (tf_match0), so a script can open one.
        TextField& row = _app.displayUtils.duplicateTextField(
            *_view.tf_match, "tf_match" + std::to_string(back), _view.tf_match->x(), y);
        row.setText(line);
        row.setVisible(true);
        row.setBackground(true);
        row.setBackgroundColor(back % 2 == 0 ? ROW_SHADE : ROW_PLAIN);
        row.setBoxSize(_view.tf_match->boxWidth(), _view.tf_match->boxHeight());
        // The row goes inside the button, which is why it isn't entered in _elements: clearList()
        // disposes of it through _rowButtons.
        ButtonOnScroll& button
            = ButtonOnScroll::wrap(row, BUTTON_THRESHOLD, [this, index](ButtonOnScroll::Params const&) {
                  _app.sound.playSE(SoundEffects::_clickSE);
                  // Rebuilding disposes this very button: leave the dispatch first.
                  _app.tweens.delayedCall(_timers, 0, [this, index] { showKeptReview(index); });
              });
        _rowButtons.push_back(&button);
        y += _view.tf_match->boxHeight() + ROW_GAP;
    }
    finishList(y);
}

// Has to run before each build. Past-match rows go with their buttons, and the other elements
// through weak handles, so one that has already gone is skipped. Both lists are emptied at once,
// because the button pointers are of no use after dispose().
void ReviewScreen::clearList()
{
    for (ButtonOnScroll* button : _rowButtons)
        button->dispose();
    _rowButtons.clear();
    for (WeakHandle<DisplayObject> const& element : _elements) {
        if (DisplayObject* object = element.get())
            _app.displayUtils.remove(object, false);
    }
    _elements.clear();
}

// A build fills either _elements or _rowButtons, as clearList() empties both beforehand, so the
// result holds the elements of one view in the order they were added.
std::vector<DisplayObject*> ReviewScreen::listElements() const
{
    std::vector<DisplayObject*> elements;
    for (WeakHandle<DisplayObject> const& element : _elements)
        if (DisplayObject* object = element.get())
            elements.push_back(object);
    // The rows of the past matches, inside their buttons.
    for (ButtonOnScroll* button : _rowButtons)
        if (button->numChildren() > 0)
            elements.push_back(&button->childAt(0));
    return elements;
}

// Copies a pattern under a unique name, such as tf_cell7 for a count of 7, and records it for
// clearList(). The box keeps the pattern's size; callers that need another set it afterwards from
// the text's height.
TextField& ReviewScreen::addText(TextField& source, double x, double y, std::string const& text)
{
    TextField& field = _app.displayUtils.duplicateTextField(source, source.name() + std::to_string(_counter++), x, y);
    field.setText(text);
    field.setVisible(true);
    _elements.emplace_back(&field);
    return field;
}

// Takes the height of the built content, measured from the list's top, and sets how far the list
// may travel.
void ReviewScreen::finishList(double bottom)
{
    Container& list = *_view.mc_list;
    Shape const& mask = *_view.mc_mask;
    if (!_scroll)
        // The whole screen hears the presses, so that a drag begun on a row's button scrolls too
        // (the mask still limits where a drag may start).
        _scroll = std::make_unique<Scroll>(
            _app.stage, *_view.screen, &*_view.mc_mask, list, true, 0, 0, _app._targetFrameRate, 1);
    // Paused while position and limits change. The list goes back to the top, as the scroll object
    // is reused and the list before may have been left scrolled.
    _scroll->pause();
    list.setY(mask.y());
    _scroll->setMax(mask.y());
    // The minimum is the list's y when scrolled to the end. With a mask at y 100 and 400 high,
    // content of 300 fits and the minimum equals the maximum, 100, so nothing scrolls. Content of
    // 600 gives 100 + 400 - 609 = -109, which puts its end at 491, BOTTOM_MARGIN above the mask's
    // lower edge at 500.
    _scroll->setMin(
        bottom + SHORT_LIST_MARGIN <= mask.height() ? mask.y() : mask.y() + mask.height() - (bottom + BOTTOM_MARGIN));
    _scroll->resume();
    // The rows are touch targets only through their wrappers.
    for (ButtonOnScroll* button : _rowButtons)
        button->resume();
}

void ReviewScreen::buildUnreadable(int line)
{
    Localizer const& lang = _app.localizer;
    _view.tf_summary->setText("");
    _view.tf_head1->setVisible(false);
    _view.tf_head2->setVisible(false);
    std::string const where = std::to_string(line);
    TextField& note = addText(*_view.tf_note, 0, 40,
        lang.text("この記録は読めません（" + where + "行目）", "This record can't be read (line " + where + ")."));
    // Sized after the text is set, since the height depends on how the message wraps.
    note.setBoxSize(_view.tf_note->boxWidth(), note.textHeight() + 6);
    finishList(note.y() + note.height());
}

// Lays out one row per turn with a cell for each side. A cell's text is gathered first, from item
// notes, the guess with its analysis and the markers; then the cell is made and measured, and last
// both cells are brought to the same height.
void ReviewScreen::buildReview(MatchTranscript const& match, MatchReview const& review)
{
    Localizer const& lang = _app.localizer;
    std::string summary;
    switch (match.ruleMode) {
    case RuleMode::Normal:
        summary = lang.text("ノーマルモード", "Normal Mode");
        break;
    case RuleMode::Item:
        summary = lang.text("アイテムモード", "Item Mode");
        break;
    case RuleMode::Four:
        summary = lang.text("4桁モード", "4-Digit Mode");
        break;
    }
    if (match.result == "win")
        summary += lang.text("・勝ち", " · won");
    else if (match.result == "lose")
        summary += lang.text("・負け", " · lost");
    else if (match.result == "draw")
        summary += lang.text("・引き分け", " · draw");
    _view.tf_summary->setText(summary);
    _view.tf_head1->setText(lang.text("あなたの読み", "Your deduction"));
    _view.tf_head2->setText(lang.text("相手の読み", "Opponent's deduction"));
    _view.tf_head1->setVisible(true);
    _view.tf_head2->setVisible(true);

    // Taken from all events and not just guesses, so a turn in which only items were used still
    // gets its row. With no events it stays 0 and the list is empty.
    int lastTurn = 0;
    for (MatchEvent const& event : match.events)
        lastTurn = std::max(lastTurn, event.turn);

    // What each side saw in each turn besides its guess: its own items' answers and the
    // other side's Shuffle or Change.
    auto const notesOf = [&](int side, int turn) {
        std::string notes;
        for (MatchEvent const& event : match.events) {
            if (event.turn != turn)
                continue;
            std::string note;
            if (event.side == side && event.kind == MatchEventKind::HighLow) {
                note = "High/Low " + event.number;
            } else if (event.side == side && event.kind == MatchEventKind::Shot) {
                std::string const digit(1, event.digit);
                // Positions count from 0 and players from 1, so position 2 reads "card 3". A
                // negative position means that the digit isn't in the number.
                std::string const card = std::to_string(event.position + 1);
                note = event.position < 0
                    ? lang.text("Shot " + digit + "：なし", "Shot " + digit + ": absent")
                    : lang.text("Shot " + digit + "：" + card + "枚目", "Shot " + digit + ": card " + card);
            } else if (event.side != side && event.kind == MatchEventKind::Shuffle) {
                // Told from the local player's side: in the opponent's column the user is "you".
                note = side == 1 ? lang.text("相手が並べ替え", "Opponent reordered")
                                 : lang.text("あなたが並べ替え", "You reordered");
            } else if (event.side != side && event.kind == MatchEventKind::Change) {
                note = side == 1 ? lang.text("相手が1枚交換", "Opponent changed a card")
                                 : lang.text("あなたが1枚交換", "You changed a card");
            }
            // Still empty for guesses, which the cell shows separately, and for events that this
            // side isn't told about, such as the other side's High/Low.
            if (!note.empty())
                notes += note + "\n";
        }
        return notes;
    };
    auto const guessOf = [&](int side, int turn) -> GuessReview const* {
        // Sides are numbered 1 and 2 but stored from 0. The pointer returned leads into the
        // review, which outlives this build; it is null when the side made no guess in that turn.
        for (GuessReview const& line : review.sides[static_cast<std::size_t>(side - 1)].guesses)
            if (line.turn == turn)
                return &line;
        return nullptr;
    };

    TextField& cellTemplate = *_view.tf_cell;
    TextField& verdictTemplate = *_view.tf_verdict;
    double const cellWidth = cellTemplate.boxWidth();
    double y = 0;
    for (int turn = 1; turn <= lastTurn; ++turn) {
        double rowHeight = 0;
        std::array<TextField*, 2> cells {};
        for (int side = 1; side <= 2; ++side) {
            SideReview const& sideReview = review.sides[static_cast<std::size_t>(side - 1)];
            std::string text = notesOf(side, turn);
            GuessReview const* line = guessOf(side, turn);
            TextField* verdict = nullptr;
            // Side 1 stands at the pattern's own x, side 2 SIDE2_X further right.
            double const x = cellTemplate.x() + (side - 1) * SIDE2_X;
            if (line) {
                text += line->guess + "   " + std::to_string(line->score.hits) + "H "
                    + std::to_string(line->score.blows) + "B\n";
                // A guess without analysis shows only its digits and score, with no counts, best
                // guess or verdict.
                if (line->analysed) {
                    text += std::to_string(line->before) + " → " + std::to_string(line->after)
                        + lang.text("通り", " left") + "\n";
                    text += lang.text("最善 ", "Best ") + line->bestGuess + lang.text("（平均残り", " (avg left ")
                        + oneDecimal(line->bestExpectedLeft) + lang.text("）", ")");
                    std::string const name = [&] {
                        switch (line->verdict) {
                        case GuessVerdict::Best:
                            return lang.text("最善", "Best");
                        case GuessVerdict::Good:
                            return lang.text("好手", "Good");
                        case GuessVerdict::Inaccurate:
                            return lang.text("疑問手", "Inaccurate");
                        case GuessVerdict::Lucky:
                            return lang.text("幸運", "Lucky");
                        }
                        return std::string();
                    }();
                    verdict = &addText(verdictTemplate, x, y + 4, name);
                    TextFormat format = verdict->defaultTextFormat();
                    format.color = verdictColor(line->verdict);
                    verdict->setDefaultTextFormat(format);
                    verdict->setText(name);
                }
            }
            // Both markers are tested outside the guess block, so they also show in a turn where
            // this side made no guess.
            if (sideReview.certainTurn == turn)
                text += lang.text("\n★ ここで答えが確定", "\n★ Secret certain here");
            if (sideReview.inconsistentFromTurn == turn)
                text += lang.text("\nこの回から記録が合いません", "\nThe record stops adding up here");
            // Notes and score lines end in a line break; one left at the end would add an empty
            // line to the measured height.
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            // No verdict can be left without its cell here, because a guess always puts text in.
            if (text.empty())
                continue;
            TextField& cell = addText(cellTemplate, x, y, text);
            cell.setBoxSize(cellWidth, cell.textHeight() + 8);
            cell.setBackground(true);
            cell.setBackgroundColor(
                sideReview.certainTurn == turn ? CERTAIN_SHADE : (turn % 2 == 1 ? ROW_SHADE : ROW_PLAIN));
            // The verdict was added before the cell, whose filled background would cover it, so it
            // is moved to the front of the list.
            if (verdict) {
                // Over the cell's background, at its top right.
                _view.mc_list->setChildIndex(*verdict, _view.mc_list->numChildren() - 1);
            }
            cells[static_cast<std::size_t>(side - 1)] = &cell;
            rowHeight = std::max(rowHeight, cell.height());
        }
        // A turn with nothing to show on either side takes no space and no turn number.
        if (rowHeight == 0)
            continue;
        // The taller cell sets the row: heights of 60 and 92 both become 92, and the next row
        // starts at y + 92 + ROW_GAP, 100 further down. A side with no text has a null entry and
        // leaves its column blank.
        for (TextField* cell : cells)
            if (cell)
                cell->setBoxSize(cellWidth, rowHeight);
        addText(*_view.tf_turn, _view.tf_turn->x(), y + 4, std::to_string(turn));
        y += rowHeight + ROW_GAP;
    }
    finishList(y);
}

} // namespace vexlo
