// vexlo-preview: draws one library symbol on a coloured ground and writes it as PNG, so that a
// symbol can be looked at (and its size read) while it is being drawn, without the game.
//
//   vexlo-preview [--bg COLOR] [--scale N] [--margin M] SYMBOL OUT.png FILE.json...
//
// The symbol is placed at (M, M) (default 40, where the help screen puts its pages) and the
// picture covers its draw bounds (filters included) plus the margin. Prints the symbol's size.

#include "runtime/Container.h"
#include "runtime/Renderer.h"
#include "runtime/SceneLoader.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TextField.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: vexlo-preview [--bg COLOR] [--scale N] [--margin M] SYMBOL OUT.png FILE.json...\n");
    return 2;
}

// Reports every text whose laid-out text does not fit its box, or whose box leaves the symbol.
int reportOverflow(vexlo::DisplayObject const& object, vexlo::DisplayObject const& symbol)
{
    using namespace vexlo;
    int count = 0;
    if (auto const* text = displayCast<TextField>(&object)) {
        double const needW = text->textWidth() + 2 * TextField::GUTTER;
        double const needH = text->textHeight() + 2 * TextField::GUTTER;
        Rect const box = text->boundsIn(&symbol);
        Rect const whole = symbol.bounds();
        if (needW > text->boxWidth() + 0.5 || needH > text->boxHeight() + 0.5 || box.x < whole.x - 0.5
            || box.y < whole.y - 0.5 || box.right() > whole.right() + 0.5 || box.bottom() > whole.bottom() + 0.5) {
            std::printf("  overflow: \"%s\" needs %.0f x %.0f in a %.0f x %.0f box at (%.0f, %.0f)\n",
                text->text().c_str(), needW, needH, text->boxWidth(), text->boxHeight(), box.x, box.y);
            ++count;
        }
    }
    if (auto const* container = displayCast<Container>(&object))
        for (auto const& child : container->children())
            count += reportOverflow(*child, symbol);
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vexlo;
    std::uint32_t background = 0xFF6197D8;
    int scale = 2;
    double margin = 40;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string const arg = argv[i];
        if ((arg == "--bg" || arg == "--scale" || arg == "--margin") && i + 1 < argc) {
            std::string const value = argv[++i];
            if (arg == "--bg")
                background = 0xFF000000u
                    | static_cast<std::uint32_t>(std::stoul(value.substr(value[0] == '#' ? 1 : 0), nullptr, 16));
            else if (arg == "--scale")
                scale = std::stoi(value);
            else
                margin = std::stod(value);
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() < 3)
        return usage();
    try {
        SymbolLibrary library;
        for (std::size_t i = 2; i < positional.size(); ++i)
            library.loadFile(positional[i]);
        Container root;
        DisplayObject& symbol = root.addChild(library.create(positional[0]));
        symbol.setPosition(margin, margin);
        Rect const own = symbol.boundsInParent();
        Rect const drawn = symbol.drawBounds();
        Rect const view {0, 0, std::ceil(std::max(own.right(), margin + drawn.right()) + margin),
            std::ceil(std::max(own.bottom(), margin + drawn.bottom()) + margin)};
        Renderer renderer(scale, view);
        renderer.setBackgroundColor(background);
        renderer.render(root);
        renderer.writePng(positional[1]);
        std::printf("%s: %g x %g at (%g, %g)\n", positional[0].c_str(), own.width, own.height, own.x, own.y);
        if (reportOverflow(symbol, symbol) > 0)
            return 3;
    } catch (std::exception const& e) {
        std::fprintf(stderr, "vexlo-preview: %s\n", e.what());
        return 1;
    }
    return 0;
}
