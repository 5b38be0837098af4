// The shop's and the gacha's pictures: the platinum coin, the capsule machine with its handle,
// the two capsule halves, the captions of a roll's result and its OK button.
//
// The machine is drawn for the 640 x 1136 screen: the glass globe around (320, 300), where the
// quarter-size capsule waits, and the outlet around (320, 568), where it lands; the outlet is
// tinted glass, so the capsule behind the machine shows through it. The halves meet at x 0 of
// the capsule when the left one is at x -160 and the right one at x -55 (each half's origin is
// where its artwork starts), 160 points in radius.

#include "Pictures.h"

namespace vexlo::pictures {

namespace {

Color const INK = Color::hex(0x3B2A2A);
Color const WHITE = Color::hex(0xFFFFFF);
// A quarter circle as a cubic: the control points lie this share of the radius along the tangents.
constexpr double ARC = 0.5523;
constexpr double CAPSULE_RADIUS = 160;

Json text(std::string const& name, double x, double y, double w, double h, std::string const& value, double size,
    Color color, bool bold, bool multiline = false)
{
    return Json {{"kind", "text"}, {"name", name}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"text", value},
        {"size", size}, {"color", color.text()}, {"bold", bold}, {"align", "center"}, {"multiline", multiline},
        {"wordWrap", multiline}, {"selectable", false}, {"mouseEnabled", false}, {"leading", 4}};
}

Json platinumCoin()
{
    Color const silver = Color::hex(0xC9D3DE);
    Color const light = Color::hex(0xFFFFFF);
    Color const dark = Color::hex(0x7C8A99);
    return container(
        {shape({stroke(gradient(circle(32, 32, 30.5), 10, 2, 54, 62, {{0, light}, {0.5, silver}, {1, dark}}), INK, 3)}),
            shape({stroke(circle(32, 32, 22), dark, 2, 0.7)}),
            // A "P" embossed in the middle.
            shape({stroke(fill(path(Path()
                                        .M(25, 17)
                                        .L(36, 17)
                                        .C(44, 17, 47, 22, 47, 27)
                                        .C(47, 33, 43, 37, 36, 37)
                                        .L(31, 37)
                                        .L(31, 47)
                                        .L(25, 47)
                                        .Z()),
                              WHITE),
                       dark, 1.6),
                fill(roundRect(31, 22, 9, 10, 4), silver)}),
            shape({fill(ellipse(14, 8, 22, 10), WHITE, 0.55)})});
}

Json machine()
{
    Color const red = Color::hex(0xE8483B);
    Color const glass = Color::hex(0xBFE6FF);
    std::vector<Json> parts;
    // Feet and the body.
    parts.push_back(shape({stroke(lit(roundRect(170, 860, 80, 40, 12), Color::hex(0x8A2A22), 860, 900), INK, 4),
        stroke(lit(roundRect(390, 860, 80, 40, 12), Color::hex(0x8A2A22), 860, 900), INK, 4)}));
    // The body around the outlet's opening, in four pieces so that the capsule behind the machine
    // shows through the opening; one outline goes round the whole.
    auto edgeLeft = [](double y) { return 150 - 20 * (y - 470) / 400; };
    auto edgeRight = [](double y) { return 490 + 20 * (y - 470) / 400; };
    std::vector<Json> body;
    auto piece = [&](std::vector<std::pair<double, double>> points) {
        body.push_back(
            gradient(polygon(points), 0, 470, 0, 870, {{0, red.lighter(0.25)}, {0.6, red}, {1, red.darker(0.3)}}));
    };
    double const top = 508;
    double const bottom = 628;
    piece({{150, 470}, {490, 470}, {edgeRight(top), top}, {edgeLeft(top), top}});
    piece({{edgeLeft(bottom), bottom}, {edgeRight(bottom), bottom}, {510, 870}, {130, 870}});
    piece({{edgeLeft(top), top}, {243, top}, {243, bottom}, {edgeLeft(bottom), bottom}});
    piece({{397, top}, {edgeRight(top), top}, {edgeRight(bottom), bottom}, {397, bottom}});
    body.push_back(stroke(polygon({{150, 470}, {490, 470}, {510, 870}, {130, 870}}), INK, 5));
    body.push_back(fill(rect(160, 486, 320, 10), WHITE, 0.35));
    parts.push_back(shape(body));
    // The outlet: tinted glass in a dark rim.
    parts.push_back(shape({stroke(fill(roundRect(240, 505, 160, 126, 28), Color::hex(0x3A1512), 0.35), INK, 5),
        fill(roundRect(250, 512, 140, 18, 9), WHITE, 0.25)}));
    // The plate behind the handle.
    parts.push_back(shape({stroke(lit(circle(320, 730, 92), Color::hex(0xFFD34D), 638, 822), INK, 5),
        stroke(circle(320, 730, 74), Color::hex(0xB07A00), 3, 0.6)}));
    // The neck and the globe; a few capsules lie at its bottom.
    parts.push_back(shape({stroke(lit(roundRect(190, 440, 260, 50, 16), Color::hex(0xC7CED6), 440, 490), INK, 5)}));
    parts.push_back(shape({fill(circle(320, 290, 200), glass, 0.35)}));
    Color const shells[] = {Color::hex(0x4C8DFF), Color::hex(0xFFC93C), Color::hex(0x47C97A), Color::hex(0xFF7AB6),
        Color::hex(0xA77BFF), Color::hex(0xFF9A3C)};
    double const spots[][2] = {{200, 410}, {262, 432}, {330, 440}, {400, 428}, {448, 398}, {232, 370}, {416, 362}};
    std::vector<Json> balls;
    for (std::size_t i = 0; i < std::size(spots); ++i) {
        double const x = spots[i][0];
        double const y = spots[i][1];
        Color const c = shells[i % std::size(shells)];
        balls.push_back(stroke(lit(circle(x, y, 30), c, y - 30, y + 30), INK, 3));
        balls.push_back(fill(path(Path()
                                      .M(x - 30, y)
                                      .C(x - 30, y + 17, x - 17, y + 30, x, y + 30)
                                      .C(x + 17, y + 30, x + 30, y + 17, x + 30, y)),
            WHITE, 0.85));
    }
    parts.push_back(shape(balls));
    parts.push_back(shape({stroke(fill(circle(320, 290, 200), glass, 0.1), INK, 6),
        fill(ellipse(190, 140, 120, 60), WHITE, 0.55), fill(ellipse(440, 360, 30, 60), WHITE, 0.3)}));
    return container(parts);
}

// Turning about its own centre: the origin is the middle of the knob.
Json handle()
{
    Color const steel = Color::hex(0xE9EEF3);
    return container({shape({stroke(gradient(circle(0, 0, 64), -40, -60, 40, 60,
                                        {{0, WHITE}, {0.6, steel}, {1, Color::hex(0x9AA7B4)}}),
                          INK, 5)}),
        shape({stroke(lit(roundRect(-70, -16, 140, 32, 16), Color::hex(0xFF5A4E), -16, 16), INK, 4),
            fill(circle(0, 0, 14), INK)})});
}

// Drawn once into pixels: the capsule grows from a quarter to full size in front of the machine,
// and a picture scales in a fraction of the time its outlines take to draw again every frame.
Json capsuleHalf(bool left)
{
    double const r = CAPSULE_RADIUS;
    double const k = ARC * r;
    // Room for the outline's half width around the artwork, whose y 0 is the capsule's middle.
    double const margin = 4;
    double const dy = r + margin;
    // The left half's flat side is at its x 160, the right half's at its x 55; the picture starts
    // `margin` to the left of the artwork's own origin.
    double const c = (left ? r : 55) + margin;
    double const edge = left ? c - r : c + r;
    double const control = left ? c - k : c + k;
    Path outline = Path()
                       .M(c, dy - r)
                       .C(control, dy - r, edge, dy - k, edge, dy)
                       .C(edge, dy + k, control, dy + r, c, dy + r)
                       .Z();
    Color const shell = left ? Color::hex(0xFF5C8A) : Color::hex(0xF4F8FF);
    double const rim = left ? c - 16 : c;
    Json figures = Json::array({stroke(gradient(path(outline), 0, dy - r, 0, dy + r,
                                           {{0, shell.lighter(0.45)}, {0.55, shell}, {1, shell.darker(0.2)}}),
                                    INK, 7),
        stroke(fill(rect(rim, dy - r + 6, 16, 2 * r - 12), shell.darker(0.12)), INK, 4),
        fill(ellipse(left ? c - 118 : c + 40, dy - 118, 70, 40), WHITE, 0.55)});
    double const width = (left ? r : r + 55) + 2 * margin;
    Json picture = {{"kind", "bitmap"}, {"name", "picture"}, {"x", -margin}, {"y", -dy},
        {"size", Json::array({width, 2 * dy})}, {"resolution", 2}, {"figures", figures}};
    return container({picture});
}

Json detail()
{
    Json rarity = text("tf_rarity", 70, 290, 500, 90, "ノーマル", 64, WHITE, true);
    rarity["filters"] = Json::array(
        {Json {{"type", "glow"}, {"color", "#3B2A2A"}, {"alpha", 0.9}, {"blurX", 8}, {"blurY", 8}, {"strength", 6}}});
    Json mark = text("tf_new", 440, 250, 150, 70, "NEW!", 46, Color::hex(0xFF2E4D), true);
    mark["rotation"] = 12;
    mark["filters"] = Json::array(
        {Json {{"type", "glow"}, {"color", "#FFFFFF"}, {"alpha", 1}, {"blurX", 6}, {"blurY", 6}, {"strength", 8}}});
    Json note = text("tf_note", 40, 770, 560, 110, "", 30, WHITE, true, true);
    note["filters"] = Json::array(
        {Json {{"type", "glow"}, {"color", "#3B2A2A"}, {"alpha", 0.9}, {"blurX", 6}, {"blurY", 6}, {"strength", 6}}});
    return container({rarity, mark, note});
}

Json okButton()
{
    Color const green = Color::hex(0x2DB46B);
    auto face = [&](Color c) {
        return container({shape({stroke(gradient(roundRect(0, 0, 480, 110, 55), 0, 0, 0, 110,
                                            {{0, c.lighter(0.3)}, {1, c.darker(0.15)}}),
                              INK, 4)}),
            text("tf_ok", 0, 24, 480, 64, "OK", 48, WHITE, true)});
    };
    return Json {{"kind", "button"}, {"up", face(green)}, {"down", face(green.darker(0.25))}};
}

} // namespace

Symbols makeGachaPictures()
{
    Symbols symbols;
    symbols.emplace_back("IconPCoin", platinumCoin());
    symbols.emplace_back("GachaMachine", machine());
    symbols.emplace_back("GachaHandle", handle());
    symbols.emplace_back("CapsuleLeft", capsuleHalf(true));
    symbols.emplace_back("CapsuleRight", capsuleHalf(false));
    symbols.emplace_back("GachaDetail", detail());
    symbols.emplace_back("OkButton", okButton());
    return symbols;
}

} // namespace vexlo::pictures
