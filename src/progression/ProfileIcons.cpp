#include "progression/ProfileIcons.h"

#include "app/App.h"

#include <cmath>

namespace vexlo {

namespace {

constexpr char const* ICON_NAME = "mc_icon";

// The slot's own size is that of what it holds besides the picture drawn into it (its
// placeholder), so that redrawing never grows it.
double slotWidth(Container& slot)
{
    double width = 0;
    for (auto const& child : slot.children()) {
        if (child->name() != ICON_NAME)
            width = std::max(width, child->boundsInParent().right());
    }
    return width;
}

void putIcon(App& app, Container& slot, std::string const& symbol)
{
    double const width = slotWidth(slot);
    if (DisplayObject* old = slot.child(ICON_NAME))
        app.displayUtils.remove(old, false);
    if (!app.library.hasSymbol(symbol))
        return;
    auto icon = app.library.create(symbol);
    icon->setName(ICON_NAME);
    icon->setMouseEnabled(false);
    if (auto* container = displayCast<Container>(icon.get()))
        container->setMouseChildren(false);
    double const own = icon->width();
    if (width > 0 && own > 0) {
        double const scale = width / own;
        icon->setScaleX(icon->scaleX() * scale);
        icon->setScaleY(icon->scaleY() * scale);
    }
    slot.addChild(std::move(icon));
}

std::string pictureOrDefault(App& app, std::string const& prefix, std::string const& id)
{
    std::string const symbol = prefix + id;
    return app.library.hasSymbol(symbol) ? symbol : prefix + "0";
}

} // namespace

void ProfileIcons::showProfileIcon(Container& slot, std::string const& charaId)
{
    putIcon(_app, slot, pictureOrDefault(_app, "Chara", charaId));
}

void ProfileIcons::showAvatarFrame(Container& slot, std::string const& frameId)
{
    putIcon(_app, slot, pictureOrDefault(_app, "Frame", frameId));
}

void ProfileIcons::showWallpaper(Container& slot, std::string const& wallpaperId)
{
    putIcon(_app, slot, pictureOrDefault(_app, "Wallpaper", wallpaperId));
}

void ProfileIcons::showCrownIcon(Container& slot, int crowns)
{
    if (crowns <= 0) {
        if (DisplayObject* old = slot.child(ICON_NAME))
            _app.displayUtils.remove(old, false);
        if (DisplayObject* count = slot.child("tf_crowns"))
            count->setVisible(false);
        return;
    }
    putIcon(_app, slot, "CrownIcon");
    auto* count = displayCast<TextField>(slot.child("tf_crowns"));
    if (!count) {
        auto field = std::make_unique<TextField>();
        TextFormat format;
        // Dark on the crown's gold, in its lower band.
        format.size = 20;
        format.bold = true;
        format.color = 0x5A3A00;
        format.align = TextAlign::Center;
        field->setDefaultTextFormat(format);
        field->setBoxSize(slotWidth(slot), 28);
        field->setPosition(0, slotWidth(slot) * 0.4);
        field->setSelectable(false);
        field->setMouseEnabled(false);
        field->setName("tf_crowns");
        count = &slot.add(std::move(field));
    }
    count->setText(std::to_string(crowns));
    count->setVisible(true);
    slot.setChildIndex(*count, slot.numChildren() - 1);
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
    return static_cast<int>(std::min(rankOf("rating"), rankOf("wins")));
}

int ProfileIcons::getNumCrowns(RuleMode ruleMode) const
{
    // The crown record is keyed by the mode's saved name.
    auto const* crowns = _app.data._numCrowns.find(ruleModeName(ruleMode));
    int count = 0;
    for (int season = _app._currentSeason - 1; season >= 1; --season) {
        double const* crown = crowns ? crowns->find(seasonKey(season)) : nullptr;
        if (getPastSeasonRank(ruleMode, season) < 201 || (crown && *crown > 0))
            ++count;
    }
    return count;
}

} // namespace vexlo
