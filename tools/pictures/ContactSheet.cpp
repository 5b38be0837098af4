/*
 * Draws every chosen catalog section into one tall PNG. A real App is started on a throwaway data
 * folder, and its ProfileIcons paints into invisible, named boxes laid out on a single Container.
 * Each section is optional and moves the shared cursor y down by its own fixed height, so the
 * sections stack, and the final y becomes the image height. Rendering therefore has to come last,
 * and the data folder is removed after the PNG is written.
 */
#include "ContactSheet.h"

#include "app/App.h"
#include "game/CommandLine.h"
#include "progression/ProfileIcons.h"
#include "rules/ItemCatalog.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/TextField.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <variant>

namespace vexlo::pictures {

namespace {

// The rectangle is drawn at the shape's own origin and then moved, so x and y are its top left
// corner within the parent. The parent takes ownership; the returned reference is for further
// drawing on the same shape.
Shape& box(Container& parent, std::string const& name, double x, double y, double w, double h, std::uint32_t color,
    double alpha)
{
    auto shape = std::make_unique<Shape>();
    shape->setFill(color, alpha);
    shape->drawRect(0, 0, w, h);
    shape->setName(name);
    shape->setPosition(x, y);
    return parent.add(std::move(shape));
}

// The box is 1.6 times the text size high, 22.4 for the default 14, and text is centred within w,
// so callers pass the width of the thing being captioned.
void label(Container& parent, std::string const& text, double x, double y, double w, double size = 14)
{
    auto field = std::make_unique<TextField>();
    TextFormat format;
    format.size = size;
    format.color = 0x1B2A4A;
    format.bold = true;
    format.align = TextAlign::Center;
    field->setDefaultTextFormat(format);
    field->setBoxSize(w, size * 1.6);
    field->setText(text);
    field->setPosition(x, y);
    parent.addChild(std::move(field));
}

// One player slot as the screens lay it out: the avatar box centred in the frame box.
Container& slot(Container& sheet, double x, double y, double avatar, double frameBox)
{
    // Callers fetch the two boxes again by name, so the names must match theirs. Both have alpha 0
    // and only supply a place and a size to the show operations. For an avatar of 92 in a frame of
    // 104 the inset is 6 on each side.
    auto cell = std::make_unique<Container>();
    cell->setPosition(x, y);
    Container& c = sheet.add(std::move(cell));
    double const inset = (frameBox - avatar) / 2;
    box(c, "mc_framePreview", 0, 0, frameBox, frameBox, 0xFFFFFF, 0);
    box(c, "mc_profile", inset, inset, avatar, avatar, 0xFFFFFF, 0);
    return c;
}

std::filesystem::path temporaryFolder()
{
    // mkdtemp replaces the XXXXXX in place, so it needs a writable string of its own, and pattern
    // holds the real folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-pictures-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary data folder");
    return pattern;
}

} // namespace

// Throws when the data folder cannot be made or the command line does not parse. A part that
// matches no section is not an error: y stays at 16 and the sheet is an empty strip.
void drawContactSheet(
    std::filesystem::path const& assets, std::filesystem::path const& out, int scale, std::string const& part)
{
    auto wanted = [&part](char const* name) { return part.empty() || part == name; };
    std::filesystem::path const data = temporaryFolder();
    // Points the app at the new folder instead of a player's data, and fixes the language so that
    // the sheet does not depend on the machine's settings.
    auto parsed = CommandLine::parse({"--headless", "--script", "-", "--data-dir", data.string(), "--lang", "en"});
    if (auto const* error = std::get_if<CommandLine::Error>(&parsed))
        throw std::runtime_error(error->message);
    App app(std::get<CommandLine>(parsed), assets);
    ProfileIcons& icons = app.profileIcons;

    constexpr double WIDTH = 1240;
    Container sheet;
    box(sheet, "ground", 0, 0, WIDTH, 10, 0xFFFFFF, 0);
    // The top of the next section. A skipped section leaves it alone, so no gap appears.
    double y = 16;

    // Avatars at 120, 60 and 40 points, each as the show operation draws it.
    std::vector<std::string> avatars;
    // Collected even if the avatar section is skipped, because the frames and wallpapers below
    // index into this list. The CPU picture goes last, after the catalog's own avatars.
    for (auto const& item : itemCatalog(ItemKind::Avatar))
        avatars.push_back(item.id);
    avatars.emplace_back(CPU_CHARA_ID);
    if (wanted("avatars")) {
        label(sheet, "Avatars at 120, 60 and 40 points", 0, y, WIDTH, 20);
        y += 40;
        for (std::size_t i = 0; i < avatars.size(); ++i) {
            // Six cells a row. Entry 28 lands in column 4 of row 4, at x = 12 + 4 * 204 = 828 and
            // 640 below the section's top.
            double const x = 12 + static_cast<double>(i % 6) * 204;
            double const top = y + static_cast<double>(i / 6) * 160;
            Container& big = slot(sheet, x, top, 120, 120);
            icons.showProfileIcon(*big.child("mc_profile"), avatars[i]);
            Container& mid = slot(sheet, x + 124, top, 60, 60);
            icons.showProfileIcon(*mid.child("mc_profile"), avatars[i]);
            Container& small = slot(sheet, x + 124, top + 64, 40, 40);
            icons.showProfileIcon(*small.child("mc_profile"), avatars[i]);
            // Only the first 28 entries are looked up in the catalog; the CPU entry has no catalog
            // item to take a name from.
            std::string const name
                = i < 28 ? avatars[i] + " " + itemCatalog(ItemKind::Avatar)[i].name : std::string("CPU");
            label(sheet, name, x - 10, top + 124, 200, 13);
        }
        // Five rows of six hold 30 cells. The height is a literal, so a longer catalog needs a
        // larger count here or it runs into the next section.
        y += 5 * 160 + 20;
    }

    // Frames over an avatar: the home (160 in 180), the match screen (92 in 104), a ranking row
    // (60 in 68).
    if (wanted("frames")) {
        label(sheet, "Frames over avatars at 160/180, 92/104 and 60/68; rare from 18", 0, y, WIDTH, 20);
        y += 40;
        for (auto const& item : itemCatalog(ItemKind::Frame)) {
            // The cell follows listNum, not the loop's order. Number 29 goes to column 4 of row 5,
            // the last of the six rows allowed for below.
            int const i = item.listNum;
            // The remainder wraps frames 28 and 29 round to avatars 0 and 1 and keeps the CPU
            // picture out.
            std::string const& avatar = avatars[static_cast<std::size_t>(i) % 28];
            double const x = 44 + (i % 5) * 244;
            double const top = y + (i / 5) * 330;
            Container& home = slot(sheet, x, top, 160, 180);
            icons.showProfileIcon(*home.child("mc_profile"), avatar);
            icons.showAvatarFrame(*home.child("mc_framePreview"), item.id);
            Container& match = slot(sheet, x - 4, top + 196, 92, 104);
            icons.showProfileIcon(*match.child("mc_profile"), avatar);
            icons.showAvatarFrame(*match.child("mc_framePreview"), item.id);
            // The offset 214 puts the centre at 214 + 34 = 248, level with the match slot's 196 +
            // 52.
            Container& row = slot(sheet, x + 120, top + 214, 60, 68);
            icons.showProfileIcon(*row.child("mc_profile"), avatar);
            icons.showAvatarFrame(*row.child("mc_framePreview"), item.id);
            label(sheet, "Frame " + item.id + (item.rarity == Rarity::Rare ? " (rare)" : ""), x, top + 304, 180, 13);
        }
        y += 6 * 330 + 20;
    }

    // Wallpapers behind a player panel with its avatar, name and cards.
    if (wanted("wallpapers")) {
        label(sheet, "Wallpapers behind the player panel (price in platinum coins)", 0, y, WIDTH, 20);
        y += 40;
        for (auto const& item : itemCatalog(ItemKind::Wallpaper)) {
            // Wallpaper 1 takes the first cell. Number 0 would give -1, so it is left off the
            // sheet.
            int const i = item.listNum - 1;
            if (i < 0)
                continue;
            double const x = 14 + (i % 3) * 410;
            double const top = y + (i / 3) * 250;
            auto panel = std::make_unique<Container>();
            panel->setPosition(x, top);
            Container& p = sheet.add(std::move(panel));
            auto card = std::make_unique<Shape>();
            card->setFill(0xFFFFFF);
            card->drawRoundRect(4, 0, 312, 204, 24);
            p.addChild(std::move(card));
            Shape& bg = box(p, "mc_playerBG", 4, 0, 312, 204, 0xFFFFFF, 0);
            icons.showWallpaper(bg, item.id);
            box(p, "mc_profile", 14, 10, 92, 92, 0xFFFFFF, 0);
            // i + 1 is listNum again, so wallpaper 1 is shown with avatar 1. The index is
            // unchecked: the avatar list must be longer than the highest wallpaper number.
            icons.showProfileIcon(*p.child("mc_profile"), avatars[static_cast<std::size_t>(i + 1)]);
            box(p, "mc_framePreview", 8, 4, 104, 104, 0xFFFFFF, 0);
            // The wallpaper's id is reused as a frame id, so each panel also shows the frame of
            // the same id.
            icons.showAvatarFrame(*p.child("mc_framePreview"), item.id);
            auto name = std::make_unique<TextField>();
            TextFormat format;
            format.size = 26;
            format.bold = true;
            format.color = 0x1B2A4A;
            name->setDefaultTextFormat(format);
            name->setBoxSize(194, 36);
            name->setText("Player " + item.id);
            name->setPosition(116, 8);
            p.addChild(std::move(name));
            for (int c = 0; c < 3; ++c) {
                auto cardShape = std::make_unique<Shape>();
                cardShape->setFill(0xF4F7FC);
                cardShape->setStroke(3, 0x1B2A4A);
                cardShape->drawRoundRect(46 + c * 86, 114, 54, 80, 12);
                p.addChild(std::move(cardShape));
            }
            label(sheet, "Wallpaper " + item.id + ": " + std::to_string(item.price), x, top + 210, 320, 13);
        }
        y += 6 * 250 + 10;
    }

    // The crown alone and with counts, and the coin.
    if (wanted("badges")) {
        label(sheet, "Crown (1, 2, 12) and coin", 0, y, WIDTH, 20);
        y += 40;
        for (int i = 0; i < 3; ++i) {
            Container& s = slot(sheet, 30 + i * 200, y, 92, 92);
            icons.showProfileIcon(*s.child("mc_profile"), "0");
            // Counts of 1, 2 and 12 cover the crown alone, one digit and two digits.
            icons.showCrownIcon(*s.child("mc_profile"), i == 0 ? 1 : i == 1 ? 2 : 12, DEFAULT_ITEM_ID);
        }
        auto coin = std::make_unique<Bitmap>(icons.coinPicture().data);
        coin->setSmoothing(true);
        coin->setWidth(64);
        coin->setHeight(64);
        // 14 is (92 - 64) / 2, which centres the coin on the height of the crown slots.
        coin->setPosition(660, y + 14);
        sheet.addChild(std::move(coin));
        y += 130;
    }

    // Created only now because y has its final value: 4636 with all four sections, 186 with the
    // badges alone.
    Renderer renderer(scale, {0, 0, WIDTH, y});
    renderer.setBackgroundColor(0xFFE9EEF6);
    renderer.render(sheet);
    renderer.writePng(out.string());
    // The error code overload keeps a failed clean-up from throwing once the sheet is already
    // written.
    std::error_code ignored;
    std::filesystem::remove_all(data, ignored);
}

} // namespace vexlo::pictures
