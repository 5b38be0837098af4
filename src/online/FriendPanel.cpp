/*
 * Runs the friend-match panel, from opening it over the home to handing over to the search or
 * going back. The watchword travels from the field to the player data when the field loses the
 * focus, and both the search and the share read it from there, so their buttons drop the focus
 * first. Listeners are kept in two sets: the field's set comes off during a friend search, the Use
 * buttons' set only when the panel closes or opens again. bind must run before anything else,
 * because the other steps work on the bound view.
 */
#include "online/FriendPanel.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/LocalStore.h"
#include "app/Localizer.h"
#include "app/NativeAlert.h"
#include "app/ScoreText.h"
#include "app/SoundEffects.h"
#include "match/MatchFlow.h"
#include "match/MatchResults.h"
#include "online/Matchmaking.h"
#include "online/SignIn.h"
#include "progression/HomeScreen.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string_view>
#include <system_error>

namespace vexlo {

void FriendPanel::bind(SceneBinder const& panel)
{
    _view.screen = panel.root();
    panel.bind(_view.tf_title, "tf_title");
    panel.bind(_view.tf_watchword, "tf_watchword");
    panel.bind(_view.btn_enter, "btn_enter");
    panel.bind(_view.tf_enter, "tf_enter");
    panel.bind(_view.btn_share, "btn_share");
    panel.bind(_view.tf_share, "tf_share");
    panel.bind(_view.mc_lineApp, "mc_lineApp");
    panel.bind(_view.mc_messageApp, "mc_messageApp");
    panel.bind(_view.mc_history, "mc_history");
    panel.bind(_view.tf_historyTitle, "mc_history.tf_historyTitle");
    panel.bind(_view.btn_back, "btn_back");
    panel.bind(_view.tf_back, "tf_back");
    for (int i = 0; i < HISTORY_ROWS; ++i) {
        std::string const index = std::to_string(i);
        // The index appears twice in a path, as in "mc_history.mc_row2" and then "btn_use2".
        // useWatchword reads the row back from that last digit.
        SceneBinder const row = panel.under("mc_history.mc_row" + index);
        Row& parts = _view.rows[static_cast<std::size_t>(i)];
        parts.mc_row = row.root();
        row.bind(parts.tf_word, "tf_word" + index);
        row.bind(parts.tf_history, "tf_history" + index);
        row.bind(parts.btn_use, "btn_use" + index);
        row.bind(parts.tf_use, "tf_use" + index);
    }

    // The hooks capture this panel, so it has to outlive every call matchmaking makes through
    // them.
    Matchmaking::FriendPanelHooks& hooks = _app.matchmaking.friendPanel;
    hooks.clearField = [this] { _view.tf_watchword->setText(""); };
    hooks.detach = [this] { removeFieldListeners(); };
    hooks.reattach = [this] { addFieldListeners(); };
}

RuleMode FriendPanel::ruleMode() const
{
    return _app.matchFlow.ruleMode();
}

std::string& FriendPanel::lastWatchword() const
{
    // A reference into the player data, chosen by the current rule mode at each call.
    // finishEditWatchword writes through it.
    return _app.data.lastWatchword(ruleMode());
}

void FriendPanel::localizeTexts()
{
    // Japanese keeps the texts the scene came with. Nothing here puts them back once the English
    // ones are set.
    if (_app.localizer.japanese())
        return;
    _view.tf_title->setText("Enter the password shared with your friend");
    _view.tf_enter->setText("Enter");
    _view.tf_share->setText("Share the password");
    _view.tf_historyTitle->setText("Recent Passwords");
    for (Row& row : _view.rows)
        row.tf_use->setText("Use");
    _view.tf_back->setText("Back");
    _view.mc_lineApp->setVisible(false);
    _view.mc_messageApp->setVisible(false);
}

void FriendPanel::showFriendMatch(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.matchFlow._gameMode = GameMode::Friend;
    // hideFriendMatch gives the home its listeners back, so the two must stay paired.
    _app.home.removeHomeListeners();
    localizeTexts();

    TextField& field = *_view.tf_watchword;
    field.setMaxChars(0);
    // A clear still pending from an earlier opening would otherwise blank the text set below.
    _placeholderClear.abort();
    if (lastWatchword().empty()) {
        field.setText(_app.localizer.text("あいことば", "passphrase"));
        // A hint, not a watchword: drawn lighter, until the next text brings the field's own look.
        TextFormat hint = field.defaultTextFormat();
        hint.color = PLACEHOLDER_COLOR;
        field.setTextFormat(hint);
        _placeholderClear = _app.tweens.delayedCall(_timers, PLACEHOLDER_SECONDS, [this] { clearPlaceholder(); });
    } else {
        field.setText(lastWatchword());
    }
    showHistory();

    // The cover goes right under the panel, over the home.
    Container& screen = *_view.screen;
    Container* main = screen.parent();
    // Without a parent there is no child index to take, and -1 is passed instead.
    _app.covers.showCover(main ? main->childIndex(screen) : -1, 0, {}, COVER_ALPHA);
    screen.setVisible(true);
    addFieldListeners();
    addUseListeners();
}

void FriendPanel::showHistory()
{
    TextList const& words = _app.data.recentWatchwords(ruleMode());
    TripleRecord const& records = _app.data.friendRecord(ruleMode());
    Container& box = *_view.mc_history;
    // Every row starts hidden: a row whose word has no record is skipped, and an old text must
    // not show in its place.
    for (Row& row : _view.rows)
        row.mc_row->setVisible(false);
    bool shown = false;
    // Words past the fourth have no row and are left out.
    std::size_t const count = std::min<std::size_t>(words.size(), HISTORY_ROWS);
    for (std::size_t i = 0; i < count; ++i) {
        Triple const* triple = records.find(words[i]);
        // Word i belongs to row i, so a skipped word leaves its row hidden and the later ones do
        // not move up.
        if (!triple)
            continue;
        Row& row = _view.rows[i];
        row.tf_word->setText(words[i]);
        row.tf_history->setText(recordText(*triple, _app.localizer.japanese()));
        for (DisplayObject* part : std::initializer_list<DisplayObject*> {
                 &*row.mc_row, &*row.tf_word, &*row.tf_history, &*row.btn_use, &*row.tf_use})
            part->setVisible(true);
        // The last row shown decides the place: row 0 alone gives 184 + 66 * 3 = 382, and row 3
        // gives 184.
        box.setY(historyY(static_cast<int>(i)));
        shown = true;
    }
    // With no row shown the whole box goes, its title included.
    box.setVisible(shown);
}

void FriendPanel::hideFriendMatch(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // The listeners come off before the focus is dropped, so losing the focus here does not run
    // finishEditWatchword.
    removeFieldListeners();
    removeListeners(_useHandlers);
    _app.stage.setFocus(nullptr);
    _view.screen->setVisible(false);
    _app.covers.hideCover();
    _app.home.addHomeListeners();
}

void FriendPanel::useWatchword(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // currentTarget is the object the listener sits on; target may be a part inside the button,
    // with another name, so it is only the fallback.
    DisplayObject const* button = tap ? (tap->currentTarget ? tap->currentTarget : tap->target) : nullptr;
    std::string const name = button ? button->name() : std::string();
    constexpr std::string_view PREFIX = "btn_use";
    // Only the prefix plus exactly one character passes, such as "btn_use2".
    if (name.size() != PREFIX.size() + 1 || name.rfind(PREFIX, 0) != 0)
        return;
    // For "btn_use2" this is '2' - '0' = 2. A last character that is not a digit of a row falls
    // outside 0 to 3 and is refused below.
    int const row = name.back() - '0';
    if (row < 0 || row >= HISTORY_ROWS)
        return;
    // The row's word replaces the placeholder too.
    _placeholderClear.abort();
    _view.tf_watchword->setText(_view.rows[static_cast<std::size_t>(row)].tf_word->text());
    // Storing is done by hand, since setting the text is not an edit that ends with a loss of
    // focus. It must follow setText because it reads the field.
    finishEditWatchword();
}

void FriendPanel::clearPlaceholder()
{
    _view.tf_watchword->setText("");
}

void FriendPanel::startEditWatchword(Event*)
{
    // The placeholder goes at once when the player starts typing.
    if (lastWatchword().empty() && _placeholderClear.isRunning()) {
        // Without the abort the delayed clear would wipe out what the player has begun to type.
        _placeholderClear.abort();
        clearPlaceholder();
    }
    _view.tf_watchword->setMaxChars(WATCHWORD_MAX_CHARS);
}

void FriendPanel::finishEditWatchword(Event*)
{
    std::string const& typed = _view.tf_watchword->text();
    std::string& stored = lastWatchword();
    // An unchanged word costs no write. An emptied field is stored too, and brings the placeholder
    // back at the next opening. The placeholder itself is not taken for a word, as focusing the
    // field has already cleared it.
    if (typed == stored)
        return;
    _app.data.setAndStore(stored, typed);
    _app.data.flush();
}

void FriendPanel::showEnterSomeWords()
{
    Localizer const& lang = _app.localizer;
    _app.alert.show(lang.text("確認", "Error"), lang.text("あいことばを入力してください", "Please enter some words"),
        lang.text("とじる", "Close"));
}

std::string FriendPanel::shareText(RuleMode ruleMode, std::string const& watchword, bool japanese)
{
    std::string const store = ResultShare::STORE_URL;
    if (japanese) {
        // The mode text carries its own space, so the normal mode's empty text leaves no gap. In
        // English, "abc" in the item mode gives "Enter 'abc' for Friend Match in Item Mode
        // #Vexlo".
        char const* mode = ruleMode == RuleMode::Item ? "アイテムモード "
            : ruleMode == RuleMode::Four              ? "4けたモード "
                                                      : "";
        return std::string(mode) + "フレンドマッチ用あいことば\n\n「" + watchword
            + "」\n\nVexloオンライン\nダウンロードまだなら→ " + store;
    }
    char const* mode = ruleMode == RuleMode::Item ? " in Item Mode"
        : ruleMode == RuleMode::Four              ? " in 4-Digit Mode"
                                                  : "";
    return "Enter '" + watchword + "' for Friend Match" + mode + " #Vexlo\n\nDownload Free → " + store;
}

void FriendPanel::shareWatchword(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // This is the stored word. The share button's handler drops the focus first, so that text
    // still being typed has been stored by now.
    std::string const& watchword = lastWatchword();
    if (watchword.empty()) {
        showEnterSomeWords();
        return;
    }
    Localizer const& lang = _app.localizer;
    // A failed write sets this to none, so the path of an earlier share does not linger.
    _lastSharedFile = writeSharedText(shareText(ruleMode(), watchword, lang.japanese()));
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    std::string const home = std::getenv("HOME") ? std::getenv("HOME") : "";
    std::string message;
    if (_lastSharedFile) {
        // The desktop's share sheet completes once the text is saved.
        _app.signIn.logEvent(SHARED_EVENT);
        message = lang.text("シェアするテキストを\nこのフォルダに保存しました:\n",
                      "The text to share is saved in this folder:\n")
            + ResultShare::displayFolder(_lastSharedFile->parent_path(), home) + "\n("
            + _lastSharedFile->filename().string() + ")";
    } else {
        // There is no file path to show here, so the folder is asked for again.
        message = lang.text("テキストを保存できませんでした。\nこのフォルダに書き込めるか確かめてください:\n",
                      "The text could not be saved. Check that this folder can be written:\n")
            + ResultShare::displayFolder(_app.results.share.folder(), home);
    }
    _app.displayUtils.attachDialog(
        _app.displayUtils.createDialog(lang.text("シェア", "Share"), message, lang.text("とじる", "Close")));
}

std::optional<std::filesystem::path> FriendPanel::writeSharedText(std::string const& text)
{
    std::filesystem::path const dir = _app.results.share.folder();
    std::error_code error;
    // The error code form reports failure instead of throwing; a folder that already exists is no
    // error.
    std::filesystem::create_directories(dir, error);
    if (error)
        return std::nullopt;
    // A new file per share, so that an earlier share is never overwritten.
    std::filesystem::path file;
    do {
        // The count starts at 0 with each panel, so files from earlier runs are stepped over: if
        // watchword-1.txt and watchword-2.txt exist, the first share writes watchword-3.txt.
        ++_shareCount;
        file = dir / ("watchword-" + std::to_string(_shareCount) + ".txt");
    } while (std::filesystem::exists(file, error));
    std::ofstream out(file);
    out << text;
    // Closing flushes the buffer, so a write that fails only then, as on a full disk, is caught by
    // the test below.
    out.close();
    if (!out)
        return std::nullopt;
    return file;
}

void FriendPanel::listen(std::vector<Handler>& handlers, DisplayObject& object, EventType type, EventHandler handler)
{
    // The object is kept by pointer along with the id, since removal needs both; it must stay
    // alive as long as its entry is in the list.
    handlers.push_back({&object, type, _app.displayUtils.addMouseListener(object, type, std::move(handler))});
}

void FriendPanel::removeFieldListeners()
{
    removeListeners(_fieldHandlers);
    // 0 stands for no key listener. Escape goes with the field's set, so it does not close the
    // panel during a search.
    if (_escape != 0)
        _app.keyboard.remove(_escape);
    _escape = 0;
}

void FriendPanel::addFieldListeners()
{
    removeFieldListeners();
    _escape = _app.keyboard.onKey([this](KeyInput const& input) {
        // The key is heard wherever the focus is, so a hidden panel has to ignore it.
        if (input.key != KeyCode::Escape || !_view.screen->visible())
            return;
        // A made-up tap on the back button gives Escape the same path as the button, click sound
        // included.
        Event event;
        event.type = EventType::Tap;
        event.target = event.currentTarget = &*_view.btn_back;
        hideFriendMatch(&event);
    });
    TextField& field = *_view.tf_watchword;
    listen(_fieldHandlers, field, EventType::FocusIn, [this](Event& focus) { startEditWatchword(&focus); });
    listen(_fieldHandlers, field, EventType::FocusOut, [this](Event& focus) { finishEditWatchword(&focus); });
    listen(_fieldHandlers, *_view.btn_enter, EventType::Tap, [this](Event& tap) {
        // What is being typed counts, as when the field loses the focus first.
        if (_app.stage.focus() == &*_view.tf_watchword)
            _app.stage.setFocus(nullptr);
        // The search reads the stored word, which the loss of focus above has just brought up to
        // date.
        _app.matchmaking.showFriendSearching(&tap);
    });
    listen(_fieldHandlers, *_view.btn_share, EventType::Tap, [this](Event& tap) {
        if (_app.stage.focus() == &*_view.tf_watchword)
            _app.stage.setFocus(nullptr);
        shareWatchword(&tap);
    });
    listen(_fieldHandlers, *_view.btn_back, EventType::Tap, [this](Event& tap) { hideFriendMatch(&tap); });
}

void FriendPanel::addUseListeners()
{
    // Opening the panel again would otherwise give each button a second handler. This set is apart
    // from the field's, so matchmaking's detach and reattach do not touch it.
    removeListeners(_useHandlers);
    for (Row& row : _view.rows)
        listen(_useHandlers, *row.btn_use, EventType::Tap, [this](Event& tap) { useWatchword(&tap); });
}

void FriendPanel::removeListeners(std::vector<Handler>& handlers)
{
    for (Handler const& handler : handlers)
        _app.displayUtils.removeMouseListener(*handler.object, handler.type, handler.id);
    // The emptied list makes a second removal do nothing, and for the field's set it is what
    // listening() reports.
    handlers.clear();
}

} // namespace vexlo
