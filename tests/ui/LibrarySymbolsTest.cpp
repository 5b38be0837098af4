// The help pages and the avatar, frame, emote and crown symbols: the sizes the screens that
// place them are laid out for, and texts that fit their boxes in both languages.

#include "rules/ItemCatalog.h"
#include "runtime/Container.h"
#include "runtime/Renderer.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TextField.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

SymbolLibrary const& library()
{
    static SymbolLibrary const loaded = [] {
        SymbolLibrary library;
        library.loadDirectory((std::filesystem::path(VEXLO_SOURCE_ASSETS) / "symbols").string());
        return library;
    }();
    return loaded;
}

struct Size {
    char const* symbol;
    double width;
    double height;
    bool heightIsMost; // the height is an upper bound, not the exact height
};

// The help screen puts its pages at (40, 40) above a back button from y 1000: the fixed pages
// must end by y 990; the Item Mode pages are dragged up to y -272 and then end at y 990.
std::vector<Size> const SIZES {
    {"HelpNormalJa", 560, 950, true},
    {"HelpFourJa", 560, 950, true},
    {"HelpItemJa", 560, 1262, false},
    {"HelpNormalEn", 560, 950, true},
    {"HelpFourEn", 560, 950, true},
    {"HelpItemEn", 560, 1262, false},
    {"Chara0", 120, 120, false},
    {"CharaCPU", 120, 120, false},
    {"Emote0", 200, 200, false},
    {"Emote1", 200, 200, false},
    {"Emote2", 200, 200, false},
    {"Emote3", 200, 200, false},
    {"Crown", 96, 75.43, false},
    {"IconCoin", 64, 64, false},
};

TEST(LibrarySymbolsTest, SymbolsHaveTheSizesTheirScreensAreLaidOutFor)
{
    for (auto const& [name, width, height, heightIsMost] : SIZES) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(library().hasSymbol(name));
        auto const symbol = library().create(name);
        Rect const bounds = symbol->bounds();
        EXPECT_NEAR(bounds.x, 0, 0.5);
        EXPECT_NEAR(bounds.y, 0, 0.5);
        EXPECT_NEAR(bounds.width, width, 0.5);
        if (heightIsMost)
            EXPECT_LE(bounds.height, height + 0.5);
        else
            EXPECT_NEAR(bounds.height, height, 0.5);
    }
}

// Every text whose laid-out lines need more room than its box, or whose box sticks out of
// the symbol, as "text (needs w x h in a w x h box)".
void collectOverflows(DisplayObject const& object, DisplayObject const& symbol, std::vector<std::string>& out)
{
    if (auto const* text = displayCast<TextField>(&object)) {
        double const needWidth = text->textWidth() + 2 * TextField::GUTTER;
        double const needHeight = text->textHeight() + 2 * TextField::GUTTER;
        Rect const box = text->boundsIn(&symbol);
        Rect const whole = symbol.bounds();
        bool const inside = box.x >= whole.x - 0.5 && box.y >= whole.y - 0.5 && box.right() <= whole.right() + 0.5
            && box.bottom() <= whole.bottom() + 0.5;
        if (needWidth > text->boxWidth() + 0.5 || needHeight > text->boxHeight() + 0.5 || !inside)
            out.push_back(text->text() + " (needs " + std::to_string(needWidth) + " x " + std::to_string(needHeight)
                + " in a " + std::to_string(text->boxWidth()) + " x " + std::to_string(text->boxHeight()) + " box)");
    }
    if (auto const* container = displayCast<Container>(&object))
        for (auto const& child : container->children())
            collectOverflows(*child, symbol, out);
}

TEST(LibrarySymbolsTest, EveryTextFitsItsBoxInsideTheSymbol)
{
    for (auto const& size : SIZES) {
        auto const symbol = library().create(size.symbol);
        std::vector<std::string> overflows;
        collectOverflows(*symbol, *symbol, overflows);
        for (auto const& overflow : overflows)
            ADD_FAILURE() << size.symbol << ": " << overflow;
    }
}

// Every item of the catalogues has a picture of its own (none falls back to the default), each
// avatar fills its 120-point box and each wallpaper is exactly the 320 x 208 it is shown at.
TEST(LibrarySymbolsTest, EveryCatalogueItemHasItsOwnPictureOfItsSize)
{
    for (ItemKind kind : ITEM_KINDS) {
        for (auto const& item : itemCatalog(kind)) {
            std::string const symbol = kind == ItemKind::Avatar ? "Chara" + item.id
                : kind == ItemKind::Frame                       ? "Frame" + item.id
                                                                : "Wallpaper" + item.id;
            SCOPED_TRACE(symbol);
            if (kind == ItemKind::Wallpaper && item.id == "0") {
                EXPECT_FALSE(library().hasSymbol(symbol)) << "the default wallpaper is none";
                continue;
            }
            ASSERT_TRUE(library().hasSymbol(symbol));
            auto object = library().create(symbol);
            auto* container = displayCast<Container>(object.get());
            ASSERT_NE(container, nullptr);
            if (kind == ItemKind::Avatar) {
                EXPECT_NEAR(object->width(), 120, 0.5);
                EXPECT_NEAR(object->height(), 120, 0.5);
            } else if (kind == ItemKind::Frame) {
                EXPECT_NE(container->child("inside"), nullptr) << "the avatar's place";
            } else {
                DisplayObject* guide = container->child("dummy");
                ASSERT_NE(guide, nullptr);
                container->removeChild(*guide);
                EXPECT_NEAR(object->width(), 320, 0.5);
                EXPECT_NEAR(object->height(), 208, 0.5);
            }
        }
    }
    EXPECT_TRUE(library().hasSymbol("CharaCPU"));
}

// The frames are drawn over the avatar: their middle lets the avatar show through, and their
// ring covers the avatar's round edge (the avatar fills the `inside` guide, 6.67 to 113.33).
TEST(LibrarySymbolsTest, EveryFrameIsARingOverTheAvatarsEdge)
{
    for (auto const& item : itemCatalog(ItemKind::Frame)) {
        SCOPED_TRACE(item.id);
        auto frame = library().create("Frame" + item.id);
        auto& container = *displayCast<Container>(frame.get());
        container.removeChild(*container.child("inside"));
        // Drawn at 2 pixels a point with room for what reaches past the box.
        auto const pixels
            = Renderer::renderToBitmap(*frame, Matrix::translation(80, 80) * Matrix::scaling(2, 2), 400, 400);
        auto const alpha = [&pixels](double x, double y) {
            return pixels->pixel(static_cast<int>(80 + 2 * x), static_cast<int>(80 + 2 * y)) >> 24;
        };
        EXPECT_EQ(alpha(60, 60), 0u) << "the middle";
        // A rare frame's glow may lie faintly over the face, never more.
        EXPECT_LT(alpha(60, 20), 32u) << "the avatar's face";
        EXPECT_LT(alpha(30, 60), 32u);
        // The ring on the avatar's edge (radius 53.3), at the four sides, is solid or close.
        for (auto [x, y] : {std::pair {60.0, 6.5}, {60.0, 113.5}, {6.5, 60.0}, {113.5, 60.0}})
            EXPECT_GT(alpha(x, y), 150u) << x << ", " << y;
    }
}

TEST(LibrarySymbolsTest, EachPageIsInItsOwnLanguage)
{
    // Japanese pages are written in kana and kanji; English pages hold none.
    auto const hasJapanese = [](std::string const& text) {
        for (std::size_t i = 0; i + 2 < text.size(); ++i) {
            auto const lead = static_cast<unsigned char>(text[i]);
            auto const next = static_cast<unsigned char>(text[i + 1]);
            // U+3040..U+30FF (kana) and U+4E00..U+9FFF (kanji) start with E3 81..83 / E4..E9.
            if ((lead == 0xE3 && next >= 0x81 && next <= 0x83) || (lead >= 0xE4 && lead <= 0xE9))
                return true;
        }
        return false;
    };
    std::function<void(DisplayObject const&, std::string&)> gather = [&](DisplayObject const& o, std::string& all) {
        if (auto const* text = displayCast<TextField>(&o))
            all += text->text() + "\n";
        if (auto const* container = displayCast<Container>(&o))
            for (auto const& child : container->children())
                gather(*child, all);
    };
    for (std::string mode : {"Normal", "Item", "Four"}) {
        std::string ja;
        std::string en;
        gather(*library().create("Help" + mode + "Ja"), ja);
        gather(*library().create("Help" + mode + "En"), en);
        EXPECT_TRUE(hasJapanese(ja)) << mode;
        EXPECT_FALSE(hasJapanese(en)) << mode << ": " << en;
    }
}

} // namespace
} // namespace vexlo
