/*
 * Reads the notices once, decides at start-up whether to open the panel, and draws one scrolling
 * list that serves both notices and info texts. An answer flows from getNews through onNews to the
 * badge and the start-up decision. showNews and showInfo both go through openPanel, which sets the
 * back action, and then createNewsContents, which rebuilds the list. closePanel undoes openPanel
 * but keeps the list and its Scroll for the next opening. bind must come before a panel is opened,
 * because the view's objects are used unchecked there.
 */
#include "ranking/NewsScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/SoundEffects.h"
#include "match/MatchFlow.h"
#include "net/Backend.h"
#include "net/DatabaseClient.h"
#include "net/DatabaseReference.h"
#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "ui/Scroll.h"

#include <nlohmann/json.hpp>

namespace vexlo {

NewsScreen::NewsScreen(App& app)
    : GameArea(app)
{
}

NewsScreen::~NewsScreen() = default;

void NewsScreen::bind(SceneBinder const& news, SceneBinder const& home)
{
    _view.screen = news.root();
    news.bind(_view.tf_title, "tf_title");
    news.bind(_view.mc_list, "mc_list");
    news.bind(_view.mc_mask, "mc_mask");
    news.bind(_view.mc_frame, "mc_frame");
    news.bind(_view.tf_text, "mc_list.tf_text");
    news.bind(_view.tf_empty, "tf_empty");
    news.bind(_view.btn_back, "btn_back");
    news.bind(_view.tf_back, "tf_back");
    // The line is pre-rendered (and so replaced) on the first build: only its presence is
    // checked here.
    news.get<Shape>("mc_list.mc_line");
    home.bind(_view.mc_newsNotif, "mc_newsNotif");
    home.bind(_view.btn_news, "btn_news");
}

double NewsScreen::nowMs() const
{
    // Notices are judged and the last opening is stamped by this one clock, so the two moments can
    // be compared.
    return _app.loop.clock().nowMs();
}

void NewsScreen::getNews()
{
    net::DatabaseClient* database = _app.backend->database();
    if (!database || !_app.backend->auth().signedIn() || _newsRead)
        return;
    // Set after the checks above, so a call made before sign-in can be repeated, but before the
    // request, so a second call cannot send another. A failed read is not retried either.
    _newsRead = true;
    database->ref(NEWS_NODE).once(
        [this, span = _timers.span()](std::optional<net::DatabaseError> const& error, net::DataSnapshot snapshot) {
            // Tested before any member is touched: an answer that arrives once the span has ended
            // is dropped.
            if (!span)
                return;
            // A refused or failed read is an empty node: the splash goes as for no news.
            onNews(error ? nlohmann::json() : snapshot.value());
        });
}

void NewsScreen::onNews(nlohmann::json const& node)
{
    _news = NewsItems::readNews(node, _app.appInfo->languageCode());
    updateNewsBadge();
    decideAtStartUp();
}

void NewsScreen::decideAtStartUp()
{
    // After the splash has gone by itself the player is somewhere already: nothing opens.
    if (!_app.matchFlow.delayedStartPending())
        return;
    // With the delayed start cancelled, this function has to end the splash itself, by opening the
    // panel or by fading the cover.
    _app.matchFlow.cancelDelayedStart();
    if (_app.data._playCount > 0
        && NewsItems::firstNewItem(_news, nowMs(), _app.data._showedNewsAt, _app._appVersion)) {
        showNews();
        return;
    }
    _app.covers.hideCover(COVER_FADE_SECONDS);
}

void NewsScreen::showNews(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    std::vector<NoticeText> items;
    items.reserve(_news.size());
    for (NewsItem const& item : _news)
        items.push_back(NewsItems::toNotice(item));
    // The back handler in openPanel already plays the click, so hideNews gets no event and does
    // not play it twice.
    openPanel(_app.localizer.text("お知らせ", "Notice"), [this] { hideNews(nullptr); });
    createNewsContents(items);
    // Asked after the build, because _news may hold items of which none may be listed now.
    bool const empty = listElements().empty();
    _view.tf_empty->setText(_app.localizer.text("お知らせはありません", "No notices yet"));
    _view.tf_empty->setVisible(empty);
    // The stamp is the moment of opening, not the newest notice's date. Opened at 5000, a notice
    // dated 6000 is left out of the list but still counts as new from 6000 on. The badge is
    // recomputed after this, since it reads the stamp.
    _app.data.setAndStore(_app.data._showedNewsAt, nowMs());
    _app.data.flush();
    updateNewsBadge();
}

void NewsScreen::hideNews(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    closePanel();
    _app.covers.hideCover();
}

void NewsScreen::showInfo(std::vector<std::string> const& texts, std::function<void()> onClose)
{
    std::vector<NoticeText> items;
    items.reserve(texts.size());
    // With no date and no version limit, an info text is not held back by the checks that
    // createNewsContents applies to notices.
    for (std::string const& text : texts)
        items.push_back({text, std::nullopt, {}});
    openPanel(_app.localizer.text("説明", "Info"), std::move(onClose));
    createNewsContents(items);
    // An earlier showNews may have left this label visible.
    _view.tf_empty->setVisible(false);
}

void NewsScreen::hideInfo(DisplayObject& callingScreen)
{
    closePanel();
    _app.covers.hideCover();
    _app.covers.showCoverUnder(callingScreen, COVER_ALPHA);
}

void NewsScreen::openPanel(std::string const& title, std::function<void()> onBack)
{
    Container& screen = *_view.screen;
    _app.covers.hideCover();
    _app.covers.showCoverUnder(screen, COVER_ALPHA);
    _view.mc_frame->setMouseEnabled(true);
    _view.tf_title->setText(title);
    _view.tf_back->setText(_app.localizer.text("もどる", "Back"));
    Button& back = *_view.btn_back;
    // The panel may be opened again without being closed: the old listener goes first, or one tap
    // would run the back action twice. The Escape listener can stay, because it looks up _onBack
    // when the key is pressed.
    if (_backHandler)
        _app.displayUtils.removeMouseListener(back, EventType::Tap, _backHandler);
    _onBack = std::move(onBack);
    _backHandler = _app.displayUtils.addMouseListener(back, EventType::Tap, [this](Event&) {
        _app.sound.playSE(SoundEffects::_clickSE);
        // A copy: the handler detaches itself.
        if (std::function<void()> const onBack = _onBack)
            onBack();
    });
    // Escape is the back button, as on the other screens with one.
    if (!_escape)
        _escape = _app.keyboard.onKey([this](KeyInput const& key) {
            if (key.key != KeyCode::Escape)
                return;
            if (std::function<void()> const onBack = _onBack)
                onBack();
        });
    screen.setVisible(true);
}

void NewsScreen::closePanel()
{
    if (_scroll)
        _scroll->pause();
    if (_backHandler)
        _app.displayUtils.removeMouseListener(*_view.btn_back, EventType::Tap, _backHandler);
    // openPanel tests both ids. If _escape kept its old value, the next opening would not listen
    // for the key again.
    _backHandler = 0;
    _app.keyboard.remove(_escape);
    _escape = 0;
    _onBack = nullptr;
    _view.screen->setVisible(false);
}

bool NewsScreen::panelShown() const
{
    return _view.screen.bound() && _view.screen->visible();
}

Bitmap& NewsScreen::lineTemplate()
{
    // The handle is empty before the first build or once the bitmap is gone. The child is then
    // looked up by name and converted unless it is a bitmap already.
    if (auto* line = displayCast<Bitmap>(_line.get()))
        return *line;
    DisplayObject& drawn = _view.mc_list->requireChild("mc_line");
    Bitmap& line
        = displayCast<Bitmap>(&drawn) ? static_cast<Bitmap&>(drawn) : _app.displayUtils.convertObjectToBitmap(drawn);
    line.setVisible(false);
    _line = &line;
    return line;
}

void NewsScreen::deleteNewsContents()
{
    for (WeakHandle<DisplayObject> const& element : _elements) {
        // The lines share the template's pixels: they stay for the next build.
        if (DisplayObject* object = element.get())
            _app.displayUtils.remove(object, false);
    }
    _elements.clear();
}

std::vector<DisplayObject*> NewsScreen::listElements() const
{
    std::vector<DisplayObject*> elements;
    for (WeakHandle<DisplayObject> const& element : _elements)
        if (DisplayObject* object = element.get())
            elements.push_back(object);
    return elements;
}

void NewsScreen::createNewsContents(std::vector<NoticeText> const& items)
{
    // The old elements go first, as the new ones reuse their names.
    deleteNewsContents();
    Bitmap& line = lineTemplate();
    TextField& textTemplate = *_view.tf_text;
    textTemplate.setVisible(false);
    // One moment for the whole build, so all items are judged alike.
    double const now = nowMs();
    double y = 0;
    double bottom = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        NoticeText const& item = items[i];
        if (!NewsItems::listable(item, now, _app._appVersion))
            continue;
        // The suffix is the index in items, so a skipped notice leaves a gap in the names but none
        // on screen, as y moves on for listed items only.
        std::string const number = std::to_string(i);
        TextField& text = _app.displayUtils.duplicateTextField(textTemplate, "tf_rank" + number, textTemplate.x(), y);
        text.setText(item.text);
        // The text must be set before this, as the box takes its height from the measured text.
        text.setBoxSize(textTemplate.boxWidth(), text.textHeight() + TEXT_EXTRA_HEIGHT);
        double const lineY = y + text.height() + LINE_GAP;
        Bitmap& separator = _app.displayUtils.duplicateBitmap(line, "mc_line" + number, line.x(), lineY);
        separator.setVisible(true);
        _elements.emplace_back(&text);
        _elements.emplace_back(&separator);
        bottom = lineY + separator.height();
        y = lineY + TEXT_GAP;
    }

    Container& list = *_view.mc_list;
    Shape const& mask = *_view.mc_mask;
    if (!_scroll)
        _scroll = std::make_unique<Scroll>(
            _app.stage, *_view.mc_frame, &*_view.mc_mask, list, true, 0, 0, _app._targetFrameRate, 1);
    // Paused while the list returns to the top and its limits change, then resumed below. This
    // also restarts a Scroll that closePanel had paused.
    _scroll->pause();
    list.setY(mask.y());
    _scroll->setMax(mask.y());
    double const height = bottom;
    // For a mask at y 100 and 400 high, a list of 300 gets the minimum 100, equal to the maximum,
    // so it has no travel. A list of 500 gets 100 + 400 - 509 = -9, where its end lies at 491, 9
    // above the mask's bottom.
    _scroll->setMin(
        height + SHORT_LIST_MARGIN <= mask.height() ? mask.y() : mask.y() + mask.height() - (height + BOTTOM_MARGIN));
    _scroll->resume();
}

void NewsScreen::updateNewsBadge()
{
    // Allows a call before bind, when there is no badge to switch.
    if (!_view.mc_newsNotif.bound())
        return;
    // A snapshot: call this again after the news button's visibility or the play count changes.
    bool const anyNew = _app.data._playCount > 0 && _view.btn_news->visible()
        && NewsItems::firstNewItem(_news, nowMs(), _app.data._showedNewsAt, _app._appVersion).has_value();
    _view.mc_newsNotif->setVisible(anyNew);
}

} // namespace vexlo
