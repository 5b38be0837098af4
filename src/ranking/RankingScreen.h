#pragma once
// The ranking screen `mc_ranking`: one of the lists held in memory at a time (today's or the
// season's board of the current rule mode by wins or by rating, or a past season's final
// ranking), up to 201 rows of rank, avatar with frame and crown, nickname and score, and the
// player's own rank and score above the list.
//
// Three ways in: from a mode panel's ranking button (both tabs, today by rating), from the
// records screen for the current season (the season tab alone), and from the records screen
// for a past season (the past view: the season tab alone, its own back and tab handlers). The
// live views never read the database: a tab only redraws from memory.
//
// Rows are built once and reused: each row's frame and texts are made the first time a list
// that long is drawn and then only refilled, shown or hidden; pictures are views of the
// picture cache of ProfileIcons, so a redraw allocates no pixels.
//
// Not for: reading, ordering or caching the lists (the ranking model does that); the records
// screen below the past view.
//
// Traps:
// - A list that was never read (offline) is empty and shows the no-data message.
// - The home listeners are detached only when opened from the home; the records screen keeps
//   them attached under its cover, and closing puts the cover back under it.

#include "app/GameArea.h"
#include "ranking/RankingEntry.h"
#include "runtime/Events.h"
#include "runtime/ListenerList.h"
#include "runtime/SceneBinder.h"
#include "runtime/WeakHandle.h"

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vexlo {

class Bitmap;
class BitmapData;
class Button;
class Container;
class DisplayObject;
class Scroll;
class Shape;
class TextField;

class RankingScreen : public GameArea {
public:
    static constexpr double ROW_HEIGHT = 90;
    static constexpr double AVATAR_SIZE = 60;
    static constexpr double AVATAR_X = 10;
    static constexpr double AVATAR_Y = 16;
    static constexpr double FRAME_SCALE = 0.625;
    static constexpr double FRAME_X = 2.5;
    static constexpr double FRAME_Y = 8.5;
    static constexpr double CROWN_WIDTH = 30;
    static constexpr double CROWN_HEIGHT = 24;
    static constexpr double CROWN_X = 47;
    static constexpr double CROWN_Y = 59;
    static constexpr double CROWN_FONT_SIZE = 15;
    static constexpr double TAB_WIDTH = 240;
    static constexpr double FULL_TAB_WIDTH = 480;
    static constexpr double COVER_ALPHA = 0.7;
    static constexpr double BOTTOM_MARGIN = 9;
    static constexpr double SHORT_LIST_MARGIN = 20;
    static constexpr unsigned SELECTED_TAB = 0xFF0000;
    static constexpr unsigned UNSELECTED_TAB = 0x999999;
    static constexpr unsigned OWN_ROW = 0xD00000;

    // What one drawing shows: the list, the own-rank text and the own score, and whose row
    // is the player's (the signed-in id on live lists; the first of the linked ids on past ones).
    struct Contents {
        std::span<RankingRow const> rows;
        std::string myRank;
        double ownScore = 0;
        RankingOrder order = RankingOrder::Rating;
        bool past = false;
        // A live list: hidden under the season-ended message while the server is past this
        // release's season.
        bool live = true;
    };

    // One drawn row, for the screen's tests and the benchmark.
    struct RowView {
        TextField* rank = nullptr;
        TextField* nickname = nullptr;
        TextField* score = nullptr;
        Bitmap* chara = nullptr;
        Bitmap* avatarFrame = nullptr;
        Bitmap* crown = nullptr;
        TextField* crownCount = nullptr;
        DisplayObject* frame = nullptr;
    };

    explicit RankingScreen(App& app);
    ~RankingScreen();

    void bind(SceneBinder const& ranking);

    // With a touch (a home panel's ranking button): both tabs, today by rating, the home
    // listeners detached. Without (the records screen, current season): the season tab alone.
    void showRanking(Event* tap = nullptr);
    void hideRanking(Event* tap = nullptr);
    void showWinsRanking();
    void showRatingRanking();
    void showAllTimeRanking();
    void showTodayRanking();

    // The past-season view of season N over the records screen (the current season opens the
    // live season board instead).
    void showPastRanking(int season);
    void hidePastRanking(Event* tap = nullptr);
    void showPastWinsRanking();
    void showPastRatingRanking();

    // Draws the list of a source ("today", "allTime" or "season" + N) and kind ("wins",
    // "rating") of the current rule mode; anything else draws an empty list with empty values.
    void createRankingContents(std::string const& source, std::string const& kind);
    // Draws given contents (what createRankingContents does once it has picked them).
    void drawContents(Contents const& contents);
    // Hides every row (they stay built for the next drawing).
    void deleteRankingContents();

    void showRankingInfo();
    void hideRankingInfo();

    // The two info texts of the player's language.
    std::vector<std::string> rankingInfos() const;

    bool shown() const;
    bool pastView() const { return _pastSeason > 0; }
    std::string const& selectedSource() const { return _source; }
    RankingOrder selectedOrder() const { return _kind; }
    // Rows shown by the last drawing.
    std::size_t rowCount() const { return _shownRows; }
    // Rows ever built (they are reused).
    std::size_t rowsBuilt() const { return _rows.size(); }
    RowView row(std::size_t i) const;
    // Draws since the launch (a touch on a selected tab draws nothing).
    std::size_t drawCount() const { return _draws; }
    Scroll* scroll() const { return _scroll.get(); }

private:
    struct Row {
        WeakHandle<DisplayObject> frame;
        WeakHandle<TextField> rank;
        WeakHandle<TextField> nickname;
        WeakHandle<TextField> score;
        WeakHandle<Bitmap> chara;
        WeakHandle<Bitmap> avatarFrame;
        WeakHandle<Bitmap> crown;
        WeakHandle<TextField> crownCount;
    };

    struct Picked {
        std::span<RankingRow const> rows;
        std::string myRank;
        double ownScore = 0;
        bool past = false;
    };
    // The list, own-rank text and own score of a source and kind in the current rule mode;
    // none for a source that names no list.
    std::optional<Picked> pick(std::string const& source, RankingOrder kind) const;
    // Shows season N's final list of the current rule mode, read once per run.
    void showPastList(int season, RankingOrder kind);
    // The cover under the screen, its frame touchable, the labels of the language.
    void open();
    void selectSourceTab(bool today);
    void selectKindTab(RankingOrder kind);
    void layoutTabs(bool todayShown);
    void attach(bool past);
    void detach();
    void redraw();
    Row& buildRow(std::size_t i);
    void fillRow(std::size_t i, RankingEntry const& entry, RankingOrder order, bool own);
    void showProfileIconOnRanking(std::string const& charaId, std::size_t i, double y);
    void showAvatarFrameOnRanking(std::string const& frameId, std::size_t i, double y);
    void showCrownIconOnRanking(std::size_t i, double y, int count);
    // A picture drawn once at the size a row shows it (avatar, frame, crown), in the row's
    // points: where its top-left corner lies from the spot it is drawn at, and its scale.
    struct RowPicture {
        std::shared_ptr<BitmapData> data;
        double x = 0;
        double y = 0;
        double scaleX = 1;
        double scaleY = 1;
    };
    RowPicture const& rowPicture(std::string const& key, std::unique_ptr<Bitmap> view);
    static void place(Bitmap& bitmap, RowPicture const& picture, double x, double y);
    void setUpScroll(double listHeight);
    // The row drawn as the player's: the first with the signed-in id (live lists) or with one
    // of the linked ids (past lists).
    std::optional<std::size_t> ownRowIndex(std::span<RankingRow const> rows, bool past) const;
    TextField& makeCrownCount();

    struct View {
        Bound<Container> screen;
        Bound<TextField> tf_today;
        Bound<TextField> tf_allTime;
        Bound<TextField> tf_wins;
        Bound<TextField> tf_rating;
        Bound<DisplayObject> mc_eraser;
        Bound<TextField> tf_rankingTitle;
        Bound<TextField> tf_ranking;
        Bound<TextField> tf_bestScoreTitle;
        Bound<TextField> tf_bestScore;
        Bound<TextField> tf_info;
        Bound<Container> mc_list;
        Bound<Shape> mc_mask;
        Bound<Shape> mc_frame;
        Bound<TextField> tf_error;
        Bound<Button> btn_back;
        Bound<TextField> tf_back;
        Bound<Button> btn_info;
        // The row templates inside mc_list.
        Bound<Shape> rowFrame;
        Bound<TextField> rowRank;
        Bound<TextField> rowNickname;
        Bound<TextField> rowScore;
    };
    View _view;
    WeakHandle<Bitmap> _rowFrameBitmap;
    std::vector<Row> _rows;
    // "chara" + id, "frame" + id and "crown", for the run (made from ProfileIcons' pictures).
    std::map<std::string, RowPicture> _rowPictures;
    std::size_t _shownRows = 0;
    std::size_t _draws = 0;
    std::unique_ptr<Scroll> _scroll;
    struct Handler {
        WeakHandle<DisplayObject> object;
        HandlerId id;
        EventType type;
    };
    std::vector<Handler> _handlers;
    ListenerId _escape = 0;
    bool _todaySelected = true;
    std::string _source = "today";
    RankingOrder _kind = RankingOrder::Rating;
    // The season of the past view, 0 outside it.
    int _pastSeason = 0;
    bool _openedFromHome = false;
};

} // namespace vexlo
