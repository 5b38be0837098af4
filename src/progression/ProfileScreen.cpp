/*
 * Runs the profile screen, with its lists of avatars, frames and wallpapers, and the nickname
 * field of the home. bind() must come first: it resolves the scene objects and measures the items.
 * showProfile() swaps the home's listeners for its own and opens the avatar list;
 * showProfileList() builds, refreshes and scrolls one list, and a tap ends in selectProfileItem(),
 * which saves the pick, redraws both screens and sends avatars and frames to the ranking. Between
 * visits warmUp() and warmStep() draw items ahead, sharing the `built` flags with the on-demand
 * path so that no item is built twice.
 */
#include "progression/ProfileScreen.h"

#include "app/App.h"
#include "app/Covers.h"
#include "app/ItemOwnership.h"
#include "app/KeyboardInput.h"
#include "app/Localizer.h"
#include "app/NicknameEdit.h"
#include "app/NicknameFilter.h"
#include "app/Screens.h"
#include "app/SoundEffects.h"
#include "match/MatchFlow.h"
#include "net/AuthClient.h"
#include "net/Backend.h"
#include "net/DatabaseClient.h"
#include "net/DatabaseReference.h"
#include "progression/HomeScreen.h"
#include "progression/ProfileIcons.h"
#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/EventLoop.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"
#include "ui/Scroll.h"

#include <algorithm>

namespace vexlo {

namespace {

// An item's object, its NEW mark and its rarity label are each named by a prefix plus the item id;
// selectProfileItem() cuts the prefix off again to get the id.
constexpr std::string_view ITEM_PREFIX = "mc_item";
constexpr std::string_view NEW_PREFIX = "tf_new";
constexpr std::string_view RARITY_PREFIX = "tf_rarity";
// The placeholder inside each item that the item's picture is drawn for.
constexpr char const* SLOT_NAME = "mc_slot";

std::string listName(ItemKind kind)
{
    return "mc_" + std::string(itemKindName(kind)) + "List";
}

std::optional<ItemKind> kindNamed(std::string_view name)
{
    for (ItemKind kind : ITEM_KINDS)
        if (itemKindName(kind) == name)
            return kind;
    return std::nullopt;
}

// A pale silhouette: each colour channel a tenth of itself plus 100.
ColorTransform silhouette()
{
    ColorTransform tint;
    // A channel ends between 100 and 125.5: 0 becomes 100 and 200 becomes 120, so dark and bright
    // artwork look nearly alike.
    tint.redMultiplier = tint.greenMultiplier = tint.blueMultiplier = 0.1;
    tint.redOffset = tint.greenOffset = tint.blueOffset = 100;
    return tint;
}

// A copy of a label template with its plate: the list's duplicates carry text, not the box's look.
TextField& copyLabel(DisplayUtils& utils, TextField& source, std::string const& name, double x, double y)
{
    TextField& copy = utils.duplicateTextField(source, name, x, y);
    copy.setBackground(source.background());
    copy.setBackgroundColor(source.backgroundColor());
    copy.setBorder(source.border());
    copy.setBorderColor(source.borderColor());
    return copy;
}

} // namespace

ProfileScreen::ProfileScreen(App& app)
    : GameArea(app)
{
    // tab() indexes `_tabs` by the enum's numeric value, so ITEM_KINDS has to list the kinds in
    // that same order.
    for (std::size_t i = 0; i < _tabs.size(); ++i)
        _tabs[i].kind = ITEM_KINDS[i];
}

ProfileScreen::~ProfileScreen()
{
    if (_scroll)
        _scroll->dispose();
    // The key handler captures `this` and must not outlive the screen.
    _app.keyboard.remove(_escape);
}

ProfileScreen::Tab& ProfileScreen::tab(ItemKind kind)
{
    return _tabs[static_cast<std::size_t>(kind)];
}

ProfileScreen::Tab const& ProfileScreen::tab(ItemKind kind) const
{
    return _tabs[static_cast<std::size_t>(kind)];
}

Container& ProfileScreen::list(ItemKind kind) const
{
    return *tab(kind).list;
}

void ProfileScreen::bind(SceneBinder const& profile, SceneBinder const& home)
{
    _view.screen = profile.root();
    profile.bind(_view.tf_title, "tf_title");
    profile.bind(_view.tf_back, "tf_back");
    profile.bind(_view.btn_back, "btn_back");
    profile.bind(_view.mc_avatarPreview, "mc_avatarPreview");
    profile.bind(_view.mc_framePreview, "mc_framePreview");
    profile.bind(_view.mc_mask, "mc_mask");
    // Indexed by the kind's enum value: avatar, frame, wallpaper.
    static constexpr std::array<char const*, 3> BADGES = {"mc_avatarNotif", "mc_avatarFrameNotif", "mc_wallpaperNotif"};
    for (Tab& tab : _tabs) {
        std::size_t const index = static_cast<std::size_t>(tab.kind);
        std::string const list = listName(tab.kind);
        profile.bind(tab.list, list);
        profile.bind(tab.tab, "tf_" + std::string(itemKindName(tab.kind)));
        profile.bind(tab.badge, BADGES[index]);
        profile.bind(tab.tf_selected, list + ".tf_selected");
        profile.bind(tab.tf_rarity, list + ".tf_rarity");
        tab.items.clear();
        for (CatalogItem const& record : itemCatalog(tab.kind)) {
            std::string const name = std::string(ITEM_PREFIX) + record.id;
            Container& item = profile.get<Container>(list + "." + name);
            DisplayObject& slot = profile.get<DisplayObject>(list + "." + name + "." + SLOT_NAME);
            Rect const box = slot.boundsInParent();
            // The slot's bounds are in the item's coordinates, and the item's matrix carries them
            // into the list's: a slot at (10, 5) in an unscaled item at (100, 200) gives (110,
            // 205). It is measured here because buildItem() later flattens the item, while labels
            // go on being placed from this rectangle.
            Rect const layout = item.localMatrix().apply(box);
            tab.items.push_back({record.id, layout, {}, record.rarity == Rarity::Rare});
        }
    }
    home.bind(_home.tf_nickname, "tf_nickname");
    home.bind(_home.mc_caution, "mc_caution");
    home.bind(_home.mc_profile, "mc_profile");
    home.bind(_home.mc_framePreview, "mc_framePreview");
    home.bind(_home.mc_profileNotif, "mc_profileNotif");
    home.bind(_home.mc_tapToChange, "mc_tapToChange");
}

// ---- nickname ----

void ProfileScreen::startEditNickname()
{
    _home.mc_caution->setVisible(true);
    _home.tf_nickname->setMaxChars(NICKNAME_MAX_CHARS);
}

void ProfileScreen::finishEditNickname()
{
    _home.mc_caution->setVisible(false);
    TextField& field = *_home.tf_nickname;
    // The result of the edit, not the typed text, goes back into the field, so the player sees
    // what finishNicknameEdit() settled on.
    NicknameEdit const edit = finishNicknameEdit(_app.data, field.text());
    field.setText(edit.fieldText);
    // NOTE: the nickname's mission counter is read by the missions when they evaluate next.
}

// ---- the screen ----

bool ProfileScreen::shown() const
{
    return _view.screen.bound() && _view.screen->visible();
}

void ProfileScreen::showProfile(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    _app.home.removeHomeListeners();
    Container& screen = *_view.screen;
    _app.covers.showCoverUnder(screen, COVER_ALPHA);
    drawPreviews();

    Localizer const& lang = _app.localizer;
    _view.tf_title->setText(lang.text("プロフィール", "Profile"));
    _view.tf_back->setText(lang.text("もどる", "Back"));
    tab(ItemKind::Avatar).tab->setText(lang.text("アバター", "Avatar"));
    tab(ItemKind::Frame).tab->setText(lang.text("フレーム", "Frame"));
    tab(ItemKind::Wallpaper).tab->setText(lang.text("壁紙", "Wallpaper"));
    for (Tab& tab : _tabs) {
        TextField const& text = *tab.tab;
        tab.badge->setX(text.x() + text.width() + BADGE_GAP);
    }

    _selectedTab.reset();
    showProfileList();
    listenToScreen();
    screen.setVisible(true);
}

void ProfileScreen::hideProfile(Event* tap)
{
    if (tap)
        _app.sound.playSE(SoundEffects::_clickSE);
    // Undoes showProfile(): the home gets its listeners back only after this screen has dropped
    // its own and is hidden. warmUp() comes last, to carry on with items that are still undrawn.
    pauseButtonsOnCharasScroll();
    if (_scroll) {
        _scroll->dispose();
        _scroll.reset();
    }
    stopListeningToScreen();
    _view.screen->setVisible(false);
    _app.covers.hideCover();
    _app.home.addHomeListeners();
    warmUp();
}

void ProfileScreen::listenToScreen()
{
    // Dropping the old handlers first keeps a second showProfile() from answering each tap twice.
    stopListeningToScreen();
    auto listen = [this](DisplayObject& object, EventHandler handler) {
        HandlerId const id = _app.displayUtils.addMouseListener(object, EventType::Tap, std::move(handler));
        _handlers.push_back({&object, id});
    };
    listen(*_view.btn_back, [this](Event& tap) { hideProfile(&tap); });
    for (Tab const& tab : _tabs) {
        ItemKind const kind = tab.kind;
        listen(*tab.tab, [this, kind](Event&) { showProfileList(kind); });
    }
    // Escape is the back button, as on the other screens with one.
    _escape = _app.keyboard.onKey([this](KeyInput const& key) {
        if (key.key == KeyCode::Escape && shown())
            hideProfile();
    });
}

void ProfileScreen::stopListeningToScreen()
{
    for (Handler const& handler : _handlers)
        if (DisplayObject* object = handler.object.get())
            _app.displayUtils.removeMouseListener(*object, EventType::Tap, handler.id);
    _handlers.clear();
    _app.keyboard.remove(_escape);
    _escape = 0;
}

void ProfileScreen::drawPreviews()
{
    _app.profileIcons.showProfileIcon(*_view.mc_avatarPreview, _app.data._currentChara);
    _app.profileIcons.showAvatarFrame(*_view.mc_framePreview, _app.data._currentFrame);
}

// The crown comes last and is given the frame id just drawn, because its offset depends on that
// frame.
void ProfileScreen::drawHomePlayer()
{
    ProfileIcons& icons = _app.profileIcons;
    icons.showProfileIcon(*_home.mc_profile, _app.data._currentChara);
    icons.showAvatarFrame(*_home.mc_framePreview, _app.data._currentFrame);
    icons.showCrownIcon(*_home.mc_profile, icons.getNumCrowns(_app.data._ruleMode), _app.data._currentFrame);
}

// Covers every tab, not just the one on show; items not built yet have no button and are skipped.
// refreshItem() wakes the right ones again.
void ProfileScreen::pauseButtonsOnCharasScroll()
{
    for (Tab& tab : _tabs)
        for (Item& item : tab.items)
            if (ButtonOnScroll* button = item.button.get())
                button->pause();
}

void ProfileScreen::updateProfileBadge()
{
    // No badge before the first play, even when new items are waiting.
    _home.mc_profileNotif->setVisible(_app.data._playCount > 0 && hasNewItems(_app.data));
}

ProfileScreen::Item* ProfileScreen::findItem(Tab& tab, std::string_view id)
{
    auto const found
        = std::find_if(tab.items.begin(), tab.items.end(), [&](Item const& item) { return item.id == id; });
    return found == tab.items.end() ? nullptr : &*found;
}

ButtonOnScroll* ProfileScreen::itemButton(ItemKind kind, std::string const& id) const
{
    for (Item const& item : tab(kind).items)
        if (item.id == id)
            return item.button.get();
    return nullptr;
}

void ProfileScreen::buildItems(Tab& tab)
{
    // buildItem() skips items the warm-up has already drawn, so this only finishes what is left.
    // Wallpapers are not warmed up, so they are all built here when their tab is first opened.
    if (tab.built)
        return;
    tab.built = true;
    for (Item& item : tab.items)
        buildItem(tab, item);
}

void ProfileScreen::buildItem(Tab& tab, Item& item)
{
    if (item.built)
        return;
    // Set before the work and kept even when the list has no container of that name. Otherwise
    // warmStep(), which takes the first unbuilt item, would pick the same one over and over.
    item.built = true;
    Container& list = *tab.list;
    ProfileIcons& icons = _app.profileIcons;
    std::string const name = std::string(ITEM_PREFIX) + item.id;
    auto* drawn = displayCast<Container>(list.child(name));
    if (!drawn)
        return;
    auto& slot = drawn->requireAs<Container>(SLOT_NAME);
    switch (tab.kind) {
    case ItemKind::Avatar:
        icons.showProfileIcon(slot, item.id);
        break;
    case ItemKind::Frame:
        icons.showAvatarFrame(slot, item.id);
        break;
    case ItemKind::Wallpaper:
        icons.showWallpaper(slot, item.id);
        break;
    }
    // The picture was added next to the slot, inside the item, so flattening the item bakes it
    // into the one bitmap that becomes the button.
    Bitmap& picture = _app.displayUtils.convertObjectToBitmap(*drawn);
    // The two strings come back to selectProfileItem() on a tap: the item's name first, then its
    // kind.
    ButtonOnScroll& button = ButtonOnScroll::wrap(picture, TAP_THRESHOLD,
        [this](ButtonOnScroll::Params const& params) { selectProfileItem(params); },
        {name, std::string(itemKindName(tab.kind))});
    // Paused from the start, as the item may be built while the home is on show; refreshItem()
    // decides whether it can be tapped.
    button.pause();
    item.button = &button;
}

// ---- building ahead ----

bool ProfileScreen::warmedUp() const
{
    return std::all_of(_tabs.begin(), _tabs.end(), [](Tab const& tab) { return tab.built || !drawnAhead(tab.kind); });
}

bool ProfileScreen::drawnAhead(ItemKind kind)
{
    // A wallpaper's picture takes 15 to 50 ms: one would stall a frame of the home.
    return kind != ItemKind::Wallpaper;
}

bool ProfileScreen::idleAtHome() const
{
    return _app.screens.home().visible() && !_app.matchFlow._duringGame && !shown();
}

// Books one step for the next frame. `_warmStepPending` keeps a single timer in flight, so the
// calls from hideProfile() and from warmStep() itself do not pile up.
void ProfileScreen::warmUp()
{
    if (!_app._drawAhead || _warmStepPending || warmedUp() || !_view.screen.bound())
        return;
    _warmStepPending = true;
    _app.loop.after(_warming, EventLoop::FRAME_MS, [this] { warmStep(); });
}

void ProfileScreen::warmStep()
{
    // Cleared first: the warmUp() at the end of this step would return at once if the flag were
    // still set.
    _warmStepPending = false;
    if (!_app._drawAhead)
        return;
    if (!idleAtHome()) {
        // A screen over the home, a match, the profile itself: look again a little later (the
        // help, for one, gives the home back without showing it anew).
        _warmStepPending = true;
        _app.loop.after(_warming, BUSY_RETRY_MS, [this] { warmStep(); });
        return;
    }
    // One picture, or one item once its picture is there: a step costs a frame a few ms at most.
    for (Tab& each : _tabs) {
        if (each.built || !drawnAhead(each.kind))
            continue;
        auto const next
            = std::find_if(each.items.begin(), each.items.end(), [](Item const& item) { return !item.built; });
        // The whole tab is drawn, so it is marked and the same step moves on to the next one. When
        // no tab is left, no further step is booked.
        if (next == each.items.end()) {
            each.built = true;
            continue;
        }
        // True means the picture had to be rasterised, which is enough for one step. The next step
        // finds the same item still unbuilt, gets false because the picture is now cached, and
        // builds it: two steps for a new picture, one for a cached one.
        if (!_app.profileIcons.preparePicture(each.kind, next->id))
            buildItem(each, *next);
        warmUp();
        return;
    }
}

void ProfileScreen::showProfileList(std::optional<ItemKind> pressed)
{
    ItemKind const kind = pressed.value_or(ItemKind::Avatar);
    // Pressing the tab already on show does nothing, while a call without a kind, as from
    // showProfile(), redraws the avatar list.
    if (pressed && _selectedTab == kind)
        return;
    _selectedTab = kind;
    Tab& chosen = tab(kind);
    PlayerData& data = _app.data;

    for (Tab& each : _tabs) {
        DisplayUtils::setExistingTextColor({&*each.tab}, each.kind == kind ? SELECTED_TAB_COLOR : TAB_COLOR);
        // Judged before this tab's new items are seen below: its badge stays until the next tab.
        each.badge->setVisible(!newOwnedItems(data, each.kind).empty());
        each.list->setVisible(false);
        each.list->setX(0);
    }
    chosen.tf_rarity->setVisible(false);
    chosen.list->setVisible(true);
    // All buttons sleep first; refreshItem() then resumes just the owned, unselected ones of the
    // chosen list, so a hidden list takes no taps.
    pauseButtonsOnCharasScroll();

    Container& list = *chosen.list;
    // The marks of an earlier visit go; every item gets the look of its state now.
    std::vector<DisplayObject*> oldMarks;
    // Collected first and removed afterwards, since removing changes the child list being walked.
    for (auto const& child : list.children())
        if (child->name().starts_with(NEW_PREFIX))
            oldMarks.push_back(child.get());
    for (DisplayObject* mark : oldMarks)
        _app.displayUtils.remove(mark, false);
    chosen.tf_selected->setVisible(false);
    buildItems(chosen);
    // From the last item to the first, so that the first items' labels are drawn on top.
    for (auto item = chosen.items.rbegin(); item != chosen.items.rend(); ++item)
        refreshItem(chosen, *item);

    TextField& selectedLabel = *chosen.tf_selected;
    // The marks must be made before clearNewItems() below clears the record they are read from;
    // only after that is the home's badge judged again.
    for (std::string const& id : newOwnedItems(data, kind)) {
        Item const* item = findItem(chosen, id);
        if (!item || list.child(std::string(NEW_PREFIX) + id))
            continue;
        TextField& mark = copyLabel(_app.displayUtils, selectedLabel, std::string(NEW_PREFIX) + id, 0, 0);
        mark.setText("NEW");
        placeLabel(chosen, mark, *item);
        mark.setVisible(true);
        list.setChildIndex(mark, list.numChildren() - 1);
    }
    if (clearNewItems(data, kind))
        data.flush();
    updateProfileBadge();

    if (_scroll)
        _scroll->dispose();
    Shape const& mask = *_view.mc_mask;
    double const max = mask.y();
    // The list's y runs between `max`, with its top at the mask's top, and `min`, with its end
    // plus margin at the mask's bottom. For a mask at y 100, 300 high, and 520 of list and margin,
    // min is 100 + 300 - 520 = -120. With only 170 it would be 230, which std::min cuts to 100, so
    // a short list has no room to move.
    double const min = std::min(max, mask.y() + mask.height() - (listHeight(chosen) + BOTTOM_MARGIN));
    list.setY(max);
    // The whole stage is the touch area: a press on a silhouette or between the items, which
    // take no touches, drags the list as well.
    _scroll = std::make_unique<Scroll>(
        _app.stage, _app.stage, &*_view.mc_mask, list, true, min, max, _app._targetFrameRate, 1);
}

void ProfileScreen::refreshItem(Tab& tab, Item& item)
{
    ButtonOnScroll* button = item.button.get();
    if (!button)
        return;
    PlayerData const& data = _app.data;
    // An item is in one of three states: not owned is a silhouette without taps, current glows and
    // cannot be tapped again, and any other owned one is plain and tappable. Each path sets
    // colour, filters and pause anew, so it does not matter which state the item was in before.
    if (!ownsItem(data, tab.kind, item.id)) {
        button->setColorTransform(silhouette());
        button->setFilters({});
        button->pause();
    } else {
        button->setColorTransform({});
        if (currentItem(data, tab.kind) == item.id) {
            setItemSelected(tab.kind, *button);
            button->pause();
        } else {
            clearSelection(tab, item);
        }
    }
    if (item.rare) {
        Container& list = *tab.list;
        std::string const name = std::string(RARITY_PREFIX) + item.id;
        if (!list.child(name)) {
            TextField& label = copyLabel(_app.displayUtils, *tab.tf_rarity, name, item.layout.x, item.layout.y);
            label.setText(std::string(rarityLabel(Rarity::Rare, _app.localizer.japanese())));
            label.setVisible(true);
            list.setChildIndex(label, list.numChildren() - 1);
        }
    }
}

// For owned items only: resume() makes the item tappable, which a silhouette must not be.
void ProfileScreen::clearSelection(Tab&, Item& item)
{
    if (ButtonOnScroll* button = item.button.get()) {
        button->setFilters({});
        button->resume();
    }
}

void ProfileScreen::placeLabel(Tab const& tab, TextField& label, Item const& item) const
{
    Rect const& box = item.layout;
    switch (tab.kind) {
    case ItemKind::Avatar:
        label.setPosition(box.x, box.y + AVATAR_LABEL_Y);
        break;
    case ItemKind::Frame:
        // Centred across the box: a label 60 wide on a box at x 50, 100 wide, goes to 50 + (100 -
        // 60) / 2 = 70. Callers set the text before placing, as this case reads the label's size.
        label.setPosition(box.x + (box.width - label.width()) / 2, box.y + FRAME_LABEL_CENTRE_Y - label.height() / 2);
        break;
    case ItemKind::Wallpaper:
        label.setPosition(box.x, box.bottom() + WALLPAPER_LABEL_GAP);
        break;
    }
}

void ProfileScreen::setItemSelected(ItemKind kind, DisplayObject& object)
{
    Tab& chosen = tab(kind);
    GlowFilter glow;
    glow.color = SELECTED_GLOW_COLOR;
    glow.alpha = 1;
    glow.blurX = 12;
    glow.blurY = 12;
    glow.strength = 20;
    object.setFilters({glow});
    // The object is matched by address to find its layout; one that is not a button of this tab
    // keeps the glow but gets no label.
    auto const found = std::find_if(
        chosen.items.begin(), chosen.items.end(), [&](Item const& item) { return item.button.get() == &object; });
    if (found == chosen.items.end())
        return;
    // Each tab has a single label of this sort, so moving it here also takes it off the item
    // selected before.
    TextField& label = *chosen.tf_selected;
    label.setText(_app.localizer.text("選択中", "Selected"));
    placeLabel(chosen, label, *found);
    label.setVisible(true);
    Container& list = *chosen.list;
    // Over the frame, the label must be drawn above every item.
    if (kind == ItemKind::Frame)
        list.setChildIndex(label, list.numChildren() - 1);
}

void ProfileScreen::selectProfileItem(ButtonOnScroll::Params const& params)
{
    if (params.size() < 2 || !params[0].starts_with(ITEM_PREFIX))
        return;
    std::optional<ItemKind> const kind = kindNamed(params[1]);
    if (!kind)
        return;
    _app.sound.playSE(SoundEffects::_clickSE);
    std::string const id = params[0].substr(ITEM_PREFIX.size());
    PlayerData& data = _app.data;
    // When the pick is not taken, this ends after the click sound but before anything is stored,
    // redrawn or sent.
    if (!setCurrentItem(data, *kind, id))
        return;
    double& changed = *kind == ItemKind::Avatar ? data._changeAvatar
        : *kind == ItemKind::Frame              ? data._changeAvatarFrame
                                                : data._changeWallpaper;
    data.setAndStore(changed, 1);
    data.flush();

    Tab& chosen = tab(*kind);
    // Goes over all owned items because the one selected before is not remembered: those other
    // than the new pick lose their glow and become tappable.
    for (Item& item : chosen.items) {
        ButtonOnScroll* button = item.button.get();
        if (!button || !ownsItem(data, *kind, item.id))
            continue;
        if (item.id == id) {
            setItemSelected(*kind, *button);
            button->pause();
        } else {
            clearSelection(chosen, item);
        }
    }
    if (DisplayObject* mark = chosen.list->child(std::string(NEW_PREFIX) + id))
        _app.displayUtils.remove(mark, false);

    drawPreviews();
    drawHomePlayer();
    if (*kind == ItemKind::Avatar)
        sendCharaID();
    else if (*kind == ItemKind::Frame)
        sendFrameID();
}

// Measured in the list's coordinates, 0 for an empty list. Visible labels count too, so
// showProfileList() calls this after placing them.
double ProfileScreen::listHeight(Tab const& chosen) const
{
    double bottom = 0;
    for (auto const& child : chosen.list->children())
        if (child->visible())
            bottom = std::max(bottom, child->boundsInParent().bottom());
    // The label under the last row may be hidden now; the room for it stays.
    for (Item const& item : chosen.items)
        bottom = std::max(bottom, item.layout.bottom());
    return bottom;
}

// ---- ranking entries ----

void ProfileScreen::sendCharaID()
{
    sendItemId("charaID", _app.data._currentChara);
}

void ProfileScreen::sendFrameID()
{
    sendItemId("frameID", _app.data._currentFrame);
}

// Writes one field of the player's ranking entry under the rule mode and season: first in
// `allTime`, then in `today` below the saved day. Without a database or a signed-in user nothing
// is sent.
void ProfileScreen::sendItemId(char const* field, std::string const& id)
{
    net::DatabaseClient* database = _app.backend->database();
    if (!database || !_app.backend->auth().signedIn())
        return;
    RuleMode const mode = _app.data._ruleMode;
    std::string const uid = _app.backend->auth().uid();
    net::DatabaseReference const season
        = database->ref(ruleModeName(mode)).child("ranking").child("season" + std::to_string(_app._rankingNode));
    // Fire-and-forget: the pick stays in force locally either way.
    season.child("allTime").child(uid).child(field).set(id);
    // A missing date, or one that is not text, leaves `day` null; then only the `allTime` entry is
    // updated.
    SaveValue const* date = _app.data.todayRating(mode).find("date");
    std::string const* day = date ? date->getIf<std::string>() : nullptr;
    // The day names a node of the path: only an eight-digit date may, whatever the save holds.
    bool const isDate
        = day && day->size() == 8 && std::all_of(day->begin(), day->end(), [](char c) { return c >= '0' && c <= '9'; });
    if (isDate)
        season.child("today").child(*day).child(uid).child(field).set(id);
}

} // namespace vexlo
