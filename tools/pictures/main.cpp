// vexlo-pictures: makes the game's drawn pictures (avatars, frames, wallpapers, crown, coin) as
// library symbol files, and draws them all on one contact sheet to look at.
//
//   vexlo-pictures write DIR           writes the symbol files into DIR (assets/symbols)
//   vexlo-pictures check DIR           exit 1 when a file in DIR differs from what write makes
//   vexlo-pictures contact-sheet OUT.png [--assets DIR] [--scale N] [--part NAME]
//                                      every picture at the sizes the screens use, at N
//                                      pixels a point (default 2, as the game draws); one
//                                      part only: avatars, frames, wallpapers or badges

#include "ContactSheet.h"
#include "Pictures.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: vexlo-pictures write DIR | check DIR | contact-sheet OUT.png [--assets DIR] [--scale N] [--part "
        "NAME]\n");
    return 2;
}

std::string readFile(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv)
{
    using namespace vexlo::pictures;
    if (argc < 3)
        return usage();
    std::string const command = argv[1];
    std::filesystem::path const target = argv[2];
    try {
        if (command == "write" || command == "check") {
            int differing = 0;
            for (auto const& [name, text] : pictureFiles()) {
                std::filesystem::path const file = target / name;
                if (command == "write") {
                    std::ofstream out(file, std::ios::binary | std::ios::trunc);
                    out << text;
                    if (!out.flush())
                        throw std::runtime_error("cannot write " + file.string());
                } else if (readFile(file) != text) {
                    std::fprintf(stderr, "vexlo-pictures: %s differs from what the generator makes\n", file.c_str());
                    ++differing;
                }
            }
            return differing == 0 ? 0 : 1;
        }
        if (command == "contact-sheet") {
            std::filesystem::path assets = VEXLO_SOURCE_ASSETS;
            int scale = 2;
            std::string part;
            for (int i = 3; i + 1 < argc; i += 2) {
                std::string const flag = argv[i];
                if (flag == "--assets")
                    assets = argv[i + 1];
                else if (flag == "--scale")
                    scale = std::stoi(argv[i + 1]);
                else if (flag == "--part")
                    part = argv[i + 1];
                else
                    return usage();
            }
            drawContactSheet(assets, target, scale, part);
            return 0;
        }
    } catch (std::exception const& e) {
        std::fprintf(stderr, "vexlo-pictures: %s\n", e.what());
        return 1;
    }
    return usage();
}
