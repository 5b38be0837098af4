/*
 * Turns library symbols into cached bitmaps and hangs views of them around placeholders. Calls for
 * avatars, frames and wallpapers map the given id to a drawable one with drawableItemId() and ask
 * a picture getter, which runs its builder only on a cache miss; the builders all go through
 * buildPicture(), the one place that rasterises and counts. The view is then sized and placed from
 * the placeholder or from a given size. The last two methods read saved ranks and crown records to
 * tell how many crowns to show.
 */
#include "progression/ProfileIcons.h"

#include "app/App.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TextField.h"

#include <cmath>
#include <stdexcept>

namespace vexlo {

namespace {

// Called by each operation on a placeholder ahead of its first change, so a detached placeholder
// throws before any view is removed or added.
Container& parentOf(DisplayObject& placeholder)
{
    Container* parent = placeholder.parent();
    if (!parent)
        throw std::invalid_argument("\"" + placeholder.name() + "\" has no parent to draw into");
    return *parent;
}

std::unique_ptr<Bitmap> viewOf(ProfileIcons::Picture const& picture, std::string const& name)
{
    // The view shares the picture's pixel data, so many views cost one raster. Smoothing matters
    // because callers scale those pixels to other sizes.
    auto view = std::make_unique<Bitmap>(picture.data);
    view->setSmoothing(true);
    view->setMouseEnabled(false);
    view->setName(name);
    return view;
}

// Removes the named view of the parent; the cached pixels stay with the cache.
void removeView(App& app, Container& parent, char const* name)
{
    if (DisplayObject* old = parent.child(name))
        app.displayUtils.remove(old, false);
}

} // namespace

ProfileIcons::Picture ProfileIcons::buildPicture(std::string const& symbol, char const* guide, double detail)
{
    auto object = _app.library.create(symbol);
    if (guide) {
        // The guide has to go before convertToBitmap(), or it would be baked into the pixels and
        // could shift the bounds the gaps are read from. A symbol that has no such child is drawn
        // as it is.
        if (auto* container = displayCast<Container>(object.get())) {
            if (DisplayObject* child = container->child(guide))
                container->removeChild(*child);
        }
    }
    object->setScaleX(object->scaleX() * detail);
    object->setScaleY(object->scaleY() * detail);
    auto const raster = _app.displayUtils.convertToBitmap(*object);
    ++_builds;
    // The corner is measured on the enlarged object, so dividing by `detail` brings it back to
    // design units: at 1.5, a corner at -15 becomes a gap of -10. With an app scale of 2 the
    // raster has 2 × 1.5 = 3 pixels per unit.
    return {raster->bitmapData(), raster->x() / detail, raster->y() / detail, _app._appScale * detail};
}

void ProfileIcons::buildCharaPicture(std::string const& id)
{
    // A catalogue item whose picture this build lacks draws as the default avatar.
    std::string symbol = "Chara" + id;
    if (!_app.library.hasSymbol(symbol))
        symbol = "Chara0";
    // Stored under the id that was asked for even when the default symbol was drawn, so the next
    // lookup of that id hits the cache.
    _charaPictures["chara" + id] = buildPicture(symbol, nullptr, PORTRAIT_DETAIL);
}

void ProfileIcons::buildFramePicture(std::string const& id)
{
    std::string symbol = "Frame" + id;
    if (!_app.library.hasSymbol(symbol))
        symbol = "Frame0";
    _charaPictures["frame" + id] = buildPicture(symbol, "inside", PORTRAIT_DETAIL);
}

void ProfileIcons::buildWallpaperPicture(std::string const& id)
{
    _charaPictures["wallpaper" + id] = buildPicture("Wallpaper" + id, "dummy", 1);
}

void ProfileIcons::buildCrownPicture()
{
    _charaPictures["crown"] = buildPicture("Crown", nullptr, 1);
}

void ProfileIcons::buildCoinPicture()
{
    _sharedPictures["coin"] = buildPicture("IconCoin", nullptr, 1);
}

ProfileIcons::Picture const& ProfileIcons::charaPicture(std::string_view id)
{
    // The prefix keeps equal ids of different kinds apart in one map. The returned reference stays
    // valid while further pictures are added, since std::map does not move its elements.
    std::string const key = "chara" + std::string(id);
    if (!_charaPictures.contains(key))
        buildCharaPicture(std::string(id));
    return _charaPictures.at(key);
}

ProfileIcons::Picture const& ProfileIcons::framePicture(std::string_view id)
{
    std::string const key = "frame" + std::string(id);
    if (!_charaPictures.contains(key))
        buildFramePicture(std::string(id));
    return _charaPictures.at(key);
}

ProfileIcons::Picture const& ProfileIcons::wallpaperPicture(std::string_view id)
{
    std::string const key = "wallpaper" + std::string(id);
    if (!_charaPictures.contains(key))
        buildWallpaperPicture(std::string(id));
    return _charaPictures.at(key);
}

ProfileIcons::Picture const& ProfileIcons::crownPicture()
{
    if (!_charaPictures.contains("crown"))
        buildCrownPicture();
    return _charaPictures.at("crown");
}

ProfileIcons::Picture const& ProfileIcons::coinPicture()
{
    if (!_sharedPictures.contains("coin"))
        buildCoinPicture();
    return _sharedPictures.at("coin");
}

bool ProfileIcons::preparePicture(ItemKind kind, std::string_view itemId)
{
    std::string_view const id = drawableItemId(kind, itemId);
    // The getters do not tell whether they built anything, so the build counter is compared before
    // and after; a cached picture leaves it unchanged.
    std::size_t const before = _builds;
    switch (kind) {
    case ItemKind::Avatar:
        charaPicture(id);
        break;
    case ItemKind::Frame:
        framePicture(id);
        break;
    case ItemKind::Wallpaper:
        if (id != DEFAULT_ITEM_ID)
            wallpaperPicture(id);
        break;
    }
    return _builds != before;
}

std::unique_ptr<Bitmap> ProfileIcons::makeAvatarView(std::string_view charaId, double size)
{
    auto view = viewOf(charaPicture(drawableItemId(ItemKind::Avatar, charaId)), CHARA_VIEW);
    view->setWidth(size);
    view->setHeight(size);
    return view;
}

std::unique_ptr<Bitmap> ProfileIcons::makeFrameView(std::string_view frameId, double frameBox)
{
    Picture const& picture = framePicture(drawableItemId(ItemKind::Frame, frameId));
    // `k` is the box's size relative to the design box, and dividing by pixelsPerUnit makes it a
    // scale for raw pixels. For a box 180 wide, k is 1.5; at 3 pixels per unit the scale is 0.5,
    // so a raster of 420 pixels shows 210 wide, which is its 140 design units × 1.5.
    double const k = frameBox / FRAME_BOX;
    auto view = viewOf(picture, FRAME_VIEW);
    view->setScaleX(k / picture.pixelsPerUnit);
    view->setScaleY(k / picture.pixelsPerUnit);
    view->setPosition(picture.gapX * k, picture.gapY * k);
    return view;
}

void ProfileIcons::showProfileIcon(DisplayObject& placeholder, std::string_view charaId)
{
    Container& parent = parentOf(placeholder);
    removeView(_app, parent, CHARA_VIEW);
    auto view = viewOf(charaPicture(drawableItemId(ItemKind::Avatar, charaId)), CHARA_VIEW);
    view->setPosition(placeholder.x(), placeholder.y());
    view->setWidth(placeholder.width());
    view->setHeight(placeholder.height());
    // Right below the placeholder: the placeholder stays the avatar's touch area (the home's
    // avatar opens the profile), while a view on top of it would take its taps.
    auto& shown = static_cast<Bitmap&>(parent.addChildAt(std::move(view), parent.childIndex(placeholder)));
    if (DisplayObject* crown = parent.child(CROWN_VIEW)) {
        // Moving a child up takes it out first: landing at the avatar's index puts it just above.
        if (parent.childIndex(*crown) < parent.childIndex(shown))
            parent.setChildIndex(*crown, parent.childIndex(shown));
        // The count follows once the crown has its final place. From bottom to top, crown, count,
        // avatar, placeholder first becomes count, avatar, crown, placeholder, and then avatar,
        // crown, count, placeholder.
        DisplayObject* count = parent.child(CROWN_COUNT);
        if (count && parent.childIndex(*count) < parent.childIndex(*crown))
            parent.setChildIndex(*count, parent.childIndex(*crown));
    }
}

void ProfileIcons::showAvatarFrame(DisplayObject& placeholder, std::string_view frameId)
{
    Container& parent = parentOf(placeholder);
    removeView(_app, parent, FRAME_VIEW);
    Picture const& picture = framePicture(drawableItemId(ItemKind::Frame, frameId));
    double const k = placeholder.width() / FRAME_BOX;
    auto view = viewOf(picture, FRAME_VIEW);
    view->setScaleX(k / picture.pixelsPerUnit);
    view->setScaleY(k / picture.pixelsPerUnit);
    view->setPosition(placeholder.x() + picture.gapX * k, placeholder.y() + picture.gapY * k);
    parent.addChild(std::move(view));
    // Hidden, not removed: the next call still reads its position, width and parent.
    placeholder.setVisible(false);
}

void ProfileIcons::showWallpaper(DisplayObject& placeholder, std::string_view wallpaperId)
{
    Container& parent = parentOf(placeholder);
    removeView(_app, parent, WALLPAPER_VIEW);
    std::string_view const id = drawableItemId(ItemKind::Wallpaper, wallpaperId);
    // The default wallpaper is none at all.
    if (id == DEFAULT_ITEM_ID)
        return;
    auto view = viewOf(wallpaperPicture(id), WALLPAPER_VIEW);
    // Fixed coordinates in the parent: the placeholder decides only the parent and the layer.
    view->setPosition(0, -2);
    view->setWidth(WALLPAPER_WIDTH);
    view->setHeight(WALLPAPER_HEIGHT);
    parent.addChildAt(std::move(view), parent.childIndex(placeholder) + 1);
}

void ProfileIcons::showCrownIcon(DisplayObject& avatarPlaceholder, int count, std::string_view frameId)
{
    // Runs before the count is tested, so that a count of zero clears the old crown and a count of
    // 1 clears the old number.
    removeCrownIcon(avatarPlaceholder);
    if (count <= 0)
        return;
    Container& parent = parentOf(avatarPlaceholder);
    // A frame id no catalogue holds draws the default frame, and the crown sits as over that.
    double const offset = drawableItemId(ItemKind::Frame, frameId) != DEFAULT_ITEM_ID ? 12 : 2;
    auto view = viewOf(crownPicture(), CROWN_VIEW);
    view->setWidth(CROWN_WIDTH);
    view->setHeight(CROWN_HEIGHT);
    // Lines up the crown's bottom-right corner with that of the avatar box, then pushes it out by
    // `offset` on both axes. For a box at x 10, 160 wide, with the default frame: 10 + 160 - 36 +
    // 2 = 136.
    view->setPosition(avatarPlaceholder.x() + avatarPlaceholder.width() - CROWN_WIDTH + offset,
        avatarPlaceholder.y() + avatarPlaceholder.height() - CROWN_HEIGHT + offset);
    Bitmap& crown = parent.add(std::move(view));
    if (count == 1)
        return;

    auto label = std::make_unique<TextField>();
    TextFormat format;
    format.font = "Hiragino Kaku Gothic ProN W6";
    format.bold = true;
    format.size = 20;
    format.color = 0xFFFFFF;
    format.align = TextAlign::Center;
    label->setDefaultTextFormat(format);
    label->setSelectable(false);
    label->setMouseEnabled(false);
    label->setText(std::to_string(count));
    // Measured after the format and text are set. A box 24 high would start (28 - 24) / 2 = 2
    // below the crown's top, which centres the number on it.
    double const height = label->textHeight() + 2 * TextField::GUTTER;
    label->setBoxSize(CROWN_WIDTH, height);
    label->setPosition(crown.x(), crown.y() + (CROWN_HEIGHT - height) / 2);
    label->setFilters({GlowFilter {0xFF6600, 1, 4, 4, 20, false, false}});
    label->setName(CROWN_COUNT);
    parent.addChild(std::move(label));
}

void ProfileIcons::removeCrownIcon(DisplayObject& avatarPlaceholder)
{
    Container& parent = parentOf(avatarPlaceholder);
    removeView(_app, parent, CROWN_VIEW);
    removeView(_app, parent, CROWN_COUNT);
}

int ProfileIcons::getPastSeasonRank(RuleMode ruleMode, int season) const
{
    constexpr double NO_RANK = 201;
    if (season <= 0 || season >= _app._currentSeason)
        return static_cast<int>(NO_RANK);
    std::string const suffix(ruleModeSuffix(ruleMode));
    auto const* ranks = _app.data._pastSeasonRanks.find(seasonKey(season));
    if (!ranks)
        return static_cast<int>(NO_RANK);
    auto rankOf = [&](std::string const& key) {
        double const* rank = ranks->find(key + suffix);
        return rank ? *rank : NO_RANK;
    };
    // A missing rank counts as 201, so 80 and 350 give 80, while 350 and nothing give 201. Two
    // ranks beyond 200 come back as they are, 350 and 400 as 350, so test the result with `< 201`
    // and not with `!= 201`.
    return static_cast<int>(std::min(rankOf("rating"), rankOf("wins")));
}

int ProfileIcons::getNumCrowns(RuleMode ruleMode) const
{
    // The crown record is keyed by the mode's saved name.
    auto const* crowns = _app.data._numCrowns.find(ruleModeName(ruleMode));
    int count = 0;
    // A season counts once even when it has both a top rank and a remembered crown. With season 4
    // running, the loop looks at 3, 2 and 1; in season 1 it does not run and the result is 0.
    for (int season = _app._currentSeason - 1; season >= 1; --season) {
        double const* crown = crowns ? crowns->find(seasonKey(season)) : nullptr;
        if (getPastSeasonRank(ruleMode, season) < 201 || (crown && *crown > 0))
            ++count;
    }
    return count;
}

} // namespace vexlo
