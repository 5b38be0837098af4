// The avatar frames: rings around a 120-point box whose middle (the `inside` guide, 6.67 to
// 113.33) is where the avatar shows. Common frames are one lit colour ring with a simple motif;
// rare frames are gold or platinum, set with gems, with ornaments and a glow.

#include "Pictures.h"

#include <cmath>
#include <numbers>
#include <string>

namespace vexlo::pictures {

namespace {

Color const INK = Color::hex(0x3B2A2A);
// The avatars' 2.4-point outline, at the frame's larger scale on the screens.
constexpr double LINE = 2.1;
Color const WHITE = Color::hex(0xFFFFFF);
constexpr double C = 60;
// Radius of the middle line of each ring. A ring 8 wide runs from 50.5 to 58.5, so with half its
// outline it still ends inside the 60-point half box.
constexpr double RING = 54.5;

// All angles in this file are in degrees. With y pointing down they grow clockwise from three
// o'clock, so -90 is the top.
double rad(double degrees)
{
    return degrees * std::numbers::pi / 180;
}

// A circle as four cubic arcs, clockwise or not.
void addCircle(Path& p, double cx, double cy, double r, bool clockwise)
{
    // The usual handle length for a quarter circle drawn as one cubic, 4/3 * tan(22.5 degrees) of
    // the radius.
    double const k = 0.5523 * r;
    if (clockwise) {
        p.M(cx + r, cy).C(cx + r, cy + k, cx + k, cy + r, cx, cy + r).C(cx - k, cy + r, cx - r, cy + k, cx - r, cy);
        p.C(cx - r, cy - k, cx - k, cy - r, cx, cy - r).C(cx + k, cy - r, cx + r, cy - k, cx + r, cy).Z();
    } else {
        p.M(cx + r, cy).C(cx + r, cy - k, cx + k, cy - r, cx, cy - r).C(cx - k, cy - r, cx - r, cy - k, cx - r, cy);
        p.C(cx - r, cy + k, cx - k, cy + r, cx, cy + r).C(cx + k, cy + r, cx + r, cy + k, cx + r, cy).Z();
    }
}

// The two circles run in opposite directions so that their windings cancel in the middle. That
// leaves a hole for the avatar to show through; with both the same way a nonzero fill would cover
// it.
Json annulus(double inner, double outer)
{
    Path p;
    addCircle(p, C, C, outer, true);
    addCircle(p, C, C, inner, false);
    return path(p);
}

// An arc of the circle from a to b degrees (clockwise from three o'clock), for highlights.
Path arc(double r, double a, double b)
{
    Path p;
    // Pieces of at most 45 degrees keep the cubics close to the circle: 200 to 260 becomes two
    // pieces of 30. At least one step is kept so that an empty arc does not divide by zero.
    int const steps = std::max(1, static_cast<int>(std::ceil(std::abs(b - a) / 45)));
    double const step = (b - a) / steps;
    // Handle length for one piece, about 9.6 for 30 degrees at radius 54.5. It carries the sign of
    // step, so an arc with b below a also bends the right way.
    double const k = 4.0 / 3 * std::tan(rad(step) / 4) * r;
    p.M(C + r * std::cos(rad(a)), C + r * std::sin(rad(a)));
    for (int i = 0; i < steps; ++i) {
        double const t0 = rad(a + step * i);
        double const t1 = rad(a + step * (i + 1));
        // The first handle leaves along the tangent at t0 and the second comes back along the
        // tangent at t1, so neighbouring pieces join without a corner. The path is left open
        // because it is meant for strokes.
        p.C(C + r * std::cos(t0) - k * std::sin(t0), C + r * std::sin(t0) + k * std::cos(t0),
            C + r * std::cos(t1) + k * std::sin(t1), C + r * std::sin(t1) - k * std::cos(t1), C + r * std::cos(t1),
            C + r * std::sin(t1));
    }
    return p;
}

// The point at a distance r from the box's centre; at(RING, -90) is (60, 5.5), the top of a ring.
std::pair<double, double> at(double r, double degrees)
{
    return {C + r * std::cos(rad(degrees)), C + r * std::sin(rad(degrees))};
}

// A ring lit from above with its outline and a highlight on the upper left.
Json ring(Color c, double width = 8)
{
    double const inner = RING - width / 2;
    double const outer = RING + width / 2;
    // The gradient runs straight down from the ring's top edge to its bottom edge. The white arc
    // is listed last so that it lies over the colour.
    return shape({stroke(gradient(annulus(inner, outer), 0, C - outer, 0, C + outer,
                             {{0, c.lighter(0.45)}, {0.5, c}, {1, c.darker(0.18)}}),
                      INK, LINE),
        stroke(path(arc(RING, 200, 260)), WHITE, 2.2, 0.7)});
}

Json metalRing(Color light, Color mid, Color dark, double width)
{
    double const inner = RING - width / 2;
    double const outer = RING + width / 2;
    // The slanted gradient turns back towards light between 0.45 and 0.55, which gives the streak
    // of polished metal. The thin inner lines sit 2.2 in from both edges, so width must stay above
    // 4.4 or they would cross; the narrowest ring here, 7, leaves 2.6 between them.
    return shape({stroke(gradient(annulus(inner, outer), 20, C - outer, 100, C + outer,
                             {{0, light}, {0.45, mid}, {0.55, light.mix(mid, 0.5)}, {1, dark}}),
                      INK, LINE),
        stroke(annulus(inner + 2.2, outer - 2.2), dark.lighter(0.2), 0.9, 0.8),
        stroke(path(arc(RING, 195, 265)), WHITE, 2.4, 0.85)});
}

// Beads are spaced evenly from offset, and colours repeat in order. A count that is a multiple of
// the palette keeps the pattern unbroken where the circle closes. The palette must not be empty,
// since its size is the divisor.
Json beads(int count, double r, double size, std::vector<Color> const& colors, double offset = 0)
{
    std::vector<Json> figures;
    for (int i = 0; i < count; ++i) {
        auto [x, y] = at(r, offset + 360.0 * i / count);
        Color const c = colors[static_cast<std::size_t>(i) % colors.size()];
        // The light is spread over this bead's own height, so beads at the top and the bottom of
        // the ring are shaded alike.
        figures.push_back(stroke(lit(circle(x, y, size), c, y - size, y + size), INK, LINE * 0.6));
    }
    return shape(figures);
}

// Ten corners 36 degrees apart alternate between the two radii, giving five points. The default
// turn sets the first point straight up. The closer inner is to outer, the blunter the star, which
// the flower-like motifs below use.
Path star(double cx, double cy, double outer, double inner, double turn = -90)
{
    Path p;
    for (int i = 0; i < 10; ++i) {
        double const r = i % 2 == 0 ? outer : inner;
        double const a = rad(turn + 36.0 * i);
        double const x = cx + r * std::cos(a);
        double const y = cy + r * std::sin(a);
        if (i == 0)
            p.M(x, y);
        else
            p.L(x, y);
    }
    return p.Z();
}

// Two mirrored curves meet at the lower tip, s below the centre, and at the notch, 0.4 * s above
// it.
Path heart(double cx, double cy, double s)
{
    return Path()
        .M(cx, cy + s)
        .C(cx - s * 1.6, cy - s * 0.1, cx - s * 0.8, cy - s * 1.3, cx, cy - s * 0.4)
        .C(cx + s * 0.8, cy - s * 1.3, cx + s * 1.6, cy - s * 0.1, cx, cy + s)
        .Z();
}

// Calls one with each point on the ring's middle line, the first at offset. The callback gets no
// angle, so a motif stays upright unless it works out its own direction from the centre.
Json motifs(int count, double offset, std::function<Json(double, double)> const& one)
{
    std::vector<Json> figures;
    for (int i = 0; i < count; ++i) {
        auto [x, y] = at(RING, offset + 360.0 * i / count);
        figures.push_back(one(x, y));
    }
    return shape(figures);
}

// s is half the diagonal, so a stone of size 4.6 is 9.2 across.
Json gem(double x, double y, double s, Color c)
{
    // A cut stone: a lit facet body, a darker lower facet and a sparkle.
    return container({shape({stroke(gradient(polygon({{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}}), x - s, y - s,
                                        x + s, y + s, {{0, c.lighter(0.6)}, {0.5, c}, {1, c.darker(0.35)}}),
                                 INK, LINE * 0.7),
        fill(polygon({{x - s * 0.45, y - s * 0.1}, {x, y - s * 0.55}, {x + s * 0.2, y - s * 0.3}}), WHITE, 0.8)})});
}

// Invisible, but its name and bounds tell where the avatar goes. The side of 106.67 is 120 * 160 /
// 180, the proportion of a 160-point avatar in a 180-point frame.
Json guide()
{
    return shape({fill(rect(6.67, 6.67, 106.67, 106.67), WHITE, 0)}, "inside");
}

// Parts are listed from back to front. The guide stays outside the body, so filters act on the
// artwork alone and cannot alter the avatar's area. With no filters the key is left out.
Json frame(std::vector<Json> parts, std::vector<Json> filters = {})
{
    Json body = container(std::move(parts));
    if (!filters.empty())
        body["filters"] = filters;
    return container({guide(), body});
}

Color const GOLD_LIGHT = Color::hex(0xFFF4B8);
Color const GOLD = Color::hex(0xF2B705);
Color const GOLD_DARK = Color::hex(0xA86B00);

Json goldRing(double width = 11)
{
    return metalRing(GOLD_LIGHT, GOLD, GOLD_DARK, width);
}

// Spaced and coloured like beads, but returns a container because each gem is itself a container
// rather than a figure.
Json gemsAround(int count, double offset, std::vector<Color> const& colors, double size = 4.6)
{
    std::vector<Json> stones;
    for (int i = 0; i < count; ++i) {
        auto [x, y] = at(RING, offset + 360.0 * i / count);
        stones.push_back(gem(x, y, size, colors[static_cast<std::size_t>(i) % colors.size()]));
    }
    return container(stones);
}

// The points rise to y = -10, above the box, while the base at y = 8 overlaps the top of the ring.
// It therefore has to come after the ring in a frame's parts. The jewels are centred on the three
// tips.
Json crownOnTop(Color jewel)
{
    return shape({stroke(gradient(path(Path().M(44, 8).L(49, -5).L(54, 2).L(60, -10).L(66, 2).L(71, -5).L(76, 8).Z()),
                             0, -10, 0, 8, {{0, GOLD_LIGHT}, {1, GOLD}}),
                      INK, LINE),
        stroke(lit(circle(60, -10, 3), jewel, -13, -7), INK, 1.2),
        stroke(lit(circle(49, -5, 2.4), jewel, -7, -3), INK, 1.2),
        stroke(lit(circle(71, -5, 2.4), jewel, -7, -3), INK, 1.2)});
}

Json wings()
{
    // Small wings peeking out behind the ring: they reach 10 points past the box, so that a
    // frame laid 8 points from a panel's edge stays on the panel.
    auto wing = [](double side) {
        // side is -1 or 1 and mirrors the whole wing. The root starts 50 from the centre line,
        // where the ring covers it, so wings must be listed before the ring. The tip at 50 + 20 =
        // 70 gives the 10 points past the box.
        double const x = C + side * 50;
        return stroke(gradient(path(Path()
                                        .M(x, 44)
                                        .C(x + side * 8, 34, x + side * 16, 32, x + side * 20, 24)
                                        .C(x + side * 21, 40, x + side * 18, 54, x + side * 12, 62)
                                        .C(x + side * 14, 66, x + side * 12, 72, x + side * 4, 74)
                                        .Z()),
                          0, 24, 0, 74, {{0, WHITE}, {1, Color::hex(0xD6E6FF)}}),
            INK, LINE);
    };
    return shape({wing(-1), wing(1),
        stroke(path(Path().M(C - 60, 40).C(C - 64, 42, C - 66, 46, C - 67, 50)), Color::hex(0xA9C3EE), 1.4),
        stroke(path(Path().M(C + 60, 40).C(C + 64, 42, C + 66, 46, C + 67, 50)), Color::hex(0xA9C3EE), 1.4)});
}

} // namespace

// Builds Frame0 to Frame29 in id order, and symbolFile writes them in the order returned. The
// contact sheet places frames by number and announces rare ones from 18, so new frames have to fit
// both.
std::vector<std::pair<std::string, Json>> makeFrames()
{
    std::vector<std::pair<std::string, Json>> symbols;
    // Appends without looking for an earlier entry, so each id must be used once; a repeat would
    // write the same key twice.
    auto add = [&](int id, Json symbol) { symbols.emplace_back("Frame" + std::to_string(id), std::move(symbol)); };
    // For frame 0, where the white band is filled over the blue outline and hides the inner half
    // of its stroke, leaving thin blue rims.
    Color const blue = Color::hex(0x6197D8);

    // ---- common ----
    add(0,
        frame({shape({stroke(annulus(RING - 4, RING + 4), blue, LINE), fill(annulus(RING - 4, RING + 4), WHITE)}),
            shape({stroke(path(arc(RING, 200, 260)), blue, 1.2, 0.5)})}));
    add(1, frame({ring(Color::hex(0xE53935))}));
    add(2, frame({ring(Color::hex(0xFF9800))}));
    add(3, frame({ring(Color::hex(0x43A047))}));
    add(4, frame({ring(Color::hex(0x29B6F6)), beads(16, RING, 1.6, {WHITE})}));
    add(5, frame({ring(Color::hex(0xF48FB1)), motifs(8, -90, [](double x, double y) {
                      return stroke(fill(path(heart(x, y, 5.5)), Color::hex(0xE91E63)), INK, 1.3);
                  })}));
    add(6, frame({ring(Color::hex(0xFFD54F)), motifs(8, -90, [](double x, double y) {
                      return stroke(fill(path(star(x, y, 7, 3)), WHITE), INK, 1.3);
                  })}));
    // The ring ends at 57 and the separate line is centred on 60.5, which leaves a narrow gap
    // between the two.
    add(7,
        frame({ring(Color::hex(0x9575CD), 5),
            shape({stroke(circle(C, C, RING + 6), Color::hex(0x9575CD).darker(0.2), 2.4)})}));
    add(8, frame({ring(Color::hex(0x4DB6AC), 4), beads(24, RING, 4.4, {Color::hex(0x80CBC4), Color::hex(0xE0F2F1)})}));
    // Beads are 15 degrees apart, so 7.5 turns them by half a step.
    add(9, frame({ring(Color::hex(0x283593)), beads(24, RING, 1.2, {Color::hex(0xFFFFFF)}, 7.5)}));
    add(10,
        frame({ring(Color::hex(0xA1887F), 10),
            shape({stroke(path(arc(RING - 2, 0, 140)), Color::hex(0x6D4C41), 1.2, 0.8),
                stroke(path(arc(RING + 2, 160, 330)), Color::hex(0x6D4C41), 1.2, 0.8)})}));
    add(11, frame({ring(Color::hex(0xE57373), 4), beads(20, RING, 5.2, {Color::hex(0xE53935), WHITE})}));
    // Starting at -75 with steps of 30 puts leaves at -75 and -105, evenly on both sides of the
    // top.
    add(12, frame({ring(Color::hex(0x7CB342), 6), motifs(12, -75, [](double x, double y) {
                       return stroke(lit(ellipse(x - 4, y - 6, 8, 12), Color::hex(0x558B2F), y - 6, y + 6), INK, 1.2);
                   })}));
    // Blossoms and yellow beads share a count and an offset, so each bead lands on the middle of a
    // blossom. The beads must stay last to be seen.
    add(13,
        frame({ring(Color::hex(0xF8BBD0), 6),
            motifs(6, -90,
                [](double x, double y) {
                    return stroke(fill(path(star(x, y, 8, 5)), Color::hex(0xFF80AB)), INK, 1.3);
                }),
            beads(6, RING, 2.2, {Color::hex(0xFFEB3B)}, -90)}));
    add(14, frame({ring(Color::hex(0x1E88E5)), beads(18, RING + 4, 2.6, {WHITE})}));
    add(15, frame({ring(Color::hex(0x78909C), 4), beads(24, RING, 4.4, {Color::hex(0x37474F), WHITE})}));
    // 24 beads over six colours make four full rounds, so the sequence closes without two equal
    // neighbours.
    add(16,
        frame({ring(Color::hex(0xB0BEC5), 4),
            beads(24, RING, 4.4,
                {Color::hex(0xE53935), Color::hex(0xFF9800), Color::hex(0xFFEB3B), Color::hex(0x43A047),
                    Color::hex(0x1E88E5), Color::hex(0x8E24AA)})}));
    // 12.86 is half of 360 / 14, so the smaller beads fall between the larger ones, slightly
    // nearer the centre.
    add(17,
        frame({ring(Color::hex(0xBBDEFB), 4), beads(14, RING + 1, 7, {Color::hex(0xF5F9FF)}),
            beads(14, RING - 2, 4.5, {Color::hex(0xE3F2FD)}, 12.86)}));

    // ---- rare: precious metal, stones, ornaments and a glow ----
    Color const ruby = Color::hex(0xE0115F);
    Color const sapphire = Color::hex(0x1E5BFF);
    Color const emerald = Color::hex(0x12B76A);
    Color const diamond = Color::hex(0xCFF4FF);
    Color const amethyst = Color::hex(0x9B30FF);
    add(18, frame({goldRing(), gemsAround(4, -90, {ruby}, 6)}, {glow(Color::hex(0xFFD54F), 0.8, 8, 2)}));
    add(19, frame({goldRing(), gemsAround(8, -90, {sapphire}, 4.4)}, {glow(Color::hex(0x6FA8FF), 0.9, 10, 2)}));
    add(20,
        frame({metalRing(WHITE, Color::hex(0xC9D3E3), Color::hex(0x7F8CA3), 11), gemsAround(12, -90, {diamond}, 3.8)},
            {glow(WHITE, 1, 10, 2.5)}));
    add(21,
        frame(
            {goldRing(), gemsAround(6, -30, {ruby}, 4.4), crownOnTop(ruby)}, {glow(Color::hex(0xFFC107), 0.8, 8, 2)}));
    // Leaves every 20 degrees from -80 also end at 260, the same as -100, so the top is free for
    // the single emerald at -90.
    add(22,
        frame({goldRing(7),
                  motifs(18, -80,
                      [](double x, double y) {
                          return stroke(
                              gradient(ellipse(x - 4, y - 7, 8, 14), 0, y - 7, 0, y + 7, {{0, GOLD_LIGHT}, {1, GOLD}}),
                              INK, 1.2);
                      }),
                  gemsAround(1, -90, {emerald}, 6)},
            {glow(Color::hex(0xFFE082), 0.9, 8, 2)}));
    // Wings come first to lie behind the ring, and 45 puts the four diamonds on the diagonals.
    add(23, frame({wings(), goldRing(9), gemsAround(4, 45, {diamond}, 4.4)}, {glow(Color::hex(0xBFE3FF), 1, 12, 2)}));
    add(24,
        frame({motifs(12, -90,
                   [](double x, double y) {
                       // (ux, uy) points away from the centre and (-uy, ux) runs along the ring.
                       // The flame is 14 wide at its base and reaches 17 outwards; at the top its
                       // tip is at y = 5.5 - 17 = -11.5. The length is always RING here, so the
                       // division is sound. The gold ring follows and hides the bases.
                       double const dx = x - C;
                       double const dy = y - C;
                       double const len = std::hypot(dx, dy);
                       double const ux = dx / len;
                       double const uy = dy / len;
                       return stroke(
                           gradient(path(Path()
                                             .M(x - uy * 7, y + ux * 7)
                                             .C(x + ux * 10, y + uy * 10, x + ux * 12 - uy * 3, y + uy * 12 + ux * 3,
                                                 x + ux * 17, y + uy * 17)
                                             .C(x + ux * 10 + uy * 4, y + uy * 10 - ux * 4, x + uy * 7, y - ux * 7,
                                                 x + uy * 7, y - ux * 7)
                                             .Z()),
                               x, y, x + ux * 17, y + uy * 17,
                               {{0, Color::hex(0xFFEB3B)}, {0.5, Color::hex(0xFF9800)}, {1, Color::hex(0xE53935)}}),
                           INK, 1.2);
                   }),
                  goldRing(9), gemsAround(4, -90, {Color::hex(0xFF6D00)}, 4.6)},
            {glow(Color::hex(0xFF6D00), 1, 12, 2.5)}));
    add(25,
        frame({motifs(12, -90,
                   [](double x, double y) {
                       // motifs passes points exactly RING from the centre, so dividing by RING
                       // already gives a unit vector. Used at another radius, this would stretch
                       // the spikes.
                       double const ux = (x - C) / RING;
                       double const uy = (y - C) / RING;
                       return stroke(gradient(polygon({{x - uy * 4, y + ux * 4}, {x + ux * 16, y + uy * 16},
                                                  {x + uy * 4, y - ux * 4}}),
                                         x, y, x + ux * 16, y + uy * 16, {{0, WHITE}, {1, Color::hex(0x81D4FA)}}),
                           INK, 1.2);
                   }),
                  metalRing(WHITE, Color::hex(0x81D4FA), Color::hex(0x0277BD), 10), gemsAround(6, -90, {diamond}, 4)},
            {glow(Color::hex(0x80DEEA), 1, 12, 2.5)}));
    add(26,
        frame({goldRing(9),
                  motifs(8, -90,
                      [](double x, double y) {
                          return stroke(gradient(path(star(x, y, 10, 4.5)), 0, y - 10, 0, y + 10,
                                            {{0, Color::hex(0xFFFDE7)}, {1, Color::hex(0xFFC400)}}),
                              INK, 1.3);
                      })},
            {glow(Color::hex(0xFFEA00), 1, 10, 2.5)}));
    // Ten blossoms and ten gold beads start at the same angle, so the beads form the blossoms'
    // centres.
    add(27,
        frame({goldRing(8),
                  motifs(10, -90,
                      [](double x, double y) {
                          return stroke(gradient(path(star(x, y, 9, 6)), 0, y - 9, 0, y + 9,
                                            {{0, Color::hex(0xFFE4EC)}, {1, Color::hex(0xFF80AB)}}),
                              INK, 1.3);
                      }),
                  beads(10, RING, 2.2, {GOLD}, -90)},
            {glow(Color::hex(0xFF80AB), 0.9, 10, 2)}));
    // Two rounds of six colours, so stones opposite each other match.
    add(28,
        frame({goldRing(),
                  gemsAround(
                      12, -90, {ruby, Color::hex(0xFF9800), Color::hex(0xFFEB3B), emerald, sapphire, amethyst}, 4.2)},
            {glow(WHITE, 0.9, 10, 2)}));
    // The gems at 0, 90, 180 and 270 degrees lie over every sixth bead, with amethyst at the sides
    // and diamond at top and bottom. The crown is listed last and overlaps the top stone.
    add(29,
        frame({wings(), metalRing(Color::hex(0xE1BEE7), Color::hex(0x7B1FA2), Color::hex(0x4A148C), 12),
                  beads(24, RING, 1.4, {GOLD_LIGHT}), gemsAround(4, 0, {amethyst, diamond}, 5), crownOnTop(amethyst)},
            {glow(Color::hex(0xD05CFF), 0.9, 10, 2.5)}));
    return symbols;
}

} // namespace vexlo::pictures
