#include "progression/HelpScreen.h"

#include "app/App.h"

#include <algorithm>
#include <array>

namespace vexlo {

namespace {

constexpr std::array<char const*, 6> PAGES
    = {"mc_help_ja", "mc_itemHelp_ja", "mc_fourHelp_ja", "mc_help_en", "mc_itemHelp_en", "mc_fourHelp_en"};

} // namespace

std::string HelpScreen::pageName(RuleMode ruleMode, bool japanese)
{
    std::string const page = ruleMode == RuleMode::Item ? "mc_itemHelp"
        : ruleMode == RuleMode::Four                    ? "mc_fourHelp"
                                                        : "mc_help";
    return page + (japanese ? "_ja" : "_en");
}

DisplayObject& HelpScreen::itemPage() const
{
    return _app.screens.screen("mc_help").require(pageName(RuleMode::Item, _app.localizer.japanese()));
}

void HelpScreen::showHelp(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.home.removeHomeListeners();
    _app.screens.home().setVisible(false);
    Container& screen = _app.screens.screen("mc_help");
    for (char const* name : PAGES) {
        DisplayObject& page = screen.require(name);
        page.setPosition(PAGE_X, PAGE_TOP_Y);
        page.setVisible(false);
    }
    screen.require(pageName(_app.data._ruleMode, _app.localizer.japanese())).setVisible(true);
    // The band under the back button, in the mode colour, hides the page's part beneath it.
    Screens::showModePicture(screen.requireAs<Container>("mc_backBand"), _app.data._ruleMode);
    // Opened again while shown (a mode's first help over the start-up help): one set of
    // listeners stays.
    disarmDrag();
    armDrag();
    screen.setVisible(true);
    if (!_shown) {
        DisplayObject& back = screen.require("btn_back");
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
    _app.screens.screen("mc_help").setVisible(false);
    _app.home.addHomeListeners();
}

void HelpScreen::armDrag()
{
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
    detachDragListeners();
    _dragging = true;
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
    if (!_dragging)
        return;
    _dragging = false;
    detachDragListeners();
    armDrag();
}

} // namespace vexlo
