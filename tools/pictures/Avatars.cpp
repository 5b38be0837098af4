// The avatars: 28 characters and the computer, each a bust in a 120-point disc. One rule set for
// all: a 2.4-point outline in one warm dark brown, light from above (every fill a gradient from a
// lighter tint), a soft pastel disc behind, the same face proportions.

#include "Pictures.h"

#include <string>

namespace vexlo::pictures {

namespace {

// Builds the avatar pictures as pairs of a name and a JSON symbol, which makeAvatars() returns.
// Most are described by a Person, from which person() stacks hair, clothes, head and face; the
// others hand their own parts to portrait(). Both end in the same container of a background disc,
// a mask and one bust bitmap. Parts are painted in list order, so a later one covers an earlier
// one. Coordinates are points in a 120 x 120 box with y growing downwards, and features mirrored
// about the middle have x values that add up to 120.
Color const INK = Color::hex(0x3B2A2A);
// The usual outline width, used by inked() and as the default of line(). Small details pass a
// thinner one, such as 1.4 for an earring.
constexpr double LINE = 2.4;
Color const WHITE = Color::hex(0xFFFFFF);
// Painted at an opacity between 0.45 and 0.6, so the skin or fur below shows through the blush.
Color const CHEEK = Color::hex(0xFF8FA3);

// Gives a closed figure its shaded fill and then its outline. top and bottom are the y values
// between which the shading runs, normally the figure's own extent: a circle at y 57 with radius 6
// passes 51 and 63. When a figure is moved or resized, these two have to follow.
Json inked(Json figure, Color c, double top, double bottom)
{
    return stroke(lit(std::move(figure), c, top, bottom), INK, LINE);
}

// An open stroke without a fill, for seams, mouths and closed eyes. Figures that need a fill go
// through inked(), or through fill() and stroke() directly.
Json line(Path const& p, double width = LINE)
{
    return stroke(path(p), INK, width);
}

// backHair() and frontHair() both switch on this value, one for what lies behind the head and one
// for what lies on it. A new style needs a case in frontHair(), and one in backHair() if it shows
// behind the head.
enum class Hair {
    None,
    Short,
    SidePart,
    Crop,
    Bob,
    Long,
    Spiky,
    Pompadour,
    Afro,
    Puff,
    Bun,
    TwinBuns,
    Topknot,
    Ponytail,
    Bald,
    Curls,
    Tied
};
enum class Eyes { Dots, Lashes, Happy, Cool, Wink };
enum class Mouth { Smile, Grin, Small, Lips, Flat, Open };
// outfit() draws each of these from the person's clothes colour. Shirt, Kimono, Gown and Tracksuit
// do not use the accent; the others put it on a detail such as a tie, a bow or buttons.
enum class Outfit { Shirt, Tee, Suit, Maid, Kimono, Qipao, Tracksuit, Gakuran, Sailor, Fur, Bandana, Gown, Jacket };

// Filled by position in the calls below, so the order of the members is part of the interface. The
// first three are all colours, and so are the last two: swapping disc and skin still compiles and
// just paints the wrong picture. Trailing members may be left out and then keep their defaults.
struct Person {
    Color disc;
    Color skin;
    Color hair;
    Hair style = Hair::Short;
    Eyes eyes = Eyes::Dots;
    Mouth mouth = Mouth::Smile;
    Outfit outfit = Outfit::Shirt;
    Color clothes;
    Color accent = Color::hex(0xFFFFFF);
};

// The background: a gradient running from the upper left (30, 0) to the lower right (90, 120),
// from a tint of c to c itself, with a faint white sheen near the top. It has no ink outline,
// unlike the figure in front of it.
Json disc(Color c)
{
    return shape({gradient(circle(60, 60, 60), 30, 0, 90, 120, {{0, c.lighter(0.55)}, {1, c}}),
        fill(ellipse(22, 8, 60, 30), WHITE, 0.25)});
}

// The circle that cuts the bust. It has the same centre and radius as disc(), so the bust ends
// exactly at the disc's edge. masked() refers to it by the name "clip", so the two names must stay
// the same.
Json clip()
{
    return shape({fill(circle(60, 60, 60), WHITE)}, "clip");
}

// The bust as one drawn bitmap of the box's size, cut to the disc: what reaches past the box
// (the shoulders, long hair) is cut at its edge, so every avatar is exactly 120 x 120. Drawn at
// 4 pixels a point: sharp up to 160 points on a 3x screen.
Json masked(std::vector<Json> const& parts)
{
    // The parts are flattened into one list of figures. Grouping figures in a shape therefore
    // affects nothing but their order here, and each part must carry a "figures" entry.
    Json figures = Json::array();
    for (auto const& part : parts)
        for (auto const& figure : part["figures"])
            figures.push_back(figure);
    // The resolution of 4 gives 120 x 4 = 480 pixels a side, which equals 160 points at 3 pixels a
    // point.
    return {{"kind", "bitmap"}, {"name", "bust"}, {"mask", "clip"}, {"figures", figures}, {"size", {120, 120}},
        {"resolution", 4}};
}

// The shoulders and what is worn on them.
std::vector<Json> outfit(Person const& p)
{
    std::vector<Json> parts;
    Color const c = p.clothes;
    // The shoulders come first, so the neck and the details of the clothes lie on top. The path
    // runs down to y 124, past the box's edge at 120, which keeps the bottom outline out of the
    // picture.
    parts.push_back(shape(
        {inked(path(Path().M(8, 124).C(10, 100, 30, 90, 60, 90).C(90, 90, 110, 100, 112, 124).Z()), c, 88, 124)}));
    // The neck, shaded where the head casts its shadow.
    parts.push_back(shape({inked(roundRect(51, 74, 18, 20, 6), p.skin.darker(0.08), 74, 94),
        fill(ellipse(51, 74, 18, 9), p.skin.darker(0.2), 0.5)}));
    // There is no default label, so a compiler that checks switches over enums can point out an
    // outfit without a case.
    switch (p.outfit) {
    case Outfit::Shirt:
        parts.push_back(shape({inked(polygon({{48, 90}, {60, 100}, {52, 106}, {44, 94}}), WHITE, 90, 106),
            inked(polygon({{72, 90}, {60, 100}, {68, 106}, {76, 94}}), WHITE, 90, 106)}));
        break;
    case Outfit::Tee:
        parts.push_back(shape({line(Path().M(48, 91).C(52, 99, 68, 99, 72, 91))}));
        parts.push_back(shape({fill(circle(40, 108, 4), p.accent), fill(circle(84, 112, 3), p.accent)}));
        break;
    case Outfit::Suit:
        // Built up in layers: the white shirt front, the tie over it, and last the two lapel
        // lines, which cross the edges of the shirt.
        parts.push_back(shape({inked(polygon({{49, 90}, {60, 104}, {71, 90}, {66, 124}, {54, 124}}), WHITE, 90, 124)}));
        parts.push_back(
            shape({inked(polygon({{60, 100}, {64, 106}, {61, 124}, {59, 124}, {56, 106}}), p.accent, 100, 124)}));
        parts.push_back(shape({line(Path().M(49, 90).L(56, 124)), line(Path().M(71, 90).L(64, 124))}));
        break;
    case Outfit::Maid:
        parts.push_back(
            shape({inked(path(Path().M(40, 94).C(48, 104, 72, 104, 80, 94).L(84, 100).C(74, 114, 46, 114, 36, 100).Z()),
                WHITE, 94, 114)}));
        // The two halves of the bow meet at (60, 109), and the knot is painted last to cover the
        // point where they touch.
        parts.push_back(shape({inked(polygon({{52, 104}, {60, 109}, {52, 114}}), p.accent, 104, 114),
            inked(polygon({{68, 104}, {60, 109}, {68, 114}}), p.accent, 104, 114),
            inked(circle(60, 109, 3), p.accent, 106, 112)}));
        break;
    case Outfit::Kimono:
    // Kimono and gown share one drawing: a white V at the neck and a single slanting line for the
    // overlapping front. They differ only by the clothes colour given.
    case Outfit::Gown:
        parts.push_back(
            shape({inked(polygon({{46, 90}, {60, 112}, {74, 90}, {70, 90}, {60, 104}, {50, 90}}), WHITE, 90, 112)}));
        parts.push_back(shape({line(Path().M(46, 90).L(64, 124))}));
        break;
    case Outfit::Qipao:
        // The standing collar covers the lower part of the neck, so it has to come after it. A
        // slightly darker tone sets it off from the dress.
        parts.push_back(shape({inked(roundRect(48, 86, 24, 9, 4), c.darker(0.1), 86, 95)}));
        parts.push_back(shape({line(Path().M(60, 95).C(66, 100, 72, 102, 80, 102)),
            fill(circle(66, 104, 2.4), p.accent), fill(circle(74, 106, 2.4), p.accent)}));
        break;
    case Outfit::Tracksuit:
        parts.push_back(shape({inked(polygon({{46, 88}, {52, 86}, {60, 98}, {68, 86}, {74, 88}, {64, 102}, {56, 102}}),
            c.darker(0.15), 86, 102)}));
        // The sleeve stripes are white whatever the accent is. They sit at x 24 to 28 and 92 to
        // 96, mirrored about the middle.
        parts.push_back(shape({line(Path().M(60, 100).L(60, 124), 2), fill(rect(24, 100, 4, 24), WHITE),
            fill(rect(92, 100, 4, 24), WHITE)}));
        break;
    case Outfit::Gakuran:
        parts.push_back(shape({inked(roundRect(47, 84, 26, 11, 3), c, 84, 95)}));
        // The buttons have a radius of 2.6, so they take a 1.2 outline; the usual 2.4 would leave
        // hardly any of the accent colour visible.
        parts.push_back(shape({stroke(fill(circle(60, 104, 2.6), p.accent), INK, 1.2),
            stroke(fill(circle(60, 115, 2.6), p.accent), INK, 1.2)}));
        break;
    case Outfit::Sailor:
        // The collar has a fixed colour of its own. The person's clothes colour shows only on the
        // blouse around it, and the accent only on the bow.
        parts.push_back(shape(
            {inked(path(Path().M(34, 96).L(48, 90).L(60, 110).L(72, 90).L(86, 96).L(80, 110).L(60, 118).L(40, 110).Z()),
                Color::hex(0x2C3E7A), 90, 118)}));
        parts.push_back(shape({stroke(path(Path().M(38, 100).L(60, 114).L(82, 100)), WHITE, 1.6)}));
        parts.push_back(shape({inked(polygon({{60, 110}, {50, 104}, {50, 116}}), p.accent, 104, 116),
            inked(polygon({{60, 110}, {70, 104}, {70, 116}}), p.accent, 104, 116)}));
        break;
    case Outfit::Fur:
        // Seven tufts with centres 12 apart, from x 24 to 96. With a radius of 9 each overlaps the
        // next by 6, which leaves no gaps in the collar. Odd ones sit 3 lower, at y 101, for an
        // uneven edge. The shared shading span of 88 to 110 covers both rows, whose figures reach
        // from 89 to 110.
        for (int i = 0; i < 7; ++i)
            parts.push_back(shape({inked(circle(24 + i * 12, 98 + (i % 2) * 3, 9), p.accent, 88, 110)}));
        break;
    case Outfit::Bandana:
        parts.push_back(shape({inked(polygon({{44, 88}, {76, 88}, {60, 108}}), p.accent, 88, 108),
            fill(circle(56, 94, 1.5), WHITE), fill(circle(64, 94, 1.5), WHITE), fill(circle(60, 100, 1.5), WHITE)}));
        break;
    case Outfit::Jacket:
        // The open front: two panels in a darker tone of the jacket, mirrored about x 60, leaving
        // a strip of the base colour between them.
        parts.push_back(shape({inked(polygon({{42, 92}, {50, 88}, {58, 124}, {36, 124}}), c.darker(0.25), 88, 124),
            inked(polygon({{78, 92}, {70, 88}, {62, 124}, {84, 124}}), c.darker(0.25), 88, 124)}));
        parts.push_back(shape({inked(polygon({{50, 89}, {70, 89}, {60, 100}}), p.accent, 89, 100)}));
        break;
    }
    return parts;
}

// Hair that lies behind the head.
std::vector<Json> backHair(Person const& p)
{
    Color const h = p.hair;
    switch (p.style) {
    case Hair::Bob:
        return {shape({inked(roundRect(28, 24, 64, 58, 26), h, 24, 82)})};
    // Tied hair uses the same back and front as long hair; what sets it apart is added by the
    // caller as an extra. The shape reaches down to y 116, and the shoulders painted after it
    // cover much of the lower part.
    case Hair::Long:
    case Hair::Tied:
        return {
            shape({inked(path(Path().M(30, 46).C(28, 20, 92, 20, 90, 46).L(94, 110).C(80, 116, 40, 116, 26, 110).Z()),
                h, 20, 116)})};
    // This circle gives the style its volume, 36 points around (60, 40). The matching case in
    // frontHair() adds only the hairline over the forehead.
    case Hair::Afro:
        return {shape({inked(circle(60, 40, 36), h, 4, 76)})};
    case Hair::Puff:
        return {shape({inked(circle(60, 16, 16), h, 0, 32), inked(circle(60, 40, 30), h, 10, 70)})};
    // The bun spans y 5 to 29 and the head starts at 24, so its lower end disappears behind the
    // head and it looks attached.
    case Hair::Bun:
        return {shape({inked(circle(60, 17, 12), h, 5, 29)})};
    case Hair::TwinBuns:
        return {shape({inked(circle(33, 26, 12), h, 14, 38), inked(circle(87, 26, 12), h, 14, 38)})};
    // Lies on one side only, from x 80 outwards, so this style is not mirrored.
    case Hair::Ponytail:
        return {shape(
            {inked(path(Path().M(80, 34).C(104, 30, 108, 60, 98, 86).C(94, 70, 90, 56, 80, 48).Z()), h, 30, 86)})};
    // Seven overlapping circles, each shaded over its own height, so that they read as separate
    // curls and not as one mass.
    case Hair::Curls:
        return {shape({inked(circle(34, 40, 14), h, 26, 54), inked(circle(86, 40, 14), h, 26, 54),
            inked(circle(60, 22, 18), h, 4, 40), inked(circle(40, 24, 13), h, 11, 37),
            inked(circle(80, 24, 13), h, 11, 37), inked(circle(32, 60, 11), h, 49, 71),
            inked(circle(88, 60, 11), h, 49, 71)})};
    // Styles without a part behind the head end up here. A new style that is missing from this
    // switch also does, without a compiler warning.
    default:
        return {};
    }
}

// The ears are painted before the face, which covers their inner halves. The face spans x 34 to 86
// and y 24 to 82; the hair, glasses and hats are drawn to fit these numbers, so changing them
// means adjusting those as well.
Json head(Person const& p)
{
    // Ears, then the face, lit from above, with a soft highlight on the upper left.
    return shape({inked(circle(34, 57, 6), p.skin, 51, 63), inked(circle(86, 57, 6), p.skin, 51, 63),
        inked(ellipse(34, 24, 52, 58), p.skin, 24, 82), fill(ellipse(40, 30, 20, 12), WHITE, 0.3)});
}

// Returns the features in paint order: eyes, brows, cheeks, nose, mouth. The positions are fixed,
// so a Person chooses among drawings but cannot move a feature.
std::vector<Json> face(Person const& p)
{
    std::vector<Json> parts;
    switch (p.eyes) {
    case Eyes::Dots:
    case Eyes::Lashes:
        // The eyes are centred on x 49 and 71, which add up to 120. The white glints at 48 and 70
        // are shifted the same way in both eyes, not mirrored, because the light comes from one
        // side.
        parts.push_back(shape({fill(ellipse(45.5, 51, 7, 9), INK), fill(ellipse(67.5, 51, 7, 9), INK),
            fill(circle(48, 53, 1.6), WHITE), fill(circle(70, 53, 1.6), WHITE)}));
        if (p.eyes == Eyes::Lashes)
            parts.push_back(shape({line(Path().M(45, 52).L(42, 49), 1.8), line(Path().M(75, 52).L(78, 49), 1.8)}));
        break;
    case Eyes::Happy:
        // Closed, smiling eyes. The control points lie above the ends, so the line bulges upwards:
        // from y 56 with controls at 50 it peaks at 56 - 0.75 x 6 = 51.5.
        parts.push_back(shape({line(Path().M(44, 56).C(46, 50, 52, 50, 54, 56), 2.6),
            line(Path().M(66, 56).C(68, 50, 74, 50, 76, 56), 2.6)}));
        break;
    case Eyes::Cool:
        parts.push_back(shape({fill(path(Path().M(44, 52).L(54, 50).L(54, 57).C(50, 58, 46, 57, 44, 52).Z()), INK),
            fill(path(Path().M(76, 52).L(66, 50).L(66, 57).C(70, 58, 74, 57, 76, 52).Z()), INK)}));
        break;
    case Eyes::Wink:
        // The eye on the left of the picture is drawn as for Dots; the one on the right is a
        // closed arc.
        parts.push_back(shape({fill(ellipse(45.5, 51, 7, 9), INK), fill(circle(48, 53, 1.6), WHITE),
            line(Path().M(66, 55).C(68, 51, 74, 51, 76, 55), 2.6)}));
        break;
    }
    // Brows, cheeks and nose.
    parts.push_back(shape({stroke(path(Path().M(43, 45).C(46, 43, 51, 43, 54, 44)), p.hair.darker(0.2), 2.2),
        stroke(path(Path().M(66, 44).C(69, 43, 74, 43, 77, 45)), p.hair.darker(0.2), 2.2)}));
    parts.push_back(shape({fill(ellipse(38, 61, 11, 6), CHEEK, 0.45), fill(ellipse(71, 61, 11, 6), CHEEK, 0.45)}));
    parts.push_back(shape({stroke(path(Path().M(59, 60).C(61, 62, 62, 62, 63, 61)), p.skin.darker(0.35), 1.8)}));
    switch (p.mouth) {
    case Mouth::Smile:
        // Control points below the ends make the line sag into a smile: from y 67 with controls at
        // 71 it dips to 70.
        parts.push_back(shape({line(Path().M(53, 67).C(56, 71, 64, 71, 67, 67), 2.2)}));
        break;
    case Mouth::Grin:
    case Mouth::Open:
        // Grin and Open share this drawing: an open mouth with a flat top and a lighter tongue
        // inside it.
        parts.push_back(
            shape({stroke(fill(path(Path().M(52, 66).C(55, 75, 65, 75, 68, 66).Z()), Color::hex(0x8A2E3B)), INK, 2),
                fill(ellipse(56, 70, 8, 3.5), Color::hex(0xFF8A9A))}));
        break;
    case Mouth::Small:
        parts.push_back(shape({line(Path().M(57, 68).C(58.5, 70, 61.5, 70, 63, 68), 2)}));
        break;
    case Mouth::Lips:
        parts.push_back(shape({stroke(
            fill(path(Path().M(53, 67).C(56, 65, 64, 65, 67, 67).C(64, 72, 56, 72, 53, 67).Z()), Color::hex(0xD7264A)),
            INK, 1.4)}));
        break;
    case Mouth::Flat:
        parts.push_back(shape({line(Path().M(55, 68).L(65, 68), 2.2)}));
        break;
    }
    return parts;
}

// Hair that lies on the head.
std::vector<Json> frontHair(Person const& p)
{
    Color const h = p.hair;
    // Wraps one hair outline in the common look: shading from y 14 to 60 and a pale sheen on the
    // upper left. The fixed span keeps the tone alike between styles. Styles that rise higher or
    // consist of several pieces build their shape themselves.
    auto hair = [&](Path const& outline) {
        return shape({inked(path(outline), h, 14, 60), fill(ellipse(44, 20, 18, 7), WHITE, 0.25)});
    };
    // No default label here either, so a compiler can report a style that has no case.
    switch (p.style) {
    case Hair::Short:
        // The outlines in this switch mostly follow one scheme: up one side, over the crown, down
        // the other side, then back along the hairline to the start. Here the outer edge runs from
        // (32, 56) over (60, 16) to (88, 56), and the last three curves cut the fringe out of the
        // forehead.
        return {hair(Path()
                         .M(32, 56)
                         .C(28, 24, 44, 16, 60, 16)
                         .C(78, 16, 92, 26, 88, 56)
                         .C(86, 44, 80, 36, 72, 34)
                         .C(64, 40, 50, 40, 42, 36)
                         .C(36, 42, 34, 48, 32, 56)
                         .Z())};
    case Hair::SidePart:
        return {hair(Path()
                         .M(32, 54)
                         .C(28, 24, 46, 14, 62, 16)
                         .C(80, 16, 92, 28, 88, 54)
                         .C(84, 40, 78, 34, 70, 30)
                         .C(58, 40, 44, 42, 36, 40)
                         .C(34, 44, 33, 48, 32, 54)
                         .Z())};
    case Hair::Crop:
        return {hair(Path()
                         .M(34, 44)
                         .C(34, 26, 46, 20, 60, 20)
                         .C(74, 20, 86, 26, 86, 44)
                         .C(80, 34, 70, 31, 60, 31)
                         .C(50, 31, 40, 34, 34, 44)
                         .Z())};
    case Hair::Bob:
    case Hair::Long:
    case Hair::Tied:
        return {hair(Path()
                         .M(32, 58)
                         .C(30, 26, 46, 17, 60, 17)
                         .C(76, 17, 90, 26, 88, 58)
                         .C(84, 44, 78, 36, 70, 33)
                         .C(64, 40, 54, 42, 46, 40)
                         .C(40, 44, 35, 50, 32, 58)
                         .Z())};
    case Hair::Spiky:
        // The tips reach up to y 4, above the range hair() shades, so the style passes its own
        // span of 4 to 56.
        return {shape(
            {inked(polygon({{32, 56}, {30, 34}, {22, 28}, {36, 24}, {34, 10}, {48, 18}, {56, 4}, {64, 16}, {76, 6},
                       {78, 20}, {94, 18}, {86, 32}, {96, 40}, {88, 56}, {82, 38}, {66, 34}, {52, 38}, {40, 36}}),
                 h, 4, 56),
                fill(ellipse(44, 20, 18, 7), WHITE, 0.3)})};
    case Hair::Pompadour:
        // Lopsided on purpose of shape: the crest sweeps out to (98, 16), beyond the head's edge
        // at x 86, while the other side stays close to the head.
        return {shape({inked(path(Path()
                                      .M(34, 46)
                                      .C(30, 26, 40, 18, 54, 18)
                                      .C(60, 6, 84, 2, 98, 16)
                                      .C(88, 16, 86, 22, 86, 30)
                                      .C(88, 36, 87, 42, 86, 46)
                                      .C(80, 34, 62, 32, 48, 34)
                                      .C(42, 36, 36, 40, 34, 46)
                                      .Z()),
                           h, 4, 46),
            fill(ellipse(58, 10, 22, 7), WHITE, 0.3)})};
    case Hair::Afro:
        return {shape({inked(path(Path()
                                      .M(32, 46)
                                      .C(34, 30, 46, 24, 60, 24)
                                      .C(74, 24, 86, 30, 88, 46)
                                      .C(80, 38, 70, 36, 60, 36)
                                      .C(50, 36, 40, 38, 32, 46)
                                      .Z()),
            h, 24, 46)})};
    case Hair::Puff:
        return {hair(Path()
                         .M(34, 46)
                         .C(36, 28, 48, 22, 60, 22)
                         .C(72, 22, 84, 28, 86, 46)
                         .C(78, 36, 70, 33, 60, 33)
                         .C(50, 33, 42, 36, 34, 46)
                         .Z())};
    case Hair::Bun:
    case Hair::Curls:
        return {hair(Path()
                         .M(32, 52)
                         .C(30, 26, 46, 18, 60, 18)
                         .C(74, 18, 90, 26, 88, 52)
                         .C(82, 38, 72, 32, 60, 32)
                         .C(48, 32, 38, 38, 32, 52)
                         .Z())};
    case Hair::TwinBuns:
        return {hair(Path()
                         .M(32, 54)
                         .C(30, 26, 46, 18, 60, 18)
                         .C(74, 18, 90, 26, 88, 54)
                         .C(84, 42, 76, 36, 68, 38)
                         .L(60, 32)
                         .L(52, 38)
                         .C(44, 36, 36, 42, 32, 54)
                         .Z())};
    case Hair::Topknot:
        // Two side pieces leave the crown bare. The knot ends at y 28, below the top of the head
        // at 24, so no gap shows between them, and the tie is painted last to wrap around it.
        return {shape({inked(path(Path().M(32, 56).C(30, 40, 32, 34, 38, 30).L(40, 48).C(38, 50, 34, 54, 32, 56).Z()),
                           h, 30, 56),
            inked(path(Path().M(88, 56).C(90, 40, 88, 34, 82, 30).L(80, 48).C(82, 50, 86, 54, 88, 56).Z()), h, 30, 56),
            inked(roundRect(55, 8, 10, 20, 4), h, 8, 28),
            inked(roundRect(52, 18, 16, 6, 3), Color::hex(0xF2F2F2), 18, 24)})};
    case Hair::Ponytail:
        return {hair(Path()
                         .M(32, 52)
                         .C(30, 24, 48, 16, 62, 16)
                         .C(80, 16, 92, 28, 88, 52)
                         .C(84, 40, 76, 34, 66, 32)
                         .C(56, 38, 42, 40, 32, 52)
                         .Z())};
    case Hair::Bald:
        // Just a tuft above each ear. The sheen has an opacity of 0.6, twice that of the head's
        // own highlight, which makes the bare crown shine.
        return {shape({inked(path(Path().M(32, 60).C(28, 48, 30, 40, 36, 38).C(38, 46, 38, 52, 36, 60).Z()), h, 38, 60),
            inked(path(Path().M(88, 60).C(92, 48, 90, 40, 84, 38).C(82, 46, 82, 52, 84, 60).Z()), h, 38, 60),
            fill(ellipse(46, 28, 16, 8), WHITE, 0.6)})};
    // Leaves the switch for the empty result, so a hat can go straight onto the head without hair
    // showing beneath it.
    case Hair::None:
        break;
    }
    return {};
}

// Paints from back to front: behind, back hair, clothes, head, face, front hair, extras. Something
// worn on top, such as glasses or a hat, belongs in extras; something that hangs behind the
// figure, such as a veil, belongs in behind.
Json person(Person const& p, std::vector<Json> extras = {}, std::vector<Json> behind = {})
{
    std::vector<Json> bust = std::move(behind);
    // The back hair goes in before the clothes, so long hair falls behind the shoulders.
    for (auto& part : backHair(p))
        bust.push_back(part);
    for (auto& part : outfit(p))
        bust.push_back(part);
    bust.push_back(head(p));
    for (auto& part : face(p))
        bust.push_back(part);
    for (auto& part : frontHair(p))
        bust.push_back(part);
    // The extras come last and can therefore cover the face and the hair, as the hats and the
    // beard do.
    for (auto& part : extras)
        bust.push_back(part);
    return container({disc(p.disc), clip(), masked(bust)});
}

// The same disc, mask and bitmap as person(), for figures that do not share the human head. The
// caller orders the parts from back to front.
Json portrait(Color discColor, std::vector<Json> parts)
{
    return container({disc(discColor), clip(), masked(std::move(parts))});
}

// Skin and hair colours shared between several characters; colours used for a single figure are
// written where the figure is.
Color const LIGHT = Color::hex(0xFFE0C8);
Color const FAIR = Color::hex(0xFFE6D6);
Color const TAN = Color::hex(0xF1C9A0);
Color const BROWN = Color::hex(0x9C6644);
Color const DEEP = Color::hex(0x7B4B2C);
Color const BLACK_HAIR = Color::hex(0x2B2730);

// Both kinds of lens are centred on the eyes at x 49 and 71: the square one spans 40 to 58, the
// round one 41 to 57. The fill has an opacity of 0.25, so the eyes painted before it stay visible.
Json glasses(bool round)
{
    Color const rim = Color::hex(0x2B3A67);
    Json left = round ? circle(49, 55, 8) : roundRect(40, 48, 18, 13, 4);
    Json right = round ? circle(71, 55, 8) : roundRect(62, 48, 18, 13, 4);
    // The bridge runs from x 57 to 63, exactly between the round lenses and one point into each
    // square one, so it joins either kind.
    return shape({stroke(fill(left, WHITE, 0.25), rim, 2.6), stroke(fill(right, WHITE, 0.25), rim, 2.6),
        stroke(path(Path().M(57, 53).C(59, 51, 61, 51, 63, 53)), rim, 2.2)});
}

Json sunglasses()
{
    // The two colours are the ends of a gradient from y 48 to 62. Its x values are equal, so it
    // runs straight down, and both lenses change tone at the same height.
    std::vector<std::pair<double, Color>> const lens {{0, Color::hex(0xFF4FA3)}, {1, Color::hex(0x2B1E3A)}};
    return shape({stroke(gradient(path(Path().M(38, 48).L(58, 48).L(56, 60).C(50, 64, 42, 62, 39, 58).Z()), 0, 48, 0,
                             62, lens),
                      INK, 2),
        stroke(gradient(path(Path().M(82, 48).L(62, 48).L(64, 60).C(70, 64, 78, 62, 81, 58).Z()), 0, 48, 0, 62, lens),
            INK, 2),
        fill(ellipse(42, 50, 7, 3), WHITE, 0.6), fill(ellipse(66, 50, 7, 3), WHITE, 0.6)});
}

Json avatarDefault()
{
    // The game's mascot: a round blue creature.
    Color const body = Color::hex(0x4F8FE0);
    // The ears come first, so the body covers their lower ends. The body reaches down to y 128,
    // beyond the box, and the cut at the edge makes it a bust. The belly patch, eyes, cheeks and
    // mouth follow on top.
    return portrait(Color::hex(0xFFD88A),
        {shape({inked(ellipse(20, 10, 30, 42), body, 10, 52), inked(ellipse(70, 10, 30, 42), body, 10, 52),
             fill(ellipse(27, 18, 16, 26), Color::hex(0xFFB3C7)), fill(ellipse(77, 18, 16, 26), Color::hex(0xFFB3C7))}),
            shape({inked(ellipse(14, 28, 92, 100), body, 28, 128), fill(ellipse(28, 34, 34, 16), WHITE, 0.3)}),
            shape({inked(ellipse(30, 64, 60, 46), Color::hex(0xE8F1FF), 64, 110)}),
            shape({fill(ellipse(38, 52, 13, 15), INK), fill(ellipse(69, 52, 13, 15), INK),
                fill(circle(43, 56, 3), WHITE), fill(circle(74, 56, 3), WHITE)}),
            shape({fill(ellipse(30, 70, 14, 7), CHEEK, 0.6), fill(ellipse(76, 70, 14, 7), CHEEK, 0.6)}),
            shape({line(Path().M(52, 76).C(55, 82, 65, 82, 68, 76), 2.6)})});
}

Json avatarCpu()
{
    Color const metal = Color::hex(0xB8C6DB);
    Color const steel = Color::hex(0x5A6A85);
    Color const screen = Color::hex(0x5CE1E6);
    // Layered like a person: aerial and side pieces first, then the shoulders, and the head over
    // the inner ends of all three. The dark face plate must come before the eyes and mouth, which
    // are drawn on it in the screen colour.
    return portrait(Color::hex(0xAFC3DD),
        {shape({inked(rect(57, 10, 6, 16), steel, 10, 26), inked(circle(60, 10, 6), Color::hex(0xE53935), 4, 16),
             fill(circle(58, 8, 2), WHITE, 0.8)}),
            shape({inked(roundRect(14, 52, 12, 28, 5), steel, 52, 80),
                inked(roundRect(94, 52, 12, 28, 5), steel, 52, 80)}),
            shape({inked(
                path(Path().M(16, 124).C(18, 104, 36, 96, 60, 96).C(84, 96, 102, 104, 104, 124).Z()), metal, 96, 124)}),
            shape({inked(roundRect(22, 24, 76, 70, 20), metal, 24, 94), fill(ellipse(30, 28, 30, 10), WHITE, 0.4)}),
            shape({inked(roundRect(30, 36, 60, 40, 12), Color::hex(0x1F2A44), 36, 76)}),
            shape({fill(roundRect(40, 46, 12, 14, 5), screen), fill(roundRect(68, 46, 12, 14, 5), screen),
                stroke(path(Path().M(50, 66).C(54, 70, 66, 70, 70, 66)), screen, 2.6)}),
            shape({fill(rect(46, 82, 28, 3), steel), fill(rect(50, 87, 20, 3), steel)})});
}

Json grumpyCat()
{
    Color const fur = Color::hex(0xB9A99A);
    Color const dark = Color::hex(0x6F5E52);
    // The scowl comes from the order of the parts. Two bars in the fur colour, painted after the
    // eyes, hide their top two points, y 50 to 52, like heavy lids. The brows then slope down
    // towards the nose, and the mouth curves upwards in the middle, which turns its corners down.
    return portrait(Color::hex(0xC9B8F0),
        {shape({inked(polygon({{22, 46}, {28, 10}, {50, 30}}), fur, 10, 46),
             inked(polygon({{98, 46}, {92, 10}, {70, 30}}), fur, 10, 46),
             fill(polygon({{28, 38}, {31, 18}, {44, 30}}), Color::hex(0xFFB3C7)),
             fill(polygon({{92, 38}, {89, 18}, {76, 30}}), Color::hex(0xFFB3C7))}),
            shape({inked(
                path(Path().M(12, 124).C(14, 104, 34, 96, 60, 96).C(86, 96, 106, 104, 108, 124).Z()), fur, 96, 124)}),
            shape({inked(ellipse(18, 24, 84, 76), fur, 24, 100), fill(ellipse(28, 30, 30, 12), WHITE, 0.3)}),
            shape({fill(path(Path().M(52, 26).L(56, 40).L(60, 26).L(64, 40).L(68, 26).C(64, 24, 56, 24, 52, 26).Z()),
                dark, 0.7)}),
            shape({inked(ellipse(38, 62, 44, 30), Color::hex(0xF1E9DF), 62, 92)}),
            shape({fill(ellipse(34, 50, 14, 12), Color::hex(0x9ACD32)),
                fill(ellipse(72, 50, 14, 12), Color::hex(0x9ACD32)), fill(ellipse(39, 51, 5, 10), INK),
                fill(ellipse(77, 51, 5, 10), INK), fill(rect(33, 47, 16, 5), fur), fill(rect(71, 47, 16, 5), fur)}),
            shape({line(Path().M(32, 46).L(50, 51), 3), line(Path().M(88, 46).L(70, 51), 3)}),
            shape({fill(polygon({{55, 66}, {65, 66}, {60, 71}}), Color::hex(0xE58FA0)),
                line(Path().M(60, 71).L(60, 75), 2), line(Path().M(50, 82).C(54, 76, 66, 76, 70, 82), 2.4)}),
            shape({stroke(path(Path().M(40, 72).L(14, 68)), INK, 1.4),
                stroke(path(Path().M(40, 77).L(14, 80)), INK, 1.4), stroke(path(Path().M(80, 72).L(106, 68)), INK, 1.4),
                stroke(path(Path().M(80, 77).L(106, 80)), INK, 1.4)})});
}

Json shibaDog()
{
    Color const fur = Color::hex(0xE8A04F);
    Color const cream = Color::hex(0xFFF3E0);
    // The pale mask around the muzzle is painted over the head and before the eyes, nose and
    // mouth. The tongue goes in ahead of the two mouth curves, so their lines stay whole where
    // they meet it.
    return portrait(Color::hex(0x9ED9A4),
        {shape({inked(polygon({{24, 48}, {30, 12}, {52, 32}}), fur, 12, 48),
             inked(polygon({{96, 48}, {90, 12}, {68, 32}}), fur, 12, 48),
             fill(polygon({{31, 38}, {33, 20}, {45, 32}}), Color::hex(0xFFD7B0)),
             fill(polygon({{89, 38}, {87, 20}, {75, 32}}), Color::hex(0xFFD7B0))}),
            shape({inked(path(Path().M(12, 124).C(14, 104, 34, 96, 60, 96).C(86, 96, 106, 104, 108, 124).Z()), cream,
                       96, 124),
                inked(roundRect(30, 96, 60, 10, 5), Color::hex(0xE53935), 96, 106),
                stroke(fill(circle(60, 108, 5), Color::hex(0xFFD54F)), INK, 1.6)}),
            shape({inked(ellipse(20, 26, 80, 72), fur, 26, 98), fill(ellipse(30, 30, 30, 12), WHITE, 0.3)}),
            shape({fill(path(Path()
                                 .M(22, 66)
                                 .C(30, 56, 44, 56, 52, 62)
                                 .C(56, 58, 64, 58, 68, 62)
                                 .C(76, 56, 90, 56, 98, 66)
                                 .C(94, 90, 80, 98, 60, 98)
                                 .C(40, 98, 26, 90, 22, 66)
                                 .Z()),
                cream)}),
            shape({fill(ellipse(36, 40, 9, 5), cream), fill(ellipse(75, 40, 9, 5), cream)}),
            shape({fill(ellipse(37, 48, 9, 10), INK), fill(ellipse(74, 48, 9, 10), INK), fill(circle(40, 51, 2), WHITE),
                fill(circle(77, 51, 2), WHITE)}),
            shape({stroke(fill(ellipse(53, 62, 14, 9), INK), INK, 1), fill(ellipse(56, 63, 5, 2.5), WHITE, 0.5)}),
            shape({stroke(fill(path(Path().M(54, 76).C(54, 88, 66, 88, 66, 76).Z()), Color::hex(0xFF6F8E)), INK, 1.8),
                line(Path().M(48, 72).C(52, 78, 58, 77, 60, 72), 2.2),
                line(Path().M(60, 72).C(62, 77, 68, 78, 72, 72), 2.2)}),
            shape({fill(ellipse(26, 66, 12, 7), CHEEK, 0.5), fill(ellipse(82, 66, 12, 7), CHEEK, 0.5)})});
}

Json skullMan()
{
    Color const bone = Color::hex(0xF4F1E8);
    Color const hood = Color::hex(0x4A3B6B);
    // The hood forms the whole silhouette and the skull lies on it. The jaw is the narrow lower
    // part of the skull, x 42 to 78, and the teeth are four strokes across the mouth line, ending
    // at y 89, just inside the jaw's edge at 90.
    return portrait(Color::hex(0x8FD3C7),
        {shape(
             {inked(path(Path().M(8, 124).C(8, 60, 26, 12, 60, 12).C(94, 12, 112, 60, 112, 124).Z()), hood, 12, 124)}),
            shape({inked(path(Path()
                                  .M(30, 56)
                                  .C(30, 30, 44, 22, 60, 22)
                                  .C(76, 22, 90, 30, 90, 56)
                                  .C(90, 70, 84, 76, 78, 78)
                                  .L(78, 90)
                                  .L(42, 90)
                                  .L(42, 78)
                                  .C(36, 76, 30, 70, 30, 56)
                                  .Z()),
                       bone, 22, 90),
                fill(ellipse(38, 28, 24, 10), WHITE, 0.5)}),
            shape({fill(ellipse(38, 46, 18, 18), INK), fill(ellipse(64, 46, 18, 18), INK),
                fill(circle(49, 51, 3.5), Color::hex(0x8FF0E0)), fill(circle(75, 51, 3.5), Color::hex(0x8FF0E0)),
                fill(polygon({{60, 66}, {56, 73}, {64, 73}}), INK)}),
            shape({stroke(path(Path().M(46, 82).L(74, 82)), INK, 1.8),
                stroke(path(Path().M(51, 78).L(51, 89)), INK, 1.6), stroke(path(Path().M(57, 78).L(57, 89)), INK, 1.6),
                stroke(path(Path().M(63, 78).L(63, 89)), INK, 1.6),
                stroke(path(Path().M(69, 78).L(69, 89)), INK, 1.6)}),
            shape({fill(ellipse(32, 66, 10, 5), CHEEK, 0.5), fill(ellipse(78, 66, 10, 5), CHEEK, 0.5)})});
}

Json ironHero()
{
    Color const red = Color::hex(0xC62828);
    Color const gold = Color::hex(0xF6C343);
    // The gold face plate is painted inside the red helmet, so a red rim remains around it. The
    // light on the chest is shaded from corner to corner of its own box, (52, 102) to (68, 118),
    // instead of straight down.
    return portrait(Color::hex(0x90B8F8),
        {shape({inked(
                    path(Path().M(10, 124).C(12, 102, 32, 94, 60, 94).C(88, 94, 108, 102, 110, 124).Z()), red, 94, 124),
             stroke(gradient(circle(60, 110, 8), 52, 102, 68, 118, {{0, WHITE}, {1, Color::hex(0x6FE3FF)}}), INK, 2)}),
            shape({inked(path(Path()
                                  .M(30, 50)
                                  .C(30, 22, 44, 12, 60, 12)
                                  .C(76, 12, 90, 22, 90, 50)
                                  .L(88, 76)
                                  .C(82, 88, 72, 94, 60, 94)
                                  .C(48, 94, 38, 88, 32, 76)
                                  .Z()),
                red, 12, 94)}),
            shape({inked(path(Path()
                                  .M(38, 44)
                                  .C(40, 32, 50, 28, 60, 28)
                                  .C(70, 28, 80, 32, 82, 44)
                                  .L(80, 72)
                                  .C(74, 84, 68, 88, 60, 88)
                                  .C(52, 88, 46, 84, 40, 72)
                                  .Z()),
                gold, 28, 88)}),
            shape({fill(ellipse(38, 14, 30, 10), WHITE, 0.35)}),
            shape({stroke(fill(polygon({{42, 50}, {56, 52}, {54, 57}, {44, 56}}), Color::hex(0xE0FBFF)), INK, 1.6),
                stroke(fill(polygon({{78, 50}, {64, 52}, {66, 57}, {76, 56}}), Color::hex(0xE0FBFF)), INK, 1.6)}),
            shape({line(Path().M(52, 76).L(68, 76), 2)})});
}

Json santa()
{
    Color const red = Color::hex(0xD32F2F);
    // No hair style is needed: the hat and the beard frame the face. The hat's brim ends at y 46
    // and covers the brows, which lie at 43 to 45.
    Person const p {
        Color::hex(0x9FD9F5), FAIR, Color::hex(0xF5F5F5), Hair::None, Eyes::Happy, Mouth::Grin, Outfit::Shirt, red};
    // The order counts: the beard, whose upper edge sits at y 74 in the middle, just below the
    // grin; then the moustache over part of the mouth; then a round nose over the plain one. The
    // brim follows the hat to cover its lower edge, and the bobble sits on the hat's tip.
    return person(p,
        {shape({inked(path(Path()
                               .M(30, 62)
                               .C(28, 96, 44, 112, 60, 112)
                               .C(76, 112, 92, 96, 90, 62)
                               .C(80, 72, 70, 74, 60, 74)
                               .C(50, 74, 40, 72, 30, 62)
                               .Z()),
             WHITE, 62, 112)}),
            shape({inked(path(Path()
                                  .M(44, 70)
                                  .C(50, 64, 58, 66, 60, 69)
                                  .C(62, 66, 70, 64, 76, 70)
                                  .C(70, 74, 64, 74, 60, 72)
                                  .C(56, 74, 50, 74, 44, 70)
                                  .Z()),
                WHITE, 64, 74)}),
            shape({fill(ellipse(56, 60, 8, 6), Color::hex(0xF28B82))}),
            shape({inked(path(Path()
                                  .M(30, 38)
                                  .C(34, 12, 60, 4, 80, 10)
                                  .C(96, 16, 104, 34, 102, 52)
                                  .C(96, 40, 90, 32, 84, 30)
                                  .C(80, 36, 60, 36, 30, 38)
                                  .Z()),
                red, 4, 52)}),
            shape({inked(roundRect(26, 32, 68, 14, 7), WHITE, 32, 46), inked(circle(102, 54, 8), WHITE, 46, 62)})});
}

Json bride()
{
    // The gown, like the kimono, is drawn in the clothes colour with a white neckline.
    Person const p {Color::hex(0xF8C8DC), LIGHT, Color::hex(0x6B4226), Hair::Long, Eyes::Lashes, Mouth::Lips,
        Outfit::Gown, WHITE, WHITE};
    Color const pearl = Color::hex(0xFFF8E1);
    // The crown, pearls and flowers are extras and lie on top. The veil is passed as the part
    // behind, so the hair and shoulders cover its middle and it shows at the sides; its opacity of
    // 0.7 lets the disc shine through.
    return person(p,
        {shape({stroke(fill(polygon({{44, 22}, {50, 12}, {55, 20}, {60, 8}, {65, 20}, {70, 12}, {76, 22}}),
                           Color::hex(0xF6D365)),
                    INK, 1.6),
             stroke(fill(circle(60, 14, 3), Color::hex(0x7FD3FF)), INK, 1.2)}),
            shape({fill(circle(46, 94, 2.4), pearl), fill(circle(53, 97, 2.4), pearl), fill(circle(60, 98, 2.4), pearl),
                fill(circle(67, 97, 2.4), pearl), fill(circle(74, 94, 2.4), pearl)}),
            shape({stroke(fill(path(Path().M(36, 108).C(40, 100, 48, 100, 50, 108).C(48, 116, 40, 116, 36, 108).Z()),
                              Color::hex(0xFF8FB1)),
                       INK, 1.6),
                stroke(fill(circle(30, 112, 5), Color::hex(0xFFD1DC)), INK, 1.4)})},
        {shape(
            {stroke(fill(path(Path().M(26, 30).C(10, 60, 6, 100, 2, 124).L(118, 124).C(114, 100, 110, 60, 94, 30).Z()),
                        WHITE, 0.7),
                Color::hex(0xD9C8E8), 1.6)})});
}

} // namespace

// Returns the symbols in the order they are added: 0 to 27, then the computer. Each call builds
// the whole set anew.
std::vector<std::pair<std::string, Json>> makeAvatars()
{
    std::vector<std::pair<std::string, Json>> symbols;
    // Puts "Chara" in front of the id, so "7" becomes "Chara7" and the computer "CharaCPU".
    // Nothing checks for an id used twice: a second one would just be another entry in the list.
    auto add = [&](std::string const& id, Json symbol) { symbols.emplace_back("Chara" + id, std::move(symbol)); };
    Color const red = Color::hex(0xE53935);
    add("0", avatarDefault());
    add("1",
        person({Color::hex(0x9CC8F2), TAN, BLACK_HAIR, Hair::Short, Eyes::Dots, Mouth::Smile, Outfit::Shirt,
            Color::hex(0x3F7FD6)}));
    add("2",
        person({Color::hex(0xF7B7C8), TAN.lighter(0.2), BLACK_HAIR, Hair::Bob, Eyes::Lashes, Mouth::Small, Outfit::Tee,
            Color::hex(0xF06292), WHITE}));
    add("3",
        person({Color::hex(0xA8E0B0), FAIR, Color::hex(0xC58B3C), Hair::SidePart, Eyes::Dots, Mouth::Grin,
            Outfit::Shirt, Color::hex(0x43A047)}));
    add("4",
        person({Color::hex(0xD3C4F5), FAIR, Color::hex(0xF2C94C), Hair::Long, Eyes::Lashes, Mouth::Smile, Outfit::Tee,
            Color::hex(0x9575CD), Color::hex(0xFFE082)}));
    add("5",
        person({Color::hex(0xFFD180), DEEP, Color::hex(0x1E1A1D), Hair::Crop, Eyes::Dots, Mouth::Grin, Outfit::Tee,
            Color::hex(0xF57C00), WHITE}));
    // The earrings start at y 64, just below the ears, which end at 63.
    add("6",
        person({Color::hex(0xF9E27D), BROWN, Color::hex(0x1E1A1D), Hair::Puff, Eyes::Lashes, Mouth::Lips, Outfit::Tee,
                   Color::hex(0x26A69A), Color::hex(0xFFD54F)},
            {shape({stroke(fill(circle(33, 68, 4), Color::hex(0xFFD54F)), INK, 1.4),
                stroke(fill(circle(87, 68, 4), Color::hex(0xFFD54F)), INK, 1.4)})}));
    // The hat covers the top of the bob, whose sides still show below it. The ribs are a second
    // shape because they have to lie on the brim: they run from y 38 to 47, inside its 36 to 48.
    add("7",
        person({Color::hex(0xB3E5FC), FAIR, Color::hex(0x8D5A3B), Hair::Bob, Eyes::Dots, Mouth::Open, Outfit::Tee,
                   Color::hex(0x5C6BC0), WHITE},
            {shape({inked(path(Path().M(30, 44).C(28, 16, 46, 8, 60, 8).C(74, 8, 92, 16, 90, 44).Z()), red, 8, 44),
                 inked(roundRect(27, 36, 66, 12, 5), red.darker(0.15), 36, 48), inked(circle(60, 8, 8), WHITE, 0, 16)}),
                shape({stroke(path(Path().M(40, 38).L(40, 47)), red.darker(0.35), 1.6),
                    stroke(path(Path().M(50, 38).L(50, 47)), red.darker(0.35), 1.6),
                    stroke(path(Path().M(60, 38).L(60, 47)), red.darker(0.35), 1.6),
                    stroke(path(Path().M(70, 38).L(70, 47)), red.darker(0.35), 1.6),
                    stroke(path(Path().M(80, 38).L(80, 47)), red.darker(0.35), 1.6)})}));
    add("8",
        person({Color::hex(0xC5CAE9), LIGHT, Color::hex(0x5D4037), Hair::SidePart, Eyes::Dots, Mouth::Smile,
                   Outfit::Suit, Color::hex(0x37474F), Color::hex(0xE53935)},
            {glasses(false)}));
    // The frill is five small circles painted over the band, following its curve from (40, 26) up
    // to (60, 20) and down again.
    add("9",
        person({Color::hex(0xF8BBD0), FAIR, Color::hex(0x3E2723), Hair::Long, Eyes::Lashes, Mouth::Small, Outfit::Maid,
                   Color::hex(0x263238), Color::hex(0xE91E63)},
            {shape({stroke(
                        fill(path(Path().M(32, 30).C(40, 18, 80, 18, 88, 30).L(84, 34).C(76, 26, 44, 26, 36, 34).Z()),
                            WHITE),
                        INK, 1.8),
                stroke(fill(circle(40, 26, 3.5), WHITE), INK, 1.4), stroke(fill(circle(50, 21, 3.5), WHITE), INK, 1.4),
                stroke(fill(circle(60, 20, 3.5), WHITE), INK, 1.4), stroke(fill(circle(70, 21, 3.5), WHITE), INK, 1.4),
                stroke(fill(circle(80, 26, 3.5), WHITE), INK, 1.4)})}));
    // The moustache leaves the smile visible: at the middle it ends at y 67, while the mouth dips
    // to 70.
    add("10",
        person({Color::hex(0xFFCC80), LIGHT, Color::hex(0xEDEDED), Hair::Bald, Eyes::Happy, Mouth::Smile, Outfit::Suit,
                   Color::hex(0x8D6E63), Color::hex(0x6D4C41)},
            {shape({inked(path(Path()
                                   .M(46, 66)
                                   .C(50, 60, 58, 62, 60, 64)
                                   .C(62, 62, 70, 60, 74, 66)
                                   .C(68, 70, 62, 68, 60, 67)
                                   .C(58, 68, 52, 70, 46, 66)
                                   .Z()),
                WHITE, 60, 70)})}));
    add("11",
        person({Color::hex(0xE1BEE7), LIGHT, Color::hex(0xD9D9E0), Hair::Bun, Eyes::Happy, Mouth::Smile, Outfit::Tee,
                   Color::hex(0xAB47BC), WHITE},
            {shape(
                 {fill(circle(44, 96, 2.6), WHITE), fill(circle(52, 99, 2.6), WHITE), fill(circle(60, 100, 2.6), WHITE),
                     fill(circle(68, 99, 2.6), WHITE), fill(circle(76, 96, 2.6), WHITE)}),
                glasses(true)}));
    // The wide brim is painted first, so the crown of the hat stands in front of it, and the band
    // covers the crown's lower end.
    add("12",
        person({Color::hex(0xFFE0A3), TAN, Color::hex(0x6D4C41), Hair::Crop, Eyes::Dots, Mouth::Grin, Outfit::Bandana,
                   Color::hex(0x1E88E5), red},
            {shape({inked(ellipse(10, 30, 100, 20), Color::hex(0x8D6E63), 30, 50),
                inked(path(Path().M(32, 40).C(32, 14, 42, 6, 60, 10).C(78, 6, 88, 14, 88, 40).Z()),
                    Color::hex(0x8D6E63), 6, 40),
                inked(rect(32, 32, 56, 7), Color::hex(0x4E342E), 32, 39)})}));
    add("13",
        person({Color::hex(0xFFCDD2), FAIR, Color::hex(0x8E44AD), Hair::Curls, Eyes::Lashes, Mouth::Lips, Outfit::Fur,
                   Color::hex(0x6A1B9A), Color::hex(0xF3E5F5)},
            {shape({stroke(fill(path(Path().M(33, 64).L(36, 72).L(30, 72).Z()), Color::hex(0xFFD54F)), INK, 1.2),
                stroke(fill(path(Path().M(87, 64).L(90, 72).L(84, 72).Z()), Color::hex(0xFFD54F)), INK, 1.2)})}));
    add("14",
        person({Color::hex(0xB2DFDB), TAN, BLACK_HAIR, Hair::Topknot, Eyes::Cool, Mouth::Flat, Outfit::Kimono,
            Color::hex(0x283593)}));
    // The pin is drawn before its two ornaments, which sit at its end and halfway along it.
    add("15",
        person({Color::hex(0xFFCCBC), LIGHT, BLACK_HAIR, Hair::Tied, Eyes::Lashes, Mouth::Small, Outfit::Kimono,
                   Color::hex(0xC62828)},
            {shape({stroke(path(Path().M(74, 30).L(88, 18)), Color::hex(0xF6C343), 2.6),
                stroke(fill(circle(88, 18, 4.5), Color::hex(0xFF80AB)), INK, 1.4),
                stroke(fill(circle(81, 25, 3), Color::hex(0xFFF59D)), INK, 1.2)})}));
    // The lenses cover the eyes completely, so the choice of eyes does not show in this picture.
    add("16",
        person({Color::hex(0xFFF59D), BROWN, Color::hex(0x3E2723), Hair::Afro, Eyes::Dots, Mouth::Grin, Outfit::Shirt,
                   Color::hex(0xEC407A)},
            {sunglasses()}));
    add("17",
        person({Color::hex(0xFFE082), LIGHT, BLACK_HAIR, Hair::TwinBuns, Eyes::Wink, Mouth::Open, Outfit::Qipao,
            Color::hex(0xD32F2F), Color::hex(0xFFD54F)}));
    add("18", ironHero());
    add("19", skullMan());
    add("20",
        person({Color::hex(0x80DEEA), FAIR, Color::hex(0xB0BEC5), Hair::Spiky, Eyes::Cool, Mouth::Smile, Outfit::Jacket,
            Color::hex(0x455A64), Color::hex(0x263238)}));
    add("21",
        person({Color::hex(0xC5E1A5), FAIR, Color::hex(0xA1662F), Hair::Ponytail, Eyes::Dots, Mouth::Grin,
            Outfit::Tracksuit, Color::hex(0x1E88E5)}));
    add("22",
        person({Color::hex(0xFFAB91), LIGHT, Color::hex(0x1E1A1D), Hair::Pompadour, Eyes::Cool, Mouth::Flat,
            Outfit::Gakuran, Color::hex(0x212121), Color::hex(0xF6C343)}));
    // White is the blouse here and red the bow; the collar brings its own colour.
    add("23",
        person({Color::hex(0xBBDEFB), FAIR, Color::hex(0x4E342E), Hair::Long, Eyes::Dots, Mouth::Smile, Outfit::Sailor,
            WHITE, red}));
    add("24", grumpyCat());
    add("25", shibaDog());
    add("26", santa());
    add("27", bride());
    add("CPU", avatarCpu());
    return symbols;
}

} // namespace vexlo::pictures
