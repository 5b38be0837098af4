/*
 * Shows one ranking list at a time, live or from a past season, above the home or the records
 * screen. Opening places the cover, sets the tabs, draws the list and attaches the handlers for
 * that kind of view; closing detaches them and restores the cover. A tab press updates _kind or
 * _todaySelected and leads through createRankingContents, which picks the rows, to drawContents,
 * which refills a pool of reusable row objects and resets the scroll. A past list that is not
 * cached is requested first and drawn when its answer arrives. bind has to run before the screen
 * is opened.
 */
#include "ranking/RankingScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "net/AuthClient.h"
#include "net/Backend.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileIcons.h"
#include "ranking/NewsScreen.h"
#include "ranking/PastSeasons.h"
#include "ranking/Ranking.h"
#include "ranking/RecordsScreen.h"
#include "ranking/RemoteConfigs.h"
#include "rules/ItemCatalog.h"
#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "runtime/Utf8.h"
#include "ui/Scroll.h"

#include <algorithm>
#include <charconv>

namespace vexlo {

namespace {

// The screens lie in one container in a fixed order, in which the records screen and the
// notice panel come after the ranking screen; the screens shown over another move above it.
void raiseAbove(DisplayObject& object, DisplayObject& below)
{
    Container* parent = object.parent();
    // Indexes can be compared only under a shared parent. An object that already lies higher is
    // left alone, since setting the index would pull it down. With the object at 2 and the other
    // at 5, taking it out shifts the other to 4 and the object lands at 5.
    if (!parent || below.parent() != parent || parent->childIndex(object) > parent->childIndex(below))
        return;
    // Moving a child up takes it out first: landing at the other's index puts it just above.
    parent->setChildIndex(object, parent->childIndex(below));
}

void setTextColor(TextField& field, std::uint32_t color)
{
    TextFormat format = field.defaultTextFormat();
    // The shortcut needs both formats to carry the colour already, because the default format and
    // the format of the present text are set separately and can differ.
    if (format.color == color && field.textFormat().color == color)
        return;
    format.color = color;
    field.setDefaultTextFormat(format);
    field.setTextFormat(format);
}

// A nickname wider than its box loses characters at the end for an ellipsis, rather than being
// cut inside a letter by the box's edge.
void setFittedText(TextField& field, std::string const& text)
{
    field.setText(text);
    double const room = field.boxWidth() - 2 * TextField::GUTTER;
    if (field.textWidth() <= room)
        return;
    std::string shortened = text;
    // Each pass drops one whole character and measures again with the ellipsis included: "Abcdef"
    // is tried as "Abcde…", then "Abcd…". Cutting at a character boundary keeps multi-byte letters
    // intact. If nothing fits, the field ends up with the ellipsis alone.
    while (!shortened.empty()) {
        shortened.resize(utf8::previousBoundary(shortened, shortened.size()));
        field.setText(shortened + "…");
        if (field.textWidth() <= room)
            return;
    }
}

std::string rowName(char const* kind, std::size_t i)
{
    // rowName("tf_rank", 3) gives "tf_rank3"; the number is the row index from 0, not the rank
    // drawn in the row.
    return kind + std::to_string(i);
}

} // namespace

RankingScreen::RankingScreen(App& app)
    : GameArea(app)
{
}

RankingScreen::~RankingScreen() = default;

void RankingScreen::bind(SceneBinder const& ranking)
{
    _view.screen = ranking.root();
    ranking.bind(_view.tf_today, "tf_today");
    ranking.bind(_view.tf_allTime, "tf_allTime");
    ranking.bind(_view.tf_wins, "tf_wins");
    ranking.bind(_view.tf_rating, "tf_rating");
    ranking.bind(_view.mc_eraser, "mc_eraser");
    ranking.bind(_view.tf_rankingTitle, "tf_rankingTitle");
    ranking.bind(_view.tf_ranking, "tf_ranking");
    ranking.bind(_view.tf_bestScoreTitle, "tf_bestScoreTitle");
    ranking.bind(_view.tf_bestScore, "tf_bestScore");
    ranking.bind(_view.tf_info, "tf_info");
    ranking.bind(_view.mc_list, "mc_list");
    ranking.bind(_view.mc_mask, "mc_mask");
    ranking.bind(_view.mc_frame, "mc_frame");
    ranking.bind(_view.tf_error, "tf_error");
    ranking.bind(_view.btn_back, "btn_back");
    ranking.bind(_view.tf_back, "tf_back");
    ranking.bind(_view.btn_info, "btn_info");
    // These four lie inside mc_list and serve as the templates that buildRow copies for each row,
    // so their positions and formats set the look of the whole list.
    ranking.bind(_view.rowFrame, "mc_list.mc_frame");
    ranking.bind(_view.rowRank, "mc_list.tf_rank");
    ranking.bind(_view.rowNickname, "mc_list.tf_nickname");
    ranking.bind(_view.rowScore, "mc_list.tf_bestScore");
    // The tabs are text fields used as buttons: attach gives them Press handlers, so they must
    // accept the mouse.
    for (TextField* tab : {&*_view.tf_today, &*_view.tf_allTime, &*_view.tf_wins, &*_view.tf_rating})
        tab->setMouseEnabled(true);
}

bool RankingScreen::shown() const
{
    // Testing bound() first lets other code ask before bind has run.
    return _view.screen.bound() && _view.screen->visible();
}

// ---- opening and closing ----

void RankingScreen::showRanking(Event* tap)
{
    // A tap means the screen was opened from the home. Null comes from showPastRanking for the
    // current season, which has already played the click; the today tab is then left out.
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.home.removeHomeListeners();
    _openedFromHome = tap != nullptr;
    // Zero marks the live view. It also makes a past-season answer that is still on its way fail
    // the season test in showPastList, so it cannot draw over this list.
    _pastSeason = 0;
    open();
    _view.tf_allTime->setText(_app.localizer.text("シーズン", "Season ") + std::to_string(_app._currentSeason));
    layoutTabs(_openedFromHome);
    selectSourceTab(_openedFromHome);
    selectKindTab(RankingOrder::Rating);
    createRankingContents(_openedFromHome ? "today" : "allTime", "rating");
    attach(false);
    _view.screen->setVisible(true);
}

void RankingScreen::hideRanking(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    if (_scroll)
        _scroll->pause();
    detach();
    _view.screen->setVisible(false);
    // Opened over the records screen, the cover goes back under that screen and its scrolling,
    // paused by showPastRanking, starts again. Opened from the home, the cover simply goes.
    if (_app.recordsScreen.shown()) {
        _app.covers.hideCover();
        _app.covers.showCoverUnder(_app.recordsScreen.screen(), COVER_ALPHA);
        _app.recordsScreen.resumeScrolling();
    } else {
        _app.covers.hideCover();
    }
    _app.home.addHomeListeners();
}

void RankingScreen::showPastRanking(int season)
{
    _app.sound.playSE(SoundEffects::_clickSE);
    if (_app.recordsScreen.shown())
        _app.recordsScreen.pauseScrolling();
    // The running season has no past list: its rows come from the live boards, so the live view
    // opens instead, without the today tab.
    if (season == _app._currentSeason) {
        showRanking(nullptr);
        return;
    }
    // Has to be set before showPastList asks for the list, because its answer is compared with
    // this value.
    _pastSeason = season;
    _openedFromHome = false;
    open();
    _view.tf_allTime->setText(_app.localizer.text("シーズン", "Season ") + std::to_string(season));
    layoutTabs(false);
    selectSourceTab(false);
    selectKindTab(RankingOrder::Rating);
    _source = seasonKey(season);
    showPastList(season, RankingOrder::Rating);
    attach(true);
    _view.screen->setVisible(true);
}

void RankingScreen::hidePastRanking(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    if (_scroll)
        _scroll->pause();
    detach();
    _view.screen->setVisible(false);
    // Cleared so that an answer arriving after the close no longer matches its season.
    _pastSeason = 0;
    _app.covers.hideCover();
    _app.covers.showCoverUnder(_app.recordsScreen.screen(), COVER_ALPHA);
    if (_app.recordsScreen.shown())
        _app.recordsScreen.resumeScrolling();
}

void RankingScreen::open()
{
    Container& screen = *_view.screen;
    // Raised before the cover is placed, because the cover is put relative to this screen.
    raiseAbove(screen, _app.screens.screen("mc_records"));
    // From the records screen the cover lies under that screen: it moves up under this one.
    _app.covers.hideCover();
    _app.covers.showCoverUnder(screen, COVER_ALPHA);
    _view.mc_frame->setMouseEnabled(true);
    Localizer const& text = _app.localizer;
    // Only the other language sets these labels; in Japanese they keep the texts they already
    // have.
    if (!text.japanese()) {
        _view.tf_today->setText("Today");
        _view.tf_rating->setText("Rating");
        _view.tf_wins->setText("Wins");
        _view.tf_info->setText("");
    }
    _view.tf_back->setText(text.text("もどる", "Back"));
}

void RankingScreen::layoutTabs(bool todayShown)
{
    TextField& allTime = *_view.tf_allTime;
    TextField& today = *_view.tf_today;
    today.setVisible(todayShown);
    _view.mc_eraser->setVisible(!todayShown);
    double const width = todayShown ? TAB_WIDTH : FULL_TAB_WIDTH;
    // The season tab grows leftwards over the today tab's place.
    allTime.setX(todayShown ? today.x() + TAB_WIDTH : today.x());
    allTime.setBoxSize(width, allTime.boxHeight());
}

// Records and colours the choice without drawing a list; the caller has to draw afterwards. redraw
// reads _todaySelected to choose the source.
void RankingScreen::selectSourceTab(bool today)
{
    _todaySelected = today;
    setTextColor(*_view.tf_today, today ? SELECTED_TAB : UNSELECTED_TAB);
    setTextColor(*_view.tf_allTime, today ? UNSELECTED_TAB : SELECTED_TAB);
}

// Besides colouring the tabs this sets _kind, which showPastList compares when an answer arrives.
// It therefore has to run before the list of the new tab is requested.
void RankingScreen::selectKindTab(RankingOrder kind)
{
    _kind = kind;
    setTextColor(*_view.tf_wins, kind == RankingOrder::Wins ? SELECTED_TAB : UNSELECTED_TAB);
    setTextColor(*_view.tf_rating, kind == RankingOrder::Rating ? SELECTED_TAB : UNSELECTED_TAB);
}

void RankingScreen::attach(bool past)
{
    // Removing the previous handlers first keeps one press from being handled twice, or by both
    // the live and the past view, when the screen is opened again.
    detach();
    auto on = [this](DisplayObject& object, EventType type, EventHandler handler) {
        // The object, the id and the event type are kept together because detach needs all three
        // to remove a listener.
        _handlers.push_back({&object, _app.displayUtils.addMouseListener(object, type, std::move(handler)), type});
    };
    // A past season has a single source, so its view gives the today and season tabs no handlers;
    // only the wins and rating tabs switch.
    if (past) {
        on(*_view.btn_back, EventType::Tap, [this](Event& tap) { hidePastRanking(&tap); });
        on(*_view.tf_wins, EventType::Press, [this](Event&) { showPastWinsRanking(); });
        on(*_view.tf_rating, EventType::Press, [this](Event&) { showPastRatingRanking(); });
    } else {
        on(*_view.btn_back, EventType::Tap, [this](Event& tap) { hideRanking(&tap); });
        on(*_view.tf_wins, EventType::Press, [this](Event&) { showWinsRanking(); });
        on(*_view.tf_rating, EventType::Press, [this](Event&) { showRatingRanking(); });
        on(*_view.tf_allTime, EventType::Press, [this](Event&) { showAllTimeRanking(); });
        on(*_view.tf_today, EventType::Press, [this](Event&) { showTodayRanking(); });
    }
    on(*_view.btn_info, EventType::Tap, [this](Event&) { showRankingInfo(); });
    // Escape is the back button, as on the other screens with one (not while the info is up).
    _escape = _app.keyboard.onKey([this](KeyInput const& key) {
        if (key.key != KeyCode::Escape || !shown() || _app.news.panelShown())
            return;
        _app.sound.playSE(SoundEffects::_clickSE);
        // Null is passed on because the click has just been played; a tap event would play it
        // again.
        if (pastView())
            hidePastRanking(nullptr);
        else
            hideRanking(nullptr);
    });
}

void RankingScreen::detach()
{
    for (Handler const& handler : _handlers)
        if (DisplayObject* target = handler.object.get())
            _app.displayUtils.removeMouseListener(*target, handler.type, handler.id);
    _handlers.clear();
    _app.keyboard.remove(_escape);
    // Closing calls detach and so does the next attach; zeroing keeps the second call from using
    // an old id.
    _escape = 0;
}

// ---- tabs ----

void RankingScreen::showWinsRanking()
{
    // Pressing the tab that is already selected does nothing, so the list keeps its scroll
    // position; a redraw would put it back at the top.
    if (_kind == RankingOrder::Wins)
        return;
    selectKindTab(RankingOrder::Wins);
    redraw();
}

void RankingScreen::showRatingRanking()
{
    if (_kind == RankingOrder::Rating)
        return;
    selectKindTab(RankingOrder::Rating);
    redraw();
}

void RankingScreen::showAllTimeRanking()
{
    if (!_todaySelected)
        return;
    selectSourceTab(false);
    redraw();
}

void RankingScreen::showTodayRanking()
{
    if (_todaySelected)
        return;
    selectSourceTab(true);
    redraw();
}

void RankingScreen::showPastWinsRanking()
{
    if (_kind == RankingOrder::Wins)
        return;
    selectKindTab(RankingOrder::Wins);
    // The old list must not go on scrolling while the new one is awaited. drawContents resumes the
    // scroll once the list is drawn, which for an uncached list is when the answer arrives.
    if (_scroll)
        _scroll->pause();
    showPastList(_pastSeason, RankingOrder::Wins);
}

void RankingScreen::showPastRatingRanking()
{
    if (_kind == RankingOrder::Rating)
        return;
    selectKindTab(RankingOrder::Rating);
    if (_scroll)
        _scroll->pause();
    showPastList(_pastSeason, RankingOrder::Rating);
}

void RankingScreen::redraw()
{
    // Stopped while the rows are exchanged; setUpScroll, at the end of the same path, starts it
    // again with the limits of the new list.
    if (_scroll)
        _scroll->pause();
    createRankingContents(_todaySelected ? "today" : "allTime", std::string(orderField(_kind)));
}

// ---- drawing ----

std::optional<RankingScreen::Picked> RankingScreen::pick(std::string const& source, RankingOrder order) const
{
    RuleMode const mode = _app.data._ruleMode;
    Picked picked;
    if (source == "today" || source == "allTime") {
        RankingBoardKind const board = source == "today" ? RankingBoardKind::Today : RankingBoardKind::AllTime;
        picked.rows = _app.ranking.list(mode, board, order).rows;
        picked.myRank = _app.ranking.myRankText(mode, board, order);
        picked.ownScore = _app.ranking.ownScore(mode, board, order);
        return picked;
    }
    // Any source other than the two live names must be "season" followed by a number. No result
    // tells createRankingContents to blank the screen's values.
    if (!source.starts_with("season"))
        return std::nullopt;
    int season = 0;
    std::string_view const digits = std::string_view(source).substr(6);
    auto const [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), season);
    // The number has to fill the rest of the text and be positive: "season15" gives 15, while
    // "season", "season15x" and "season0" are refused.
    if (error != std::errc() || end != digits.data() + digits.size() || season <= 0)
        return std::nullopt;
    picked.past = true;
    // An uncached list leaves the rows and the rank text empty, while the player's own score below
    // is still filled in.
    if (RankingBoard const* board = _app.pastSeasons.cachedPastRanking(mode, season, order)) {
        picked.rows = board->rows;
        picked.myRank = _app.pastSeasons.myPastRankText(mode, season, order);
    }
    picked.ownScore = _app.pastSeasons.ownPastScore(mode, season, order);
    return picked;
}

void RankingScreen::createRankingContents(std::string const& source, std::string const& kind)
{
    _source = source;
    Contents contents;
    std::optional<Picked> picked;
    if (kind == orderField(RankingOrder::Wins) || kind == orderField(RankingOrder::Rating)) {
        contents.order = kind == orderField(RankingOrder::Wins) ? RankingOrder::Wins : RankingOrder::Rating;
        picked = pick(source, contents.order);
    }
    // The two fields are blanked after drawContents, not before, because drawContents writes the
    // default own score into tf_bestScore as a number.
    if (!picked) {
        // No list under that source or kind: both values empty, no rows.
        drawContents(contents);
        _view.tf_ranking->setText("");
        _view.tf_bestScore->setText("");
        return;
    }
    contents.rows = picked->rows;
    contents.myRank = picked->myRank;
    contents.ownScore = picked->ownScore;
    contents.past = picked->past;
    contents.live = !picked->past;
    drawContents(contents);
}

void RankingScreen::drawContents(Contents const& contents)
{
    ++_draws;
    Localizer const& text = _app.localizer;
    _view.tf_rankingTitle->setText(text.text("あなたの順位", "Your Rank"));
    _view.tf_bestScoreTitle->setText(contents.order == RankingOrder::Wins ? text.text("あなたの勝利数", "Your Score")
                                                                          : text.text("あなたのレート", "Your Score"));
    _view.tf_ranking->setText(contents.myRank);
    _view.tf_bestScore->setText(numberText(contents.ownScore));

    // Earlier rows are hidden before the new ones are filled, since the pool may be longer than
    // this list: going from 200 rows to 30 would otherwise leave 170 old rows standing below. The
    // call also resets _shownRows, so the new count is stored after it.
    deleteRankingContents();
    std::size_t const count = contents.rows.size();
    std::optional<std::size_t> const own = ownRowIndex(contents.rows, contents.past);
    // own is optional, and an empty optional equals no index, so without a match no row is drawn
    // as the player's.
    for (std::size_t i = 0; i < count; ++i)
        fillRow(i, contents.rows[i].entry, contents.order, own == i);
    _shownRows = count;
    setUpScroll(static_cast<double>(count) * ROW_HEIGHT);

    TextField& error = *_view.tf_error;
    Container& list = *_view.mc_list;
    std::optional<double> const serverSeason = _app.configs._serverSeason;
    // Emptiness is tested first, so an empty list says there is no data even when its season is
    // over. With rows, a server season of 16 against a current season of 15 replaces a live list
    // with the update notice; past lists still show. An unknown server season counts as no newer
    // one.
    if (count == 0) {
        error.setText(text.text("この期間のランキングデータはありません", "No data for this period."));
        error.setVisible(true);
        list.setVisible(true);
    } else if (contents.live && serverSeason && *serverSeason > _app._currentSeason) {
        std::string const season = std::to_string(_app._currentSeason);
        error.setText(text.text("シーズン" + season + "は終了しました\nアプリをアップデートしてください",
            "Season " + season + " has ended.\nPlease update the app."));
        error.setVisible(true);
        list.setVisible(false);
    } else {
        error.setVisible(false);
        list.setVisible(true);
    }
}

std::optional<std::size_t> RankingScreen::ownRowIndex(std::span<RankingRow const> rows, bool past) const
{
    std::vector<std::string> ids;
    // A past list is searched for any of the linked ids, a live one only for the id signed in now.
    // Nobody signed in means no own row.
    if (past) {
        ids = _app.data._linkedUIDs;
    } else if (std::string uid = _app.backend->auth().uid(); !uid.empty()) {
        ids.push_back(std::move(uid));
    }
    if (ids.empty())
        return std::nullopt;
    // Only the first matching row is the player's: later ones are drawn as other players'.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::find(ids.begin(), ids.end(), rows[i].entry.uid) != ids.end())
            return i;
    return std::nullopt;
}

void RankingScreen::deleteRankingContents()
{
    // Row objects are hidden, never destroyed, so the next list can reuse them. Pieces of a row
    // that no longer exist are skipped.
    for (Row const& row : _rows) {
        for (DisplayObject* object :
            {static_cast<DisplayObject*>(row.frame.get()), static_cast<DisplayObject*>(row.rank.get()),
                static_cast<DisplayObject*>(row.nickname.get()), static_cast<DisplayObject*>(row.score.get()),
                static_cast<DisplayObject*>(row.chara.get()), static_cast<DisplayObject*>(row.avatarFrame.get()),
                static_cast<DisplayObject*>(row.crown.get()), static_cast<DisplayObject*>(row.crownCount.get())})
            if (object)
                object->setVisible(false);
    }
    _shownRows = 0;
}

RankingScreen::Row& RankingScreen::buildRow(std::size_t i)
{
    // Grows the pool up to index i, one complete row at a time. A row's height in the list follows
    // from its index alone, so a row keeps its place for good and later lists only change what it
    // shows.
    while (_rows.size() <= i) {
        std::size_t const n = _rows.size();
        double const top = ROW_HEIGHT * static_cast<double>(n);
        Row row;
        // The frame is turned into a picture once and kept hidden as a template; each row then
        // duplicates that bitmap instead of converting the frame again.
        if (!_rowFrameBitmap.get()) {
            Bitmap& picture = _app.displayUtils.convertObjectToBitmap(*_view.rowFrame);
            picture.setVisible(false);
            _rowFrameBitmap = &picture;
        }
        Bitmap& frameTemplate = *_rowFrameBitmap.get();
        row.frame = &_app.displayUtils.duplicateBitmap(
            frameTemplate, rowName("mc_frame", n), frameTemplate.x(), frameTemplate.y() + top);
        auto text = [&](TextField& source, char const* kind) {
            TextField& copy
                = _app.displayUtils.duplicateTextField(source, rowName(kind, n), source.x(), source.y() + top);
            copy.setMouseEnabled(false);
            return &copy;
        };
        row.rank = text(*_view.rowRank, "tf_rank");
        row.nickname = text(*_view.rowNickname, "tf_nickname");
        row.score = text(*_view.rowScore, "tf_bestScore");
        // The pictures lie above every frame and text, avatar under its frame under the crown;
        // made hidden now so that this order holds whichever a later list shows first.
        Container& list = *_view.mc_list;
        auto picture = [&](char const* kind) {
            auto view = std::make_unique<Bitmap>();
            view->setSmoothing(true);
            view->setMouseEnabled(false);
            view->setVisible(false);
            view->setName(rowName(kind, n));
            return &list.add(std::move(view));
        };
        row.chara = picture("mc_chara");
        row.avatarFrame = picture("mc_avatarFrame");
        row.crown = picture("mc_crown");
        // Made after the crown picture so that the number lies above it.
        TextField& count = makeCrownCount();
        count.setName(rowName("tf_crown", n));
        count.setVisible(false);
        row.crownCount = &count;
        _rows.push_back(std::move(row));
    }
    return _rows[i];
}

void RankingScreen::fillRow(std::size_t i, RankingEntry const& entry, RankingOrder order, bool own)
{
    // Builds the row if the pool is too short. The three picture methods below index _rows
    // directly and rely on this having happened.
    Row& row = buildRow(i);
    double const top = ROW_HEIGHT * static_cast<double>(i);
    row.frame->setVisible(true);
    TextField& rank = *row.rank.get();
    rank.setText(std::to_string(i + 1));
    rank.setVisible(true);
    TextField& nickname = *row.nickname.get();
    TextField& score = *row.score.get();
    // The player's own row takes nickname, avatar, frame and crowns from the local data rather
    // than from the entry read, so a change made since the last submission shows at once. The
    // score still comes from the entry.
    setFittedText(nickname, own ? _app.data._nickname : entry.nickname);
    score.setText(numberText(entry.value(order).value_or(0)));
    // The normal colour is read from the template, not from the copy, because a reused row may
    // still carry the colour of an own row from an earlier list.
    std::uint32_t const ink = own ? OWN_ROW : _view.rowNickname->defaultTextFormat().color;
    setTextColor(nickname, ink);
    setTextColor(score, own ? OWN_ROW : _view.rowScore->defaultTextFormat().color);
    nickname.setVisible(true);
    score.setVisible(true);
    if (own) {
        showProfileIconOnRanking(_app.data._currentChara, i, top);
        showAvatarFrameOnRanking(_app.data._currentFrame, i, top);
        showCrownIconOnRanking(i, top, _app.profileIcons.getNumCrowns(_app.data._ruleMode));
    } else {
        showProfileIconOnRanking(entry.charaID, i, top);
        showAvatarFrameOnRanking(entry.frameID, i, top);
        showCrownIconOnRanking(i, top, entry.crownsShown());
    }
}

RankingScreen::RowPicture const& RankingScreen::rowPicture(std::string const& key, std::unique_ptr<Bitmap> view)
{
    // The view passed in is used only for a key not seen before. Later rows with the same avatar,
    // frame or crown share the stored pixels.
    auto found = _rowPictures.find(key);
    if (found != _rowPictures.end())
        return found->second;
    // Drawn once at the row's size: a frame that scrolls the list then copies its pixels, where
    // the full-size picture would be filtered down again on every frame for every row shown.
    std::unique_ptr<Bitmap> const drawn = _app.displayUtils.convertToBitmap(*view);
    // The drawn bitmap can sit at an offset and have its own scale, so both are kept beside the
    // pixels; place adds the offset to the row's position and applies the scale.
    RowPicture picture {drawn->bitmapData(), drawn->x(), drawn->y(), drawn->scaleX(), drawn->scaleY()};
    return _rowPictures.emplace(key, std::move(picture)).first->second;
}

void RankingScreen::place(Bitmap& bitmap, RowPicture const& picture, double x, double y)
{
    if (bitmap.bitmapData() != picture.data)
        bitmap.setBitmapData(picture.data);
    bitmap.setScaleX(picture.scaleX);
    bitmap.setScaleY(picture.scaleY);
    bitmap.setPosition(x + picture.x, y + picture.y);
    bitmap.setVisible(true);
}

void RankingScreen::showProfileIconOnRanking(std::string const& charaId, std::size_t i, double y)
{
    Bitmap& chara = *_rows[i].chara.get();
    // An id this release does not know (a newer release's avatar) is not drawn.
    if (charaId.empty() || !findCatalogItem(ItemKind::Avatar, charaId)) {
        chara.setVisible(false);
        return;
    }
    // The prefix keeps an avatar and a frame with the same id apart in the shared cache: id "7"
    // gives "chara7" here and "frame7" for the frame.
    std::string const key = "chara" + charaId;
    RowPicture const* picture = nullptr;
    if (auto found = _rowPictures.find(key); found != _rowPictures.end()) {
        picture = &found->second;
    } else {
        auto view = std::make_unique<Bitmap>(_app.profileIcons.charaPicture(charaId).data);
        view->setSmoothing(true);
        // The size has to be set before rowPicture is called, because the view is drawn at the
        // size it has then.
        view->setWidth(AVATAR_SIZE);
        view->setHeight(AVATAR_SIZE);
        picture = &rowPicture(key, std::move(view));
    }
    place(chara, *picture, AVATAR_X, y + AVATAR_Y);
}

void RankingScreen::showAvatarFrameOnRanking(std::string const& frameId, std::size_t i, double y)
{
    Bitmap& frame = *_rows[i].avatarFrame.get();
    if (frameId.empty() || !findCatalogItem(ItemKind::Frame, frameId)) {
        frame.setVisible(false);
        return;
    }
    std::string const key = "frame" + frameId;
    RowPicture const* picture = nullptr;
    if (auto found = _rowPictures.find(key); found != _rowPictures.end()) {
        picture = &found->second;
    } else {
        // The frame at 0.625 of its design size, its own offsets scaled alike.
        ProfileIcons::Picture const& source = _app.profileIcons.framePicture(frameId);
        auto view = std::make_unique<Bitmap>(source.data);
        view->setSmoothing(true);
        // Dividing by the picture's pixels per unit cancels its resolution: at 2 pixels per unit
        // the bitmap is scaled by 0.3125, which draws it at 0.625 of the design size. The offsets
        // are already in design units, so they take FRAME_SCALE alone.
        view->setScaleX(FRAME_SCALE / source.pixelsPerUnit);
        view->setScaleY(FRAME_SCALE / source.pixelsPerUnit);
        view->setPosition(source.gapX * FRAME_SCALE, source.gapY * FRAME_SCALE);
        picture = &rowPicture(key, std::move(view));
    }
    place(frame, *picture, FRAME_X, y + FRAME_Y);
}

void RankingScreen::showCrownIconOnRanking(std::size_t i, double y, int count)
{
    Row& row = _rows[i];
    Bitmap& crown = *row.crown.get();
    TextField& label = *row.crownCount.get();
    // Both parts are hidden explicitly, since a reused row may still show a crown from an earlier
    // list.
    if (count <= 0) {
        crown.setVisible(false);
        label.setVisible(false);
        return;
    }
    RowPicture const* picture = nullptr;
    if (auto found = _rowPictures.find("crown"); found != _rowPictures.end()) {
        picture = &found->second;
    } else {
        auto view = std::make_unique<Bitmap>(_app.profileIcons.crownPicture().data);
        view->setSmoothing(true);
        view->setWidth(CROWN_WIDTH);
        view->setHeight(CROWN_HEIGHT);
        picture = &rowPicture("crown", std::move(view));
    }
    place(crown, *picture, CROWN_X, y + CROWN_Y);
    // A single crown carries no number, as the info text tells the player; a number left in a
    // reused row is hidden.
    if (count == 1) {
        label.setVisible(false);
        return;
    }
    label.setText(std::to_string(count));
    // Measured after the text is set. The box is made just as high as its text, and half of the
    // height left over goes above it, which centres the number on the crown.
    double const height = label.textHeight() + 2 * TextField::GUTTER;
    label.setBoxSize(CROWN_WIDTH, height);
    label.setPosition(CROWN_X, y + CROWN_Y + (CROWN_HEIGHT - height) / 2);
    label.setVisible(true);
}

TextField& RankingScreen::makeCrownCount()
{
    auto label = std::make_unique<TextField>();
    TextFormat format;
    format.font = "Hiragino Kaku Gothic ProN W6";
    format.bold = true;
    format.size = CROWN_FONT_SIZE;
    format.color = 0xFFFFFF;
    format.align = TextAlign::Center;
    label->setDefaultTextFormat(format);
    label->setSelectable(false);
    label->setMouseEnabled(false);
    // The strong, narrow glow works as an orange outline that keeps the white digits readable on
    // the crown.
    label->setFilters({GlowFilter {0xFF6600, 1, 3, 3, 20, false, false}});
    return static_cast<TextField&>(_view.mc_list->add(std::move(label)));
}

void RankingScreen::setUpScroll(double listHeight)
{
    Container& list = *_view.mc_list;
    Shape const& mask = *_view.mc_mask;
    // One Scroll serves every list: it is created at the first draw, and later draws only change
    // its limits.
    if (!_scroll) {
        _scroll = std::make_unique<Scroll>(
            _app.stage, *_view.mc_frame, &*_view.mc_mask, list, true, 0, 0, _app._targetFrameRate, 1);
        _scroll->pause();
    }
    _scroll->pause();
    list.setY(mask.y());
    _scroll->setMax(mask.y());
    // The list's y runs between these limits. With the mask at y 100 and 400 high, a 2000-high
    // list can move up to -1500 less BOTTOM_MARGIN, which brings its last row into view. A list
    // that fits gets equal limits and does not move.
    _scroll->setMin(listHeight + SHORT_LIST_MARGIN <= mask.height()
            ? mask.y()
            : mask.y() + mask.height() - (listHeight + BOTTOM_MARGIN));
    _scroll->resume();
}

RankingScreen::RowView RankingScreen::row(std::size_t i) const
{
    RowView view;
    // Rows beyond the current list may still exist in the pool; they give a view with nothing set,
    // as if they were not there.
    if (i >= _shownRows || i >= _rows.size())
        return view;
    Row const& row = _rows[i];
    // A hidden piece is reported as null, so the caller sees what the row draws and not what the
    // pool holds.
    auto shown = [](auto* object) -> decltype(object) { return object && object->visible() ? object : nullptr; };
    view.frame = shown(row.frame.get());
    view.rank = shown(row.rank.get());
    view.nickname = shown(row.nickname.get());
    view.score = shown(row.score.get());
    view.chara = shown(row.chara.get());
    view.avatarFrame = shown(row.avatarFrame.get());
    view.crown = shown(row.crown.get());
    view.crownCount = shown(row.crownCount.get());
    return view;
}

// ---- info ----

std::vector<std::string> RankingScreen::rankingInfos() const
{
    // The 200 in these texts is written out by hand, so a change of RANKING_LIMIT has to be
    // repeated here in both languages.
    if (_app.localizer.japanese())
        return {"■シーズン\nシーズンは学校の学期のように成績の集計を区切る期間です。シーズンが変わるとレートと勝利数は"
                "リセットされ、新しく集計が始まります。シーズンはランキングを定期的に新しくするためにあります。",
            "■王冠マーク\n過去のシーズンの最終ランキングで200位以内に入ったプレイヤーには王冠がつきます。王冠はモードご"
            "と"
            "に判定され、獲得したモードでのみ表示されます。複数のシーズンで王冠を獲得すると、その数が王冠の中に表示され"
            "ます"
            "（1つのときは数字は表示されません）。"};
    return {"■Season\nA season is a period, like a school term, that separates the tally of results. When a new "
            "season starts, rating and wins start again from the beginning. Seasons keep the rankings fresh.",
        "■Crown icon\nPlayers who finish in the top 200 of a past season's final ranking get a crown. Crowns are "
        "judged per mode and show only in the mode where they were won. When crowns were won in several seasons, "
        "their number is shown in the crown; no number is shown for one."};
}

void RankingScreen::showRankingInfo()
{
    _app.sound.playSE(SoundEffects::_clickSE);
    // The notice panel comes over this screen, also when it lies over the records screen.
    raiseAbove(_app.screens.screen("mc_news"), *_view.screen);
    // The list stays still under the panel until hideRankingInfo, passed below as the closing
    // callback, resumes it.
    if (_scroll)
        _scroll->pause();
    _app.news.showInfo(rankingInfos(), [this] { hideRankingInfo(); });
}

void RankingScreen::hideRankingInfo()
{
    _app.news.hideInfo(*_view.screen);
    _view.mc_frame->setMouseEnabled(true);
    if (_scroll)
        _scroll->resume();
}

void RankingScreen::showPastList(int season, RankingOrder order)
{
    _source = seasonKey(season);
    RuleMode const mode = _app.data._ruleMode;
    if (_app.pastSeasons.cachedPastRanking(mode, season, order)) {
        createRankingContents(_source, std::string(orderField(order)));
        return;
    }
    // Clears the message and the previous tab's rows, so that the old list is not taken for the
    // new one while the answer is awaited.
    _view.tf_error->setVisible(false);
    deleteRankingContents();
    _app.pastSeasons.getPastRanking(
        mode, season, order, [this, season, order, span = _timers.span()](RankingBoard const&) {
            // The player may have closed the view or moved on to the other tab meanwhile.
            if (!span || _pastSeason != season || _kind != order || !shown())
                return;
            // The answer itself is not used here: createRankingContents looks the list up again
            // through pick, and if the cache still has none the screen shows the no-data text.
            createRankingContents(seasonKey(season), std::string(orderField(order)));
        });
}

} // namespace vexlo
