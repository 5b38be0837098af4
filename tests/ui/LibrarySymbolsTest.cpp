// The help pages and the avatar, frame, emote and crown symbols: the sizes the screens that
// place them are laid out for, and texts that fit their boxes in both languages.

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
    {"Chara0", 160, 160, false},
    {"CharaCPU", 160, 160, false},
    {"Frame0", 180, 180, false},
    {"Emote0", 200, 200, false},
    {"Emote1", 200, 200, false},
    {"Emote2", 200, 200, false},
    {"Emote3", 200, 200, false},
    {"CrownIcon", 48, 48, false},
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

// The frame is drawn over the avatar: its middle must let the 160-point avatar show through.
TEST(LibrarySymbolsTest, TheFrameIsARingAroundTheAvatar)
{
    auto const frame = library().create("Frame0");
    auto const pixels = Renderer::renderToBitmap(*frame, Matrix {}, 180, 180);
    auto const alpha = [&pixels](int x, int y) { return pixels->pixel(x, y) >> 24; };
    EXPECT_EQ(alpha(90, 90), 0u) << "the middle";
    EXPECT_EQ(alpha(90, 20), 0u) << "inside the avatar's circle";
    EXPECT_EQ(alpha(20, 20), 0u) << "outside the ring, in the corner";
    EXPECT_EQ(alpha(90, 5), 255u) << "the ring, around the avatar's edge at 10";
    EXPECT_EQ(alpha(175, 90), 255u);
    auto const avatar = library().create("Chara0");
    auto const face = Renderer::renderToBitmap(*avatar, Matrix {}, 160, 160);
    EXPECT_EQ(face->pixel(80, 80) >> 24, 255u) << "the avatar itself is opaque where the frame is open";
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
