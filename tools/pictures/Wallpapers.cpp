// The wallpapers: 320 x 208 pictures behind a player's cards, filling the card panel (a
// 312 x 204 rounded rectangle at (4, 2)). Pale grounds with soft motifs so that the dark
// nickname and the cards stay readable; the dearer ones carry more detail and gold. The `dummy`
// child shows where the panel's texts and cards lie and is not part of the picture.
// Also the season crown and the coin.

#include "Pictures.h"

#include <cmath>
#include <numbers>

namespace vexlo::pictures {

namespace {

// Builds the wallpapers, the crown and the coin as JSON descriptions of filled and stroked
// figures; no pixels are made here. For a wallpaper, makeWallpapers chooses two ground colours and
// a list of motif shapes, and wallpaper() lifts the figures out of those shapes into one clipped
// bitmap under a rim and the guide. makeBadges skips that path and nests its shapes directly. The
// random-looking motifs come from fixed seeds, so repeated runs give the same text, which the
// check command needs when it compares files.
Color const INK = Color::hex(0x3B2A2A);
Color const WHITE = Color::hex(0xFFFFFF);
constexpr double W = 320;
constexpr double H = 208;

// Walks ten corners 36 degrees apart, even ones on the outer radius and odd ones on the inner. The
// -90 turns the first corner upwards, as y grows downwards: star(100, 50, 7, 3) starts at (100,
// 43).
Path star(double cx, double cy, double outer, double inner)
{
    Path p;
    for (int i = 0; i < 10; ++i) {
        double const r = i % 2 == 0 ? outer : inner;
        double const a = (-90 + 36.0 * i) * std::numbers::pi / 180;
        if (i == 0)
            p.M(cx + r * std::cos(a), cy + r * std::sin(a));
        else
            p.L(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    return p.Z();
}

// Two mirrored curves run from the bottom tip to the notch and back; with s = 10 around (0, 0)
// these are (0, 10) and (0, -4).
Path heart(double cx, double cy, double s)
{
    return Path()
        .M(cx, cy + s)
        .C(cx - s * 1.6, cy - s * 0.1, cx - s * 0.8, cy - s * 1.3, cx, cy - s * 0.4)
        .C(cx + s * 0.8, cy - s * 1.3, cx + s * 1.6, cy - s * 0.1, cx, cy + s)
        .Z();
}

// A small deterministic scatter: the same points on every run.
std::vector<std::pair<double, double>> scatter(int count, unsigned seed)
{
    std::vector<std::pair<double, double>> points;
    unsigned state = seed;
    auto next = [&state] {
        // Unsigned arithmetic wraps by definition, so overflow here is part of the method. The
        // result uses bits 8 to 23, because the lowest bits of such a generator repeat after short
        // cycles; dividing by 65535 makes both 0 and 1 possible.
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0;
    };
    // A refused point uses up two numbers but doesn't count, so the caller still gets count
    // points. A larger count with the same seed keeps the earlier points and adds more behind
    // them.
    while (static_cast<int>(points.size()) < count) {
        double const x = 10 + next() * (W - 20);
        double const y = 8 + next() * (H - 16);
        // The player's name and rate stay on a calm ground.
        if (x > 104 && y < 84)
            continue;
        points.emplace_back(x, y);
    }
    return points;
}

// The name box covers x 116 to 310 and y 10 to 74. scatter() refuses centres with x > 104 and y <
// 84, which leaves 12 on the left and 10 below for a motif's own radius; move the two together.
Json guide()
{
    // The nickname and rate lines, and the three card places.
    return shape({stroke(rect(116, 10, 194, 64), Color::hex(0xFF00FF), 1),
                     stroke(roundRect(50, 116, 54, 80, 12), Color::hex(0xFF00FF), 1),
                     stroke(roundRect(136, 116, 54, 80, 12), Color::hex(0xFF00FF), 1),
                     stroke(roundRect(222, 116, 54, 80, 12), Color::hex(0xFF00FF), 1)},
        "dummy");
}

// Of a motif, its figures array is all that is used: the figures are copied in list order, so
// later motifs lie over earlier ones, and a name given to a motif shape would be lost.
Json wallpaper(Color top, Color bottom, std::vector<Json> motifs)
{
    // One drawn bitmap of the panel's size: motifs that reach past its edges are cut there, so
    // the picture is exactly 320 x 208 however its motifs are laid out.
    Json figures = Json::array();
    figures.push_back(gradient(rect(0, 0, W, H), 0, 0, 0, H, {{0, top}, {1, bottom}}));
    for (auto const& motif : motifs)
        for (auto const& figure : motif["figures"])
            figures.push_back(figure);
    // The mask refers by name to the rounded "clip" shape placed beside it in the container; the
    // two texts must stay the same.
    Json pattern = {{"kind", "bitmap"}, {"name", "pattern"}, {"mask", "clip"}, {"figures", figures}, {"size", {W, H}},
        {"resolution", 3}};
    // The rim is inset by 1, half its stroke of 2, and its radius is 23 instead of 24, so its
    // outer edge falls on the edge of the clip.
    return container({shape({fill(roundRect(4, 2, 312, 204, 24), WHITE)}, "clip"), pattern,
        // A thin light rim, as on every panel.
        shape({stroke(roundRect(5, 3, 310, 202, 23), WHITE, 2, 0.8)}), guide()});
}

// Odd rows start half a spacing in and rows lie 0.87 spacings apart, about the height of an
// equilateral triangle, so neighbours are equally far apart. Spacing 26 gives rows 22.62 apart,
// starting at 0 or 13. The spacing must be above 0, or the loops would not end.
Json dots(double spacing, double r, Color c, double alpha)
{
    std::vector<Json> figures;
    int row = 0;
    for (double y = 0; y <= H + spacing; y += spacing * 0.87, ++row)
        for (double x = (row % 2) * spacing / 2; x <= W + spacing; x += spacing)
            figures.push_back(fill(circle(x, y, r), c, alpha));
    return shape(figures);
}

// A bar and the gap after it are equally wide, as the step is twice the width. Running from -208
// up to 528 leaves no bare corner for a slant of up to 208 either way, although the feet of the
// bars are shifted.
Json stripes(double width, Color c, double alpha, double slant)
{
    std::vector<Json> figures;
    for (double x = -H; x < W + H; x += width * 2)
        figures.push_back(fill(polygon({{x, 0}, {x + width, 0}, {x + width + slant, H}, {x + slant, H}}), c, alpha));
    return shape(figures);
}

// The callback returns a single figure, not a shape. Its third argument counts the points from 0,
// so sizes and colours can vary without further random numbers.
Json scattered(int count, unsigned seed, std::function<Json(double, double, int)> const& one)
{
    std::vector<Json> figures;
    int i = 0;
    for (auto [x, y] : scatter(count, seed))
        figures.push_back(one(x, y, i++));
    return shape(figures);
}

Json cloud(double x, double y, double s)
{
    return shape({fill(ellipse(x - s * 1.6, y - s * 0.3, s * 3.2, s * 1.2), WHITE, 0.9),
        fill(circle(x - s * 0.6, y - s * 0.3, s * 0.7), WHITE, 0.9),
        fill(circle(x + s * 0.3, y - s * 0.5, s * 0.9), WHITE, 0.9)});
}

Json waves(Color c, double alpha, double spacing)
{
    std::vector<Json> figures;
    for (double y = 10; y < H + 20; y += spacing) {
        Path p;
        p.M(-10, y);
        for (double x = -10; x < W + 10; x += 40)
            p.C(x + 10, y - 8, x + 30, y - 8, x + 40, y).C(x + 50, y + 8, x + 70, y + 8, x + 80, y);
        figures.push_back(stroke(path(p), c, 5, alpha));
    }
    return shape(figures);
}

} // namespace

Symbols makeWallpapers()
{
    Symbols symbols;
    auto add = [&](int id, Json symbol) { symbols.emplace_back("Wallpaper" + std::to_string(id), std::move(symbol)); };
    Color const gold = Color::hex(0xF2B705);

    // 5 coins: simple patterns.
    add(1, wallpaper(Color::hex(0xEAF4FF), Color::hex(0xD3E7FF), {dots(26, 5, Color::hex(0x7FB2F0), 0.35)}));
    add(2, wallpaper(Color::hex(0xFFF0F5), Color::hex(0xFFDDE8), {stripes(14, Color::hex(0xFF8FB1), 0.25, 60)}));
    // 10 coins: motifs.
    add(3, wallpaper(Color::hex(0xEFFFF8), Color::hex(0xD5F5E6), [] {
        std::vector<Json> squares;
        for (int row = 0; row < 9; ++row)
            for (int col = 0; col < 14; ++col)
                if ((row + col) % 2 == 0)
                    squares.push_back(fill(rect(col * 24, row * 24, 24, 24), Color::hex(0x7FD6B0), 0.22));
        return std::vector<Json> {shape(squares)};
    }()));
    add(4, wallpaper(Color::hex(0xFFFBE6), Color::hex(0xFFF1B8), {scattered(22, 4, [](double x, double y, int i) {
        // % and * bind equally and from the left, so i % 3 * 2 is (i % 3) * 2: the outer radii go
        // 7, 9, 11 and the inner ones 3, 4, 5.
        return fill(path(star(x, y, 7 + i % 3 * 2, 3 + i % 3)), Color::hex(0xFFC400), 0.45);
    })}));
    add(5, wallpaper(Color::hex(0xF6F0FF), Color::hex(0xE8DCFF), {scattered(20, 5, [](double x, double y, int i) {
        return fill(path(heart(x, y, 6 + i % 3 * 2)), Color::hex(0xB388FF), 0.4);
    })}));
    add(6, wallpaper(Color::hex(0xFFF3EA), Color::hex(0xFFE0CC), {waves(Color::hex(0xFFAB76), 0.3, 30)}));
    // 15 coins: small scenes.
    add(7,
        wallpaper(Color::hex(0xCFEBFF), Color::hex(0xF2FAFF),
            {cloud(40, 40, 14), cloud(236, 96, 16), cloud(290, 120, 12), cloud(120, 150, 16), cloud(30, 190, 10)}));
    add(8, wallpaper(Color::hex(0xFFF5F8), Color::hex(0xFFE3EC), {scattered(26, 8, [](double x, double y, int i) {
        double const s = 5 + i % 3 * 1.5;
        return fill(path(Path()
                             .M(x, y - s)
                             .C(x + s, y - s, x + s, y + s * 0.6, x, y + s)
                             .C(x - s, y + s * 0.6, x - s, y - s, x, y - s)
                             .Z()),
            Color::hex(0xFF9EBB), 0.45);
    })}));
    add(9, wallpaper(Color::hex(0xF3FBEA), Color::hex(0xDDF2C8), {scattered(24, 9, [](double x, double y, int i) {
        double const s = 7 + i % 3 * 2;
        return fill(path(Path()
                             .M(x - s, y + s * 0.5)
                             .C(x - s * 0.4, y - s, x + s * 0.6, y - s * 0.8, x + s, y - s * 0.5)
                             .C(x + s * 0.4, y + s * 0.8, x - s * 0.4, y + s, x - s, y + s * 0.5)
                             .Z()),
            Color::hex(0x7CB342), 0.35);
    })}));
    add(10,
        wallpaper(Color::hex(0xFFFFFF), Color::hex(0xFFF0F0),
            {stripes(10, Color::hex(0xFF6F6F), 0.18, 40), stripes(4, Color::hex(0x6FC3FF), 0.12, -40)}));
    // 30 coins: richer grounds.
    add(11,
        wallpaper(Color::hex(0xFFE8D6), Color::hex(0xFFD1E1),
            {shape({fill(circle(260, 170, 60), Color::hex(0xFFB74D), 0.35),
                 fill(circle(260, 170, 40), Color::hex(0xFFCC80), 0.45)}),
                cloud(70, 60, 14), cloud(190, 98, 10)}));
    add(12, wallpaper(Color::hex(0xE3F7FF), Color::hex(0xBEE9FA), {scattered(26, 12, [](double x, double y, int i) {
        return stroke(fill(circle(x, y, 4 + i % 4 * 3), WHITE, 0.35), Color::hex(0x4FC3F7), 1.5, 0.5);
    })}));
    add(13, wallpaper(Color::hex(0xF0F4FF), Color::hex(0xE0E8FF), [] {
        std::vector<Json> triangles;
        Color const tones[] = {Color::hex(0x9FA8DA), Color::hex(0x80CBC4), Color::hex(0xF48FB1)};
        int n = 0;
        for (int row = 0; row < 6; ++row)
            for (int col = 0; col < 12; ++col, ++n) {
                // Odd rows shift left by half the base of 30. The last column then still ends at
                // 345 and the last row at 228, both past the edges.
                double const x = col * 30 - (row % 2) * 15;
                double const y = row * 38;
                if (n % 3 != 1)
                    triangles.push_back(fill(
                        polygon({{x, y + 38}, {x + 15, y}, {x + 30, y + 38}}), tones[n % 3], 0.16 + (n % 4) * 0.03));
            }
        return std::vector<Json> {shape(triangles)};
    }()));
    add(14, wallpaper(Color::hex(0xFFFFFF), Color::hex(0xF7F9FC), [] {
        std::vector<Json> lines;
        for (double x = 0; x <= W; x += 16)
            lines.push_back(fill(rect(x, 0, 1, H), Color::hex(0x90CAF9), 0.5));
        for (double y = 0; y <= H; y += 16)
            lines.push_back(fill(rect(0, y, W, 1), Color::hex(0x90CAF9), 0.5));
        lines.push_back(fill(rect(36, 0, 2, H), Color::hex(0xEF9A9A), 0.8));
        return std::vector<Json> {shape(lines)};
    }()));
    // 45 coins: the finest, with gold.
    add(15, wallpaper(Color::hex(0xFFFCF0), Color::hex(0xFFF3D0), {scattered(30, 15, [gold](double x, double y, int i) {
        // The ramp reaches 12 above and below the centre, the largest outer radius (6 + 2 * 3);
        // smaller stars show its middle part.
        return stroke(gradient(path(star(x, y, 6 + i % 3 * 3, 2.5 + i % 3)), 0, y - 12, 0, y + 12,
                          {{0, Color::hex(0xFFF7C2)}, {1, gold}}),
            Color::hex(0xC89200), 0.8, 0.6);
    })}));
    add(16, wallpaper(Color::hex(0xFFFFFF), Color::hex(0xF3F8FF), [] {
        std::vector<Json> arcs;
        Color const rainbow[] = {Color::hex(0xFF8A80), Color::hex(0xFFD180), Color::hex(0xFFFF8D), Color::hex(0xB9F6CA),
            Color::hex(0x80D8FF), Color::hex(0xB388FF)};
        // Radii fall from 200 to 130 in steps of 14 under a stroke of 13, which leaves a gap of 1
        // between bands. The centre lies 42 below the bottom edge, so an arch is what shows. The
        // count must match the colours in rainbow.
        for (int i = 0; i < 6; ++i)
            arcs.push_back(stroke(circle(160, 250, 200 - i * 14), rainbow[i], 13, 0.45));
        return std::vector<Json> {shape(arcs), cloud(40, 190, 16), cloud(280, 190, 16)};
    }()));
    add(17, wallpaper(Color::hex(0xFFFDF7), Color::hex(0xF4F1FF), {scattered(60, 17, [](double x, double y, int i) {
        Color const tones[] = {Color::hex(0xFF5252), Color::hex(0xFFD740), Color::hex(0x69F0AE), Color::hex(0x40C4FF),
            Color::hex(0xE040FB)};
        double const a = i * 0.7;
        double const dx = std::cos(a) * 5;
        double const dy = std::sin(a) * 5;
        // A strip 10 long and 4 wide: (dx, dy) is half its length, and 0.4 of that vector turned
        // by a right angle is half its width. For i = 0 the first two corners are (x - 5, y + 2)
        // and (x + 5, y + 2).
        return fill(polygon({{x - dx - dy * 0.4, y - dy + dx * 0.4}, {x + dx - dy * 0.4, y + dy + dx * 0.4},
                        {x + dx + dy * 0.4, y + dy - dx * 0.4}, {x - dx + dy * 0.4, y - dy - dx * 0.4}}),
            tones[i % 5], 0.5);
    })}));
    add(18, wallpaper(Color::hex(0xF7F0FF), Color::hex(0xEADCFB), [gold] {
        std::vector<Json> lattice;
        for (double y = 0; y <= H + 40; y += 40)
            for (double x = 0; x <= W + 40; x += 40) {
                // Half diagonals of 20 on a grid of 40 make neighbouring diamonds touch at their
                // tips; the small star sits in the gap between four of them.
                lattice.push_back(
                    stroke(polygon({{x, y - 20}, {x + 20, y}, {x, y + 20}, {x - 20, y}}), gold, 1.2, 0.55));
                lattice.push_back(fill(circle(x, y, 2.4), gold, 0.7));
                lattice.push_back(fill(path(star(x + 20, y + 20, 5, 2)), Color::hex(0xB388FF), 0.45));
            }
        return std::vector<Json> {shape(lattice)};
    }()));
    return symbols;
}

Symbols makeBadges()
{
    Symbols symbols;
    Color const gold = Color::hex(0xF2B705);
    Color const light = Color::hex(0xFFF4B8);
    Color const dark = Color::hex(0xA86B00);
    // The season crown: 96 wide, 84:66, shown at 36 x 28.
    double const line = 4;
    // The invisible rectangle keeps the height at 75.43 (96 * 66 / 84), though the band's outline
    // ends at 74. The last two numbers of a lit() call follow the circle's top and bottom, as 2
    // and 14 for the one at y 8 with radius 6, so move them along with it.
    symbols.emplace_back("Crown",
        container({shape({fill(rect(0, 0, 96, 75.43), WHITE, 0)}),
            shape({stroke(gradient(path(Path().M(8, 22).L(28, 40).L(48, 8).L(68, 40).L(88, 22).L(82, 62).L(14, 62).Z()),
                              0, 8, 0, 62, {{0, light}, {0.6, gold}, {1, dark}}),
                INK, line)}),
            shape({stroke(gradient(roundRect(12, 58, 72, 14, 5), 0, 58, 0, 72, {{0, gold}, {1, dark}}), INK, line)}),
            shape({stroke(lit(circle(8, 21, 5), gold, 16, 26), INK, 3),
                stroke(lit(circle(48, 8, 6), gold, 2, 14), INK, 3),
                stroke(lit(circle(88, 21, 5), gold, 16, 26), INK, 3)}),
            shape({stroke(lit(circle(48, 44, 7), Color::hex(0xE0115F), 37, 51), INK, 2.4),
                stroke(lit(circle(28, 50, 4.5), Color::hex(0x1E5BFF), 45, 55), INK, 2),
                stroke(lit(circle(68, 50, 4.5), Color::hex(0x12B76A), 45, 55), INK, 2),
                fill(ellipse(44, 39, 5, 3), WHITE, 0.8)}),
            shape({fill(path(Path().M(20, 30).L(28, 38).L(44, 14).L(40, 14).Z()), WHITE, 0.45)})}));
    // The coin: 64 x 64, gold with an embossed star.
    symbols.emplace_back("IconCoin",
        container({shape({stroke(
                       gradient(circle(32, 32, 30.5), 10, 2, 54, 62, {{0, light}, {0.5, gold}, {1, dark}}), INK, 3)}),
            shape({stroke(circle(32, 32, 22), dark, 2, 0.7)}),
            shape({stroke(gradient(path(Path()
                                            .M(32, 16)
                                            .L(36.7, 25.5)
                                            .L(47.2, 27)
                                            .L(39.6, 34.4)
                                            .L(41.4, 44.9)
                                            .L(32, 40)
                                            .L(22.6, 44.9)
                                            .L(24.4, 34.4)
                                            .L(16.8, 27)
                                            .L(27.3, 25.5)
                                            .Z()),
                              0, 16, 0, 45, {{0, WHITE}, {1, light}}),
                dark, 1.6)}),
            shape({fill(ellipse(14, 8, 22, 10), WHITE, 0.45)})}));
    return symbols;
}

} // namespace vexlo::pictures
