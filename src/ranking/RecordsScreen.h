#pragma once
// The records screen `mc_records`: the player's season history in the current rule mode, one
// block per season from the current one down to season 1 (period, rating, random-match record
// and win rate) with a button that opens that season's ranking. It lies over the home screen
// with a dim cover between the two; the home listeners stay attached, the cover swallows the
// touches meant for the home.
//
// The blocks are rebuilt at every opening, so they show the records as saved at that moment.
// While a ranking opened from here is up, this screen stays visible beneath it with its
// scrolling paused.
//
// Not for: the rankings themselves (RankingScreen), the records' bookkeeping (match results).
//
// Traps: a ranking button fires from inside its own dispatch; nothing it calls may rebuild the
// blocks (which would dispose the very button).

#include "app/GameArea.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/WeakHandle.h"

#include <memory>
#include <string>
#include <vector>

namespace vexlo {

class Bitmap;
class Button;
class ButtonOnScroll;
class Container;
class DisplayObject;
class Scroll;
class Shape;
class TextField;

class RecordsScreen : public GameArea {
public:
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr double TEXT_GAP = 22; // from a separator line to the next block's text
    static constexpr double TEXT_EXTRA_HEIGHT = 12;
    static constexpr double BUTTON_GAP = 20; // below the text's bottom
    static constexpr double CAPTION_GAP = 29;
    static constexpr double LINE_GAP = 94;
    static constexpr double BUTTON_THRESHOLD = 20;
    static constexpr double BOTTOM_MARGIN = 9;
    static constexpr double SHORT_LIST_MARGIN = 20;

    explicit RecordsScreen(App& app);
    ~RecordsScreen();

    void bind(SceneBinder const& records);

    void showRecords(Event* tap = nullptr);
    void hideRecords(Event* tap = nullptr);
    // Builds the blocks of the current rule mode, from the current season down to 1.
    void createRecordsContents();
    void deleteRecordsContents();

    // The text of season N's block in the player's language.
    std::string blockText(int season) const;

    bool shown() const;
    Container& screen() const;
    void pauseScrolling();
    void resumeScrolling();
    Scroll* scroll() const { return _scroll.get(); }
    // Season N's ranking button and block text while the blocks are built (else null).
    ButtonOnScroll* rankingButton(int season) const;
    TextField* block(int season) const;

private:
    struct Block {
        int season = 0;
        WeakHandle<Bitmap> line;
        WeakHandle<TextField> text;
        WeakHandle<TextField> caption;
        WeakHandle<ButtonOnScroll> button;
    };
    Bitmap& lineTemplate();

    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_title;
        Bound<Container> mc_list;
        Bound<Shape> mc_mask;
        Bound<Shape> mc_frame;
        Bound<TextField> tf_text;
        Bound<TextField> tf_ranking;
        Bound<Button> btn_ranking;
        Bound<Button> btn_back;
        Bound<TextField> tf_back;
    };
    View _view;
    WeakHandle<Bitmap> _line;
    std::vector<Block> _blocks;
    std::unique_ptr<Scroll> _scroll;
    HandlerId _backHandler = 0;
    ListenerId _escape = 0;
};

} // namespace vexlo
