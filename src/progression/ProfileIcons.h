#pragma once
// Drawing a player anywhere: the avatar, its frame, the wallpaper behind the cards and the
// season crown with its count. Each is drawn next to a placeholder (a laid-out object giving
// position and size) as a view added to the placeholder's parent under a fixed name, so the
// next drawing replaces it: `mc_chara`, `mc_avatarFrame`, `mc_wallpaper`, `mc_crown` and
// `tf_crown`.
//
// Every picture is rasterised once per run and kept in `_charaPictures` ("chara" + id, "frame"
// + id, "wallpaper" + id, "crown") or `_sharedPictures` ("coin"); views share its pixels, and
// taking a view down never frees them. Ids come from other players and from old or newer saves:
// one the catalogue does not hold draws the kind's default (no wallpaper for wallpapers).
//
// Traps: a placeholder must have a parent. The crown's offset follows the frame of the player
// whose avatar it sits on: the caller names it. The views take no touches: a tap reaches what
// lies below them.

#include "app/GameArea.h"
#include "rules/ItemCatalog.h"
#include "rules/RuleMode.h"
#include "runtime/Bitmap.h"
#include "runtime/Container.h"

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo {

class ProfileIcons : public GameArea {
public:
    // Names of the views in the placeholder's parent.
    static constexpr char const* CHARA_VIEW = "mc_chara";
    static constexpr char const* FRAME_VIEW = "mc_avatarFrame";
    static constexpr char const* WALLPAPER_VIEW = "mc_wallpaper";
    static constexpr char const* CROWN_VIEW = "mc_crown";
    static constexpr char const* CROWN_COUNT = "tf_crown";
    // Frames are drawn for an avatar box this wide; wallpapers and the crown at fixed sizes.
    static constexpr double FRAME_BOX = 120;
    static constexpr double WALLPAPER_WIDTH = 320;
    static constexpr double WALLPAPER_HEIGHT = 208;
    static constexpr double CROWN_WIDTH = 36;
    static constexpr double CROWN_HEIGHT = 28;
    // Avatars and frames are shown up to 1.5 times their design size (the home's 180-point
    // frame around a 160-point avatar), so they are rasterised with that much more detail.
    static constexpr double PORTRAIT_DETAIL = 1.5;

    // One raster image and where its top-left corner lies from the symbol's origin, in design
    // units; `pixelsPerUnit` is app scale times the detail it was drawn with.
    struct Picture {
        std::shared_ptr<BitmapData> data;
        double gapX = 0;
        double gapY = 0;
        double pixelsPerUnit = 1;
    };

    using GameArea::GameArea;

    void showProfileIcon(DisplayObject& placeholder, std::string_view charaId);
    void showAvatarFrame(DisplayObject& placeholder, std::string_view frameId);
    void showWallpaper(DisplayObject& placeholder, std::string_view wallpaperId);
    // The crown sits further out over a drawn frame than over the default one: frameId is the
    // frame of the player whose avatar the placeholder shows.
    void showCrownIcon(DisplayObject& avatarPlaceholder, int count, std::string_view frameId);
    void removeCrownIcon(DisplayObject& avatarPlaceholder);

    // Free-standing views for lists that lay a player out themselves (ranking rows): the avatar
    // at (0, 0) size × size, and the frame for a frame box frameBox wide whose top-left corner
    // is at (0, 0) (the home lays a 160-point avatar out 10 points inside a 180-point box).
    std::unique_ptr<Bitmap> makeAvatarView(std::string_view charaId, double size);
    std::unique_ptr<Bitmap> makeFrameView(std::string_view frameId, double frameBox);

    // The cached pictures, built when missing; the id must pass its kind's test.
    Picture const& charaPicture(std::string_view id);
    Picture const& framePicture(std::string_view id);
    Picture const& wallpaperPicture(std::string_view id);
    Picture const& crownPicture();
    Picture const& coinPicture();
    // Builds the picture the kind's show operation draws for the id, unless it is cached (the
    // default wallpaper has none); true when it built one.
    bool preparePicture(ItemKind kind, std::string_view id);
    // How many pictures were rasterised in this run.
    std::size_t pictureBuilds() const { return _builds; }

    // Crowns won in the rule mode: one for each past season with a final rank in the top 200
    // or a crown remembered by the crown check.
    int getNumCrowns(RuleMode ruleMode) const;
    // The better of the two final ranks (rating, wins) of a past season in the rule mode; 201
    // for none, for season 0 and for the current season or later.
    int getPastSeasonRank(RuleMode ruleMode, int season) const;

private:
    // The cache-entry builders: they do not look at the cache first.
    Picture buildPicture(std::string const& symbol, char const* guide, double detail);
    void buildCharaPicture(std::string const& id);
    void buildFramePicture(std::string const& id);
    void buildWallpaperPicture(std::string const& id);
    void buildCrownPicture();
    void buildCoinPicture();

    std::map<std::string, Picture, std::less<>> _charaPictures;
    std::map<std::string, Picture, std::less<>> _sharedPictures;
    std::size_t _builds = 0;
};

} // namespace vexlo
