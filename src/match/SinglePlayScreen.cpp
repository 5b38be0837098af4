/*
 * Runs the screen where the player picks a computer level, sees the record for each one or opens
 * the reviews of past matches. Showing it takes the home screen's listeners off, fills in the
 * records, lays a cover underneath and only then starts listening; hiding it undoes this and gives
 * the home its listeners back. Choosing a level goes another way: a cover fades in, and the match
 * view is set up in its callback. `_listening` says whether the stored handler ids are live.
 * `bind` has to come first, since the screen is reached through `_view`.
 */
#include "match/SinglePlayScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/Localizer.h"
#include "app/ScoreText.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/MatchFlow.h"
#include "match/MatchScreen.h"
#include "match/ReviewScreen.h"
#include "progression/HomeScreen.h"

namespace vexlo {

void SinglePlayScreen::bind(SceneBinder const& singlePlay)
{
    _view.screen = singlePlay.root();
    singlePlay.bind(_view.tf_title, "tf_title");
    singlePlay.bind(_view.tf_back, "tf_back");
    singlePlay.bind(_view.tf_recordTitle, "tf_recordTitle");
    singlePlay.bind(_view.tf_levels, "tf_levels");
    singlePlay.bind(_view.tf_records, "tf_records");
    singlePlay.bind(_view.btn_back, "btn_back");
    singlePlay.bind(_view.btn_review, "btn_review");
    singlePlay.bind(_view.tf_review, "tf_review");
    // Scene names count from 1 and array slots from 0, so `btn_1` goes to slot 0 and `btn_5` to
    // slot 4.
    for (int level = 1; level <= LEVELS; ++level)
        singlePlay.bind(_view.levelButtons[level - 1], "btn_" + std::to_string(level));
}

Container& SinglePlayScreen::screen() const
{
    return *_view.screen;
}

void SinglePlayScreen::showSinglePlay(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.matchFlow.enterSinglePlay();
    // The home is still visible under the cover, so its listeners come off here; `hideSinglePlay`
    // puts them back.
    _app.home.removeHomeListeners();
    Localizer const& lang = _app.localizer;
    // Only the English wording is set here; in Japanese both texts stay as they are.
    if (!lang.japanese()) {
        _view.tf_title->setText("[ Single Player ]\nSelect AI Level");
        _view.tf_back->setText("Back");
    }
    showRecords();
    coverUnder();
    screen().setVisible(true);
    addListeners();
}

void SinglePlayScreen::coverUnder()
{
    // The cover goes right under the screen, over the home.
    Container* main = screen().parent();
    // A screen without a parent has no index to give, so -1 is passed, as for the fade in
    // `prepareSinglePlay`.
    _app.covers.showCover(main ? main->childIndex(screen()) : -1, 0, {}, COVER_ALPHA);
}

void SinglePlayScreen::showMatchReviews(Event* tap)
{
    // Listening stops while the list is open, so that Escape there does not also close this
    // screen. The callback restores the cover before the buttons listen again.
    removeListeners();
    _app.review.showPastMatches(tap, [this] {
        coverUnder();
        addListeners();
    });
}

void SinglePlayScreen::showRecords()
{
    Localizer const& lang = _app.localizer;
    _view.tf_recordTitle->setText(lang.text("戦歴", "Record"));
    _view.tf_review->setText(lang.text("振り返り", "Review"));
    TripleRecord const& records = _app.data.record(_app.data._ruleMode);
    std::string levels;
    std::string lines;
    for (int level = 1; level <= LEVELS; ++level) {
        std::string const key = "Lv" + std::to_string(level);
        // A level with no record yet shows a default `Triple`, so both columns have one line per
        // level and their rows stay level with each other.
        Triple const* triple = records.find(key);
        levels += (level > 1 ? "\n" : "") + key;
        lines += (level > 1 ? "\n" : "") + recordText(triple ? *triple : Triple {}, lang.japanese());
    }
    TextField& levelColumn = *_view.tf_levels;
    TextField& recordColumn = *_view.tf_records;
    levelColumn.setText(levels);
    recordColumn.setText(lines);
    // The two columns are one block, centred on the screen whatever the language makes of them.
    double const levelWidth = levelColumn.textWidth() + 2 * TextField::GUTTER;
    double const recordWidth = recordColumn.textWidth() + 2 * TextField::GUTTER;
    // Half of the whole block lies left of the centre. With widths 60 and 204 the block is 60 + 36
    // + 204 = 300, so it starts 150 left of the centre and the records begin 96 further right.
    double const left = Stage::WIDTH / 2 - (levelWidth + RECORD_COLUMN_GAP + recordWidth) / 2;
    levelColumn.setBoxSize(levelWidth + 2, levelColumn.boxHeight());
    recordColumn.setBoxSize(recordWidth + 2, recordColumn.boxHeight());
    levelColumn.setX(left);
    recordColumn.setX(left + levelWidth + RECORD_COLUMN_GAP);
}

void SinglePlayScreen::addListeners()
{
    // A second registration would overwrite the stored ids, and the first handlers could then no
    // longer be removed.
    if (_listening)
        return;
    _listening = true;
    _backHandler = _app.displayUtils.addMouseListener(
        *_view.btn_back, EventType::Tap, [this](Event& tap) { hideSinglePlay(&tap); });
    _reviewHandler = _app.displayUtils.addMouseListener(
        *_view.btn_review, EventType::Tap, [this](Event& tap) { showMatchReviews(&tap); });
    for (int level = 1; level <= LEVELS; ++level) {
        _levelHandlers[level - 1] = _app.displayUtils.addMouseListener(
            *_view.levelButtons[level - 1], EventType::Tap, [this](Event& tap) { prepareSinglePlay(&tap); });
    }
    // Escape is the back button, while the buttons listen.
    _escape = _app.keyboard.onKey([this](KeyInput const& input) {
        if (input.key != KeyCode::Escape || !screen().visible())
            return;
        // The made-up tap names the back button as its target, so Escape takes the button's path,
        // click sound included.
        Event event;
        event.type = EventType::Tap;
        event.target = event.currentTarget = &*_view.btn_back;
        hideSinglePlay(&event);
    });
}

void SinglePlayScreen::removeListeners()
{
    if (!_listening)
        return;
    _listening = false;
    _app.displayUtils.removeMouseListener(*_view.btn_back, EventType::Tap, _backHandler);
    _app.displayUtils.removeMouseListener(*_view.btn_review, EventType::Tap, _reviewHandler);
    for (int level = 1; level <= LEVELS; ++level)
        _app.displayUtils.removeMouseListener(
            *_view.levelButtons[level - 1], EventType::Tap, _levelHandlers[level - 1]);
    _app.keyboard.remove(_escape);
    _escape = 0;
}

void SinglePlayScreen::hideSinglePlay(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    removeListeners();
    screen().setVisible(false);
    _app.covers.hideCover();
    _app.home.addHomeListeners();
}

void SinglePlayScreen::prepareSinglePlay(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // Listeners come off before the fade begins, so a second tap during it cannot start the match
    // twice.
    removeListeners();
    if (tap) {
        DisplayObject const* button = tap->currentTarget ? tap->currentTarget : tap->target;
        std::string const& name = button ? button->name() : std::string();
        // `btn_3` passes as '3' - '0' = 3. Any other name, or a call without a tap, leaves the
        // chosen level alone and the match still starts.
        if (name.size() == 5 && name.rfind("btn_", 0) == 0 && name[4] >= '1' && name[4] <= '5')
            _app.matchFlow.chooseCpuLevel(name[4] - '0');
    }
    _app.matchFlow.enterSinglePlay();
    // The swap waits for the cover's callback. Both screens are hidden and the match view is
    // initialised before the numbers are accepted, and the cover is lifted last.
    _app.covers.showCover(-1, FADE_SECONDS, [this] {
        _app.screens.home().setVisible(false);
        screen().setVisible(false);
        _app.matchScreen.initGameView();
        _app.matchFlow.acceptInitNumbers();
        _app.covers.hideCover(FADE_SECONDS);
    });
}

} // namespace vexlo
