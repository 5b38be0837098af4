/*
 * Shows the player's record for each season, newest first, as a scrolling stack of blocks copied
 * from templates inside mc_list. showRecords rebuilds the blocks from the player data and attaches
 * the back handlers before the screen becomes visible; hideRecords detaches them but leaves the
 * blocks built until the next showing. A block's button opens that season's ranking over this
 * screen, and pauseScrolling and resumeScrolling stop and restart the list together with its
 * buttons. bind must have run before the screen is shown.
 */
#include "ranking/RecordsScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/ScoreText.h"
#include "app/SoundEffects.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileIcons.h"
#include "ranking/RankingScreen.h"
#include "ranking/RemoteConfigs.h"
#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "ui/ButtonOnScroll.h"
#include "ui/Scroll.h"

#include <charconv>

namespace vexlo {

namespace {

// A season without a record, or an index past the end, reads as 0, so the block text prints zeros
// instead of dereferencing null.
double tripleAt(Triple const* record, std::size_t index)
{
    return record && index < record->size() ? (*record)[index] : 0;
}

// Normal leaves the switch and shares the final return, so a value outside the listed modes also
// gets the normal title.
std::string title(RuleMode ruleMode, bool japanese)
{
    switch (ruleMode) {
    case RuleMode::Item:
        return japanese ? "アイテムモードの記録" : "Records of Item Mode";
    case RuleMode::Four:
        return japanese ? "4けたモードの記録" : "Records of 4-Digit Mode";
    case RuleMode::Normal:
        break;
    }
    return japanese ? "ノーマルモードの記録" : "Records of Normal Mode";
}

} // namespace

RecordsScreen::RecordsScreen(App& app)
    : GameArea(app)
{
}

RecordsScreen::~RecordsScreen() = default;

void RecordsScreen::bind(SceneBinder const& records)
{
    _view.screen = records.root();
    records.bind(_view.tf_title, "tf_title");
    records.bind(_view.mc_list, "mc_list");
    records.bind(_view.mc_mask, "mc_mask");
    records.bind(_view.mc_frame, "mc_frame");
    records.bind(_view.tf_text, "mc_list.tf_text");
    records.bind(_view.tf_ranking, "mc_list.tf_ranking");
    records.bind(_view.btn_ranking, "mc_list.btn_ranking");
    records.bind(_view.btn_back, "btn_back");
    records.bind(_view.tf_back, "tf_back");
    // The line is pre-rendered (and so replaced) on the first build: only its presence is
    // checked here.
    records.get<Shape>("mc_list.mc_line");
}

// The bound check comes first, so asking before bind answers false instead of reading an empty
// handle.
bool RecordsScreen::shown() const
{
    return _view.screen.bound() && _view.screen->visible();
}

Container& RecordsScreen::screen() const
{
    return *_view.screen;
}

// The list and each button hold their own pause state, so both are paused here; a button whose
// handle has emptied is skipped.
void RecordsScreen::pauseScrolling()
{
    if (_scroll)
        _scroll->pause();
    for (Block const& block : _blocks)
        if (ButtonOnScroll* button = block.button.get())
            button->pause();
}

void RecordsScreen::resumeScrolling()
{
    if (_scroll)
        _scroll->resume();
    for (Block const& block : _blocks)
        if (ButtonOnScroll* button = block.button.get())
            button->resume();
}

// A null tap opens the screen silently; the click sound belongs to a real touch.
void RecordsScreen::showRecords(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    Container& screen = *_view.screen;
    _app.covers.hideCover();
    _app.covers.showCoverUnder(screen, COVER_ALPHA);
    _view.mc_frame->setMouseEnabled(true);
    _view.tf_back->setText(_app.localizer.text("もどる", "Back"));
    createRecordsContents();
    // Showing the screen again without hiding it first would otherwise leave two handlers, and one
    // tap would run hideRecords twice.
    if (_backHandler)
        _app.displayUtils.removeMouseListener(*_view.btn_back, EventType::Tap, _backHandler);
    _backHandler = _app.displayUtils.addMouseListener(
        *_view.btn_back, EventType::Tap, [this](Event& tap) { hideRecords(&tap); });
    // Escape is the back button, as on the other screens with one; a ranking over this screen
    // answers it first.
    if (!_escape)
        _escape = _app.keyboard.onKey([this](KeyInput const& key) {
            if (key.key != KeyCode::Escape || !shown() || _app.rankingScreen.shown())
                return;
            // Played here because hideRecords is called without a tap and so stays silent.
            _app.sound.playSE(SoundEffects::_clickSE);
            hideRecords();
        });
    screen.setVisible(true);
}

void RecordsScreen::hideRecords(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // The scroll object is kept for the next showing, where createRecordsContents resumes it.
    if (_scroll)
        _scroll->pause();
    if (_backHandler)
        _app.displayUtils.removeMouseListener(*_view.btn_back, EventType::Tap, _backHandler);
    _backHandler = 0;
    _app.keyboard.remove(_escape);
    // Zero marks the key handler as absent; a stale id would stop the next showRecords from
    // registering a new one.
    _escape = 0;
    // Viewing a past season may have earned a crown.
    _app.home.showCrown();
    _view.screen->setVisible(false);
    _app.covers.hideCover();
}

// The record triple is ordered wins, losses, draws: {12, 5, 1} fills the English line as 12 W, 5
// L, 1 D. The rating is looked up separately, by mode and season key.
std::string RecordsScreen::blockText(int season) const
{
    PlayerData& data = _app.data;
    RuleMode const mode = data._ruleMode;
    std::string const key = seasonKey(season);
    Triple const* record = data.record(mode).find(key);
    std::string const wins = numberText(tripleAt(record, 0));
    std::string const losses = numberText(tripleAt(record, 1));
    std::string const draws = numberText(tripleAt(record, 2));
    std::string const rating = numberText(data.seasonRating(mode, key));
    // An empty Triple stands in for a missing record, so the rate is still worked out by the same
    // function.
    std::string const rate = HomeScreen::getWinRateStr(record ? *record : Triple {});
    std::string const period = _app.configs.periodText(season);
    std::string const number = std::to_string(season);
    if (_app.localizer.japanese())
        return "■シーズン" + number + period + "\nレート: " + rating + "\n" + wins + "勝 " + losses + "敗 " + draws
            + "分\n勝率: " + rate + "%";
    return "■Season " + number + period + "\nRating: " + rating + "\n" + wins + "W " + losses + "L " + draws
        + "D\nWinning %: " + rate;
}

// The first call turns the drawn line into a bitmap and remembers it; later calls return that one.
// It stays hidden, as only its copies are shown.
Bitmap& RecordsScreen::lineTemplate()
{
    if (Bitmap* line = _line.get())
        return *line;
    DisplayObject& drawn = _view.mc_list->requireChild("mc_line");
    // If the handle has emptied but the child is already a bitmap, it is used as it is rather than
    // converted again.
    Bitmap& line
        = displayCast<Bitmap>(&drawn) ? static_cast<Bitmap&>(drawn) : _app.displayUtils.convertObjectToBitmap(drawn);
    line.setVisible(false);
    _line = &line;
    return line;
}

void RecordsScreen::deleteRecordsContents()
{
    for (Block const& block : _blocks) {
        // The lines share the template's pixels: they stay for the next build.
        if (Bitmap* line = block.line.get())
            _app.displayUtils.remove(line, false);
        if (TextField* text = block.text.get())
            _app.displayUtils.remove(text);
        if (TextField* caption = block.caption.get())
            _app.displayUtils.remove(caption);
        if (ButtonOnScroll* button = block.button.get())
            button->dispose();
    }
    _blocks.clear();
}

void RecordsScreen::createRecordsContents()
{
    Localizer const& localizer = _app.localizer;
    _view.tf_title->setText(title(_app.data._ruleMode, localizer.japanese()));
    // The old blocks go first, because the new copies reuse their names, such as tf_text3 for
    // season 3.
    deleteRecordsContents();
    Bitmap& line = lineTemplate();
    TextField& textTemplate = *_view.tf_text;
    TextField& captionTemplate = *_view.tf_ranking;
    Button& buttonTemplate = *_view.btn_ranking;
    textTemplate.setVisible(false);
    captionTemplate.setVisible(false);
    buttonTemplate.setVisible(false);
    std::string const caption = localizer.text("ランキング", "Leaderboard");

    double y = 0;
    double bottom = 0;
    // Counting down puts the current season on top; a current season below 1 builds no blocks.
    for (int season = _app._currentSeason; season >= 1; --season) {
        std::string const number = std::to_string(season);
        Block block;
        block.season = season;
        TextField& text = _app.displayUtils.duplicateTextField(textTemplate, "tf_text" + number, textTemplate.x(), y);
        text.setText(blockText(season));
        // The box is fitted after the text is set, since everything below in the block is placed
        // from its height.
        text.setBoxSize(textTemplate.boxWidth(), text.textHeight() + TEXT_EXTRA_HEIGHT);
        // For example, a text 150 high at y 0 gives 150 here: the button goes to 150 + BUTTON_GAP
        // and the next block starts at 150 + LINE_GAP + TEXT_GAP.
        double const textBottom = y + text.height();
        Button& source = _app.displayUtils.duplicateButton(
            buttonTemplate, "btn_ranking" + number, buttonTemplate.x(), textBottom + BUTTON_GAP);
        source.setVisible(true);
        ButtonOnScroll& button = ButtonOnScroll::wrap(source, BUTTON_THRESHOLD,
            [this](ButtonOnScroll::Params const& params) {
                // The season travels as the button's string parameter, made by std::to_string
                // below, and is parsed back here.
                int chosen = 0;
                std::string const& text = params.at(0);
                std::from_chars(text.data(), text.data() + text.size(), chosen);
                _app.rankingScreen.showPastRanking(chosen);
            },
            {number});
        TextField& label = _app.displayUtils.duplicateTextField(
            captionTemplate, "tf_ranking" + number, captionTemplate.x(), textBottom + CAPTION_GAP);
        label.setText(caption);
        // The caption must not take touches meant for the button.
        label.setMouseEnabled(false);
        Bitmap& separator
            = _app.displayUtils.duplicateBitmap(line, "mc_line" + number, line.x(), textBottom + LINE_GAP);
        separator.setVisible(true);
        block.text = &text;
        block.caption = &label;
        block.button = &button;
        block.line = &separator;
        _blocks.push_back(std::move(block));
        // The list height ends at the last separator, without the TEXT_GAP that only leads to a
        // following block.
        bottom = textBottom + LINE_GAP + separator.height();
        y = textBottom + LINE_GAP + TEXT_GAP;
    }

    Container& list = *_view.mc_list;
    Shape const& mask = *_view.mc_mask;
    // Built once; later builds keep the same scroll and only reset the position and limits.
    if (!_scroll) {
        _scroll = std::make_unique<Scroll>(
            _app.stage, _app.stage, &*_view.mc_mask, list, true, 0, 0, _app._targetFrameRate, 1);
        _scroll->pause();
    }
    // Scrolling is held while the list returns to the top and its limits change, then resumed with
    // both limits set.
    _scroll->pause();
    list.setY(mask.y());
    _scroll->setMax(mask.y());
    double const height = bottom;
    // A list that fits gets equal limits and cannot move. Otherwise the minimum brings its end
    // into the mask: with the mask at y 100 and 600 high, a list 1000 high may rise to -300 -
    // BOTTOM_MARGIN.
    _scroll->setMin(
        height + SHORT_LIST_MARGIN <= mask.height() ? mask.y() : mask.y() + mask.height() - (height + BOTTOM_MARGIN));
    _scroll->resume();
}

// Null for a season without a block. The next rebuild disposes of the button, so the pointer
// should not be kept across showings.
ButtonOnScroll* RecordsScreen::rankingButton(int season) const
{
    for (Block const& block : _blocks)
        if (block.season == season)
            return block.button.get();
    return nullptr;
}

TextField* RecordsScreen::block(int season) const
{
    for (Block const& block : _blocks)
        if (block.season == season)
            return block.text.get();
    return nullptr;
}

} // namespace vexlo
