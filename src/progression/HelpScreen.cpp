/*
 * Shows the rules page that fits the current language and rule mode, and lets the Item Mode page
 * be dragged. showHelp takes the home's listeners off and hides the home; hideHelp puts both back,
 * so the two calls belong together. Dragging alternates between two listener sets in
 * _dragListeners: a single press listener while at rest, and move, release and roll-out listeners
 * while a drag runs.
 */
#include "progression/HelpScreen.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "progression/HomeScreen.h"

#include <algorithm>
#include <array>

namespace vexlo {

namespace {

// bind pairs this list with _view.pages by index, and page() finds a page by its position here, so
// names and bound pages must keep the same order.
constexpr std::array<char const*, 6> PAGES
    = {"mc_help_ja", "mc_itemHelp_ja", "mc_fourHelp_ja", "mc_help_en", "mc_itemHelp_en", "mc_fourHelp_en"};

} // namespace

std::string HelpScreen::pageName(RuleMode ruleMode, bool japanese)
{
    std::string const page = ruleMode == RuleMode::Item ? "mc_itemHelp"
        : ruleMode == RuleMode::Four                    ? "mc_fourHelp"
                                                        : "mc_help";
    // Item Mode in English gives "mc_itemHelp_en"; Normal Mode in Japanese gives "mc_help_ja".
    return page + (japanese ? "_ja" : "_en");
}

void HelpScreen::bind(SceneBinder const& help)
{
    _view.screen = help.root();
    for (std::size_t i = 0; i < PAGES.size(); ++i)
        help.bind(_view.pages[i], PAGES[i]);
    _view.mc_backBand.bind(help.under("mc_backBand"));
    help.bind(_view.btn_back, "btn_back");
}

DisplayObject& HelpScreen::page(RuleMode ruleMode) const
{
    std::string const name = pageName(ruleMode, _app.localizer.japanese());
    for (std::size_t i = 0; i < PAGES.size(); ++i) {
        if (name == PAGES[i])
            return *_view.pages[i];
    }
    // Reached only when pageName builds a name that PAGES does not list, so the two have to change
    // together.
    throw LookupError(name + ": not a help page");
}

DisplayObject& HelpScreen::itemPage() const
{
    return page(RuleMode::Item);
}

void HelpScreen::showHelp(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.home.removeHomeListeners();
    _app.screens.home().setVisible(false);
    Container& screen = *_view.screen;
    // Hiding all the pages first leaves just one visible afterwards, even if the mode or language
    // has changed since the last opening.
    for (Bound<DisplayObject> const& each : _view.pages) {
        each->setPosition(PAGE_X, PAGE_TOP_Y);
        each->setVisible(false);
    }
    page(_app.data._ruleMode).setVisible(true);
    // The band under the back button, in the mode colour, hides the page's part beneath it.
    _view.mc_backBand.show(_app.data._ruleMode);
    // Opened again while shown (a mode's first help over the start-up help): one set of
    // listeners stays.
    disarmDrag();
    armDrag();
    screen.setVisible(true);
    // The back button and the Escape key are attached only on the first opening. Reopening while
    // shown must not attach them again, since only one id of each is kept for removal.
    if (!_shown) {
        DisplayObject& back = *_view.btn_back;
        _back = &back;
        _backHandler
            = _app.displayUtils.addMouseListener(back, EventType::Tap, [this](Event& event) { hideHelp(&event); });
        _escape = _app.keyboard.onKey([this](KeyInput const& key) {
            if (key.key == KeyCode::Escape)
                hideHelp();
        });
    }
    _shown = true;
}

void HelpScreen::hideHelp(Event* tap)
{
    if (!_shown)
        return;
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    if (DisplayObject* back = _back.get())
        _app.displayUtils.removeMouseListener(*back, EventType::Tap, _backHandler);
    _back = {};
    _app.keyboard.remove(_escape);
    _escape = 0;
    disarmDrag();
    _shown = false;
    _app.screens.home().setVisible(true);
    _view.screen->setVisible(false);
    _app.home.addHomeListeners();
}

void HelpScreen::armDrag()
{
    // The listener sits on the Item Mode page whatever the mode is; in the other modes that page
    // is hidden.
    DisplayObject& page = itemPage();
    HandlerId const id
        = _app.displayUtils.addMouseListener(page, EventType::Press, [this](Event& press) { onTouchHelp(press); });
    _dragListeners.push_back({&page, EventType::Press, id});
}

void HelpScreen::detachDragListeners()
{
    for (Listener const& listener : _dragListeners) {
        if (DisplayObject* object = listener.object.get())
            _app.displayUtils.removeMouseListener(*object, listener.type, listener.id);
    }
    _dragListeners.clear();
}

void HelpScreen::disarmDrag()
{
    detachDragListeners();
    _dragging = false;
}

void HelpScreen::onTouchHelp(Event& press)
{
    DisplayObject& page = itemPage();
    // The press listener goes away for the length of the drag, and onReleaseHelp arms it again.
    detachDragListeners();
    _dragging = true;
    // The distance from finger to page top stays fixed during the drag. With the page at 40 and a
    // press at 500 it is -460, so a move to 400 puts the page at -60, and a move to 600 would give
    // 140 and is held at 40.
    _dragOffsetY = page.y() - press.stagePosition.y;
    auto listen = [&](EventType type, EventHandler handler) {
        _dragListeners.push_back({&page, type, _app.displayUtils.addMouseListener(page, type, std::move(handler))});
    };
    listen(EventType::Move, [this](Event& move) {
        if (!_dragging)
            return;
        double const y = std::clamp(move.stagePosition.y + _dragOffsetY, PAGE_LOWEST_Y, PAGE_TOP_Y);
        DisplayObject& dragged = itemPage();
        dragged.setPosition(PAGE_X, y);
    });
    listen(EventType::Release, [this](Event& release) { onReleaseHelp(&release); });
    listen(EventType::RollOut, [this](Event& rollOut) { onReleaseHelp(&rollOut); });
}

void HelpScreen::onReleaseHelp(Event*)
{
    // Release and roll-out both end here; once one has ended the drag, the other finds nothing to
    // do.
    if (!_dragging)
        return;
    _dragging = false;
    detachDragListeners();
    armDrag();
}

} // namespace vexlo
