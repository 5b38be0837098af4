/*
 * Turns a parsed JSON scene node into a tree of display objects, rejecting unknown kinds and
 * properties. build() makes each node in two steps: buildKind() creates the object and recurses
 * into children, button states and symbols, then applyCommon() sets the properties that the kinds
 * share, on top of what the first step left. Both steps read the node through a NodeReader, whose
 * typed getters throw a SceneError carrying the file, the node path and the property. The first
 * problem ends the build, and since finished objects are held by unique_ptr until they are handed
 * over, no half-built tree is left behind.
 */
#include "runtime/SceneLoader.h"

#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Container.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TextField.h"

#include <cmath>
#include <filesystem>
#include <set>

namespace vexlo {

using nlohmann::json;

namespace {

// Joins the parts with ": " and drops an empty path or property, as in: a.json: mc_game.btn:
// property "x": expected a number, got null.
std::string describe(
    std::string const& file, std::string const& nodePath, std::string const& property, std::string const& problem)
{
    std::string message = file;
    if (!nodePath.empty())
        message += ": " + nodePath;
    if (!property.empty())
        message += ": property \"" + property + "\"";
    return message + ": " + problem;
}

// The default case covers the JSON library's signed, unsigned and floating number types, which a
// scene's author sees as one.
char const* typeName(json const& value)
{
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::string:
        return "a string";
    case json::value_t::array:
        return "an array";
    case json::value_t::object:
        return "an object";
    case json::value_t::discarded:
    case json::value_t::binary:
        return "unusable";
    default:
        return "a number";
    }
}

// These sets are what onlyKeys() accepts: COMMON plus the set of the node's kind. A new property
// has to be added here as well as read below, otherwise a scene that uses it fails with "unknown
// property".
std::set<std::string> const COMMON = {"kind", "name", "x", "y", "scaleX", "scaleY", "rotation", "alpha", "visible",
    "width", "height", "mouseEnabled", "filters", "colorTransform", "mask", "cacheAsBitmap"};
std::set<std::string> const CONTAINER = {"children", "mouseChildren"};
std::set<std::string> const SHAPE = {"figures"};
std::set<std::string> const TEXT = {"text", "font", "size", "color", "bold", "align", "leading", "letterSpacing",
    "wordWrap", "multiline", "autoSize", "type", "maxChars", "restrict", "password", "selectable", "background",
    "backgroundColor", "border", "borderColor"};
std::set<std::string> const BITMAP = {"src", "figures", "size", "resolution", "smoothing", "pixelSnapping"};
std::set<std::string> const BUTTON = {"up", "down", "over", "hitArea"};
// "children" is not in this set, so a reference can place and restyle a symbol but cannot add
// objects to it.
std::set<std::string> const SYMBOL = {"symbol", "mouseChildren"};
std::set<std::string> const FIGURE_SHAPES = {"rect", "roundRect", "circle", "ellipse", "polygon", "path"};
std::set<std::string> const FIGURE_STYLE = {"fill", "fillAlpha", "gradient", "stroke", "strokeWidth", "strokeAlpha"};

// Symbols may contain symbols, and one that reaches itself again would recurse until the stack ran
// out. The limit turns such a cycle into an error.
constexpr int MAX_SYMBOL_DEPTH = 32;

// Reads one JSON object strictly: typed getters that fail with the property's name.
class NodeReader {
public:
    // Keeps a reference to the node but copies of the file and path, so a reader must not outlive
    // the JSON it reads.
    NodeReader(json const& node, std::string file, std::string path)
        : _node(node)
        , _file(std::move(file))
        , _path(std::move(path))
    {
    }

    // Being noreturn, it lets the getters and the functions below end in a failure without
    // returning a made-up value.
    [[noreturn]] void fail(std::string const& property, std::string const& problem) const
    {
        throw SceneError(_file, _path, property, problem);
    }

    bool has(std::string const& key) const { return _node.contains(key); }
    // Does not check for the key: a missing one raises the JSON library's own exception, without
    // file or path. Callers test has() first, or have already established that the key is there.
    json const& raw(std::string const& key) const { return _node.at(key); }

    // The fallback stands in only for an absent key. A key written as null counts as present and
    // fails with "expected a number, got null", and the other typed getters treat null the same
    // way.
    double number(std::string const& key, double fallback) const
    {
        if (!has(key))
            return fallback;
        json const& v = _node.at(key);
        if (!v.is_number())
            fail(key, std::string("expected a number, got ") + typeName(v));
        double const d = v.get<double>();
        if (!std::isfinite(d))
            fail(key, "expected a finite number");
        return d;
    }
    double nonNegative(std::string const& key, double fallback) const
    {
        // The fallback passes through the same test, so a caller's default must not be negative
        // either.
        double const d = number(key, fallback);
        if (d < 0)
            fail(key, "must not be negative");
        return d;
    }
    bool boolean(std::string const& key, bool fallback) const
    {
        if (!has(key))
            return fallback;
        json const& v = _node.at(key);
        if (!v.is_boolean())
            fail(key, std::string("expected true or false, got ") + typeName(v));
        return v.get<bool>();
    }
    std::string string(std::string const& key, std::string const& fallback) const
    {
        if (!has(key))
            return fallback;
        json const& v = _node.at(key);
        if (!v.is_string())
            fail(key, std::string("expected a string, got ") + typeName(v));
        return v.get<std::string>();
    }
    std::uint32_t color(std::string const& key, std::uint32_t fallback) const
    {
        if (!has(key))
            return fallback;
        return parseColor(_node.at(key), key);
    }
    // Gives 0xRRGGBB without an alpha byte. Takes a whole number from 0 to 0xFFFFFF, or six hex
    // digits as a string, bare or after "#" or "0x": "#FF8000" loses its "#" and becomes 0xFF8000,
    // which is 16744448. The key is passed in because the value may lie deep inside a figure or
    // filter, where the message needs the longer name.
    std::uint32_t parseColor(json const& v, std::string const& key) const
    {
        // Hand-built JSON may hold a non-negative value in the signed type, so both integer types
        // are accepted. A negative or fractional number matches neither branch and reaches the
        // last failure.
        if (v.is_number_unsigned() || (v.is_number_integer() && v.get<long long>() >= 0)) {
            auto const c = v.get<unsigned long long>();
            if (c > 0xFFFFFF)
                fail(key, "colour above 0xFFFFFF");
            return static_cast<std::uint32_t>(c);
        }
        if (v.is_string()) {
            std::string s = v.get<std::string>();
            if (s.rfind("#", 0) == 0)
                s = s.substr(1);
            else if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0)
                s = s.substr(2);
            // The length and digit tests come before stoul, which would otherwise accept a leading
            // sign or stop quietly at the first bad character. Short forms such as "#F80" are
            // refused.
            if (s.size() == 6 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
                return static_cast<std::uint32_t>(std::stoul(s, nullptr, 16));
            fail(key, "expected a colour like \"#RRGGBB\", got \"" + v.get<std::string>() + "\"");
        }
        fail(key, std::string("expected a colour, got ") + typeName(v));
    }
    // An array of exactly `count` numbers (count 0: any length).
    std::vector<double> numbers(json const& v, std::string const& key, std::size_t count) const
    {
        if (!v.is_array())
            fail(key, std::string("expected an array of numbers, got ") + typeName(v));
        // Callers index the result directly, for example n[0] to n[3] for a rect, and rely on this
        // check for those elements to exist.
        if (count && v.size() != count)
            fail(key, "expected " + std::to_string(count) + " numbers, got " + std::to_string(v.size()));
        std::vector<double> out;
        for (auto const& e : v) {
            if (!e.is_number() || !std::isfinite(e.get<double>()))
                fail(key, "expected only numbers in the array");
            out.push_back(e.get<double>());
        }
        return out;
    }
    // Catches misspelt properties, which would otherwise be ignored because the getters fall back
    // silently when a key is absent.
    void onlyKeys(std::set<std::string> const& a, std::set<std::string> const& b = {}) const
    {
        for (auto const& [key, value] : _node.items()) {
            (void)value;
            if (!a.count(key) && !b.count(key))
                fail(key, "unknown property");
        }
    }
    std::string const& path() const { return _path; }

private:
    json const& _node;
    std::string _file;
    std::string _path;
};

// Reads one figure in three stages: the keys are checked, the single shape is turned into a box or
// a path, then fill and stroke are added. The key is the figure's place in the node, such as
// "figures[2]", and each message extends it, as in "figures[2].rect".
Figure readFigure(NodeReader const& parent, json const& f, std::string const& key)
{
    if (!f.is_object())
        parent.fail(key, std::string("a figure must be an object, got ") + typeName(f));
    Figure figure;
    int shapes = 0;
    for (auto const& [k, v] : f.items()) {
        (void)v;
        // Counts shapes while rejecting unknown keys. A figure with both "rect" and "circle"
        // counts 2, one with only a fill counts 0, and both fail below. After that test exactly
        // one shape key exists, so the final else branch can only be "path".
        if (FIGURE_SHAPES.count(k))
            ++shapes;
        else if (!FIGURE_STYLE.count(k))
            parent.fail(key + "." + k, "unknown property");
    }
    if (shapes != 1)
        parent.fail(key, "a figure needs exactly one of rect, roundRect, circle, ellipse, polygon, path");
    auto const nums
        = [&](char const* name, std::size_t count) { return parent.numbers(f.at(name), key + "." + name, count); };
    if (f.contains("rect")) {
        auto const n = nums("rect", 4);
        figure.kind = Figure::Kind::Rect;
        figure.box = {n[0], n[1], n[2], n[3]};
    } else if (f.contains("roundRect")) {
        auto const n = nums("roundRect", 5);
        figure.kind = Figure::Kind::RoundRect;
        figure.box = {n[0], n[1], n[2], n[3]};
        figure.cornerRadius = n[4];
    } else if (f.contains("circle")) {
        auto const n = nums("circle", 3);
        figure.kind = Figure::Kind::Circle;
        // The third number fills both of the last two box fields, so [50, 40, 10] is stored like
        // an ellipse written as [50, 40, 10, 10].
        figure.box = {n[0], n[1], n[2], n[2]};
    } else if (f.contains("ellipse")) {
        auto const n = nums("ellipse", 4);
        figure.kind = Figure::Kind::Ellipse;
        figure.box = {n[0], n[1], n[2], n[3]};
    } else if (f.contains("polygon")) {
        json const& points = f.at("polygon");
        if (!points.is_array() || points.size() < 3)
            parent.fail(key + ".polygon", "expected at least three [x, y] points");
        // A polygon becomes an ordinary path: the first point moves, the others draw lines, and a
        // Close joins the last to the first. [[0,0],[10,0],[10,5]] gives MoveTo, LineTo, LineTo,
        // Close, so the first point need not be repeated.
        figure.kind = Figure::Kind::Path;
        for (std::size_t i = 0; i < points.size(); ++i) {
            auto const p = parent.numbers(points[i], key + ".polygon", 2);
            figure.path.push_back({i == 0 ? PathCommand::Op::MoveTo : PathCommand::Op::LineTo, {p[0], p[1]}, {}, {}});
        }
        figure.path.push_back({PathCommand::Op::Close, {}, {}, {}});
    } else {
        json const& steps = f.at("path");
        std::string const pk = key + ".path";
        if (!steps.is_array() || steps.empty())
            parent.fail(pk, "expected a list of steps like [\"M\", x, y]");
        figure.kind = Figure::Kind::Path;
        for (auto const& step : steps) {
            if (!step.is_array() || step.empty() || !step[0].is_string())
                parent.fail(pk, "each step is [\"M\"|\"L\"|\"C\"|\"Z\", numbers...]");
            std::string const op = step[0].get<std::string>();
            // Copies everything after the letter into an array of its own, so that numbers() can
            // check the count. For ["Z"] the range is empty and so is the array.
            json const args(step.begin() + 1, step.end());
            if (op == "M" || op == "L") {
                auto const n = parent.numbers(args, pk, 2);
                figure.path.push_back(
                    {op == "M" ? PathCommand::Op::MoveTo : PathCommand::Op::LineTo, {n[0], n[1]}, {}, {}});
            } else if (op == "C") {
                auto const n = parent.numbers(args, pk, 6);
                // The six numbers are three points, kept in the order in which they are written.
                figure.path.push_back({PathCommand::Op::CurveTo, {n[0], n[1]}, {n[2], n[3]}, {n[4], n[5]}});
            } else if (op == "Z") {
                if (!args.empty())
                    parent.fail(pk, "\"Z\" takes no numbers");
                figure.path.push_back({PathCommand::Op::Close, {}, {}, {}});
            } else {
                parent.fail(pk, "unknown path step \"" + op + "\"");
            }
        }
    }
    // Style numbers sit inside the figure and not in the reader's node, so NodeReader::number()
    // cannot fetch them. This does the same for a key of the figure, with the figure's place in
    // the message.
    auto const num = [&](char const* name, double fallback) {
        if (!f.contains(name))
            return fallback;
        auto const& v = f.at(name);
        if (!v.is_number())
            parent.fail(key + "." + name, std::string("expected a number, got ") + typeName(v));
        return v.get<double>();
    };
    // Both would be stored in figure.fill, where the later one would replace the other, so the
    // choice is left to the scene.
    if (f.contains("fill") && f.contains("gradient"))
        parent.fail(key, "a figure has either fill or gradient");
    if (f.contains("fill"))
        figure.fill = Fill {parent.parseColor(f.at("fill"), key + ".fill"), num("fillAlpha", 1), std::nullopt};
    if (f.contains("gradient")) {
        json const& g = f.at("gradient");
        std::string const gk = key + ".gradient";
        if (!g.is_object() || !g.contains("from") || !g.contains("to") || !g.contains("stops"))
            parent.fail(gk, "expected {\"from\": [x, y], \"to\": [x, y], \"stops\": [[offset, colour, alpha?], ...]}");
        for (auto const& [k, v] : g.items()) {
            (void)v;
            if (k != "from" && k != "to" && k != "stops")
                parent.fail(gk + "." + k, "unknown property");
        }
        LinearGradient gradient;
        auto const from = parent.numbers(g.at("from"), gk + ".from", 2);
        auto const to = parent.numbers(g.at("to"), gk + ".to", 2);
        gradient.from = {from[0], from[1]};
        gradient.to = {to[0], to[1]};
        json const& stops = g.at("stops");
        if (!stops.is_array() || stops.size() < 2)
            parent.fail(gk + ".stops", "expected at least two stops");
        for (auto const& s : stops) {
            // The length is checked before s[2] is looked at; a stop of two elements gets alpha 1.
            if (!s.is_array() || s.size() < 2 || s.size() > 3 || !s[0].is_number())
                parent.fail(gk + ".stops", "each stop is [offset, colour] or [offset, colour, alpha]");
            double const alpha = s.size() == 3 && s[2].is_number() ? s[2].get<double>() : 1.0;
            gradient.stops.push_back({s[0].get<double>(), parent.parseColor(s[1], gk + ".stops"), alpha});
        }
        // The flat colour 0 and alpha 1 are only placeholders beside the gradient, whose stops
        // carry their own colours and alphas.
        figure.fill = Fill {0, 1, gradient};
    }
    // The stroke colour is what switches the stroke on; the width and alpha default to 1 and are
    // refused without it.
    if (f.contains("stroke"))
        figure.stroke
            = Stroke {num("strokeWidth", 1), parent.parseColor(f.at("stroke"), key + ".stroke"), num("strokeAlpha", 1)};
    else if (f.contains("strokeWidth") || f.contains("strokeAlpha"))
        parent.fail(key, "strokeWidth and strokeAlpha need a stroke colour");
    // A figure with neither would draw nothing, so it is reported as a mistake in the scene.
    if (!figure.fill && !figure.stroke)
        parent.fail(key, "a figure needs a fill, a gradient or a stroke");
    return figure;
}

// Keeps the order of the list and puts each index into the key, so an error in the third figure
// starts with "figures[2]". The caller must have checked that the key exists.
std::vector<Figure> readFigures(NodeReader const& r, std::string const& key)
{
    json const& list = r.raw(key);
    if (!list.is_array())
        r.fail(key, std::string("expected an array of figures, got ") + typeName(list));
    std::vector<Figure> figures;
    for (std::size_t i = 0; i < list.size(); ++i)
        figures.push_back(readFigure(r, list[i], key + "[" + std::to_string(i) + "]"));
    return figures;
}

// Builds the filters in the order of the list. The type is read first, because it decides which
// other keys are allowed: "distance" is accepted in a dropShadow but fails in a glow. Numbers and
// colours left out keep the defaults of the filter's struct.
FilterList readFilters(NodeReader const& r)
{
    json const& list = r.raw("filters");
    if (!list.is_array())
        r.fail("filters", std::string("expected an array, got ") + typeName(list));
    FilterList filters;
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::string const key = "filters[" + std::to_string(i) + "]";
        json const& f = list[i];
        if (!f.is_object() || !f.contains("type") || !f.at("type").is_string())
            r.fail(key, "a filter is an object with \"type\": \"glow\" or \"dropShadow\"");
        std::string const type = f.at("type").get<std::string>();
        auto const num = [&](char const* name, double fallback) {
            if (!f.contains(name))
                return fallback;
            if (!f.at(name).is_number())
                r.fail(key + "." + name, std::string("expected a number, got ") + typeName(f.at(name)));
            return f.at(name).get<double>();
        };
        // Unlike the numbers, an absent flag reads as false whatever the struct's default is.
        auto const flag = [&](char const* name) {
            if (!f.contains(name))
                return false;
            if (!f.at(name).is_boolean())
                r.fail(key + "." + name, "expected true or false");
            return f.at(name).get<bool>();
        };
        std::set<std::string> allowed;
        if (type == "glow") {
            GlowFilter g;
            g.color = f.contains("color") ? r.parseColor(f.at("color"), key + ".color") : g.color;
            g.alpha = num("alpha", g.alpha);
            g.blurX = num("blurX", g.blurX);
            g.blurY = num("blurY", g.blurY);
            g.strength = num("strength", g.strength);
            g.inner = flag("inner");
            g.knockout = flag("knockout");
            allowed = {"type", "color", "alpha", "blurX", "blurY", "strength", "inner", "knockout"};
            filters.emplace_back(g);
        } else if (type == "dropShadow") {
            DropShadowFilter d;
            d.color = f.contains("color") ? r.parseColor(f.at("color"), key + ".color") : d.color;
            d.alpha = num("alpha", d.alpha);
            d.blurX = num("blurX", d.blurX);
            d.blurY = num("blurY", d.blurY);
            d.strength = num("strength", d.strength);
            d.distance = num("distance", d.distance);
            d.angle = num("angle", d.angle);
            allowed = {"type", "color", "alpha", "blurX", "blurY", "strength", "distance", "angle"};
            filters.emplace_back(d);
        } else {
            r.fail(key + ".type", "unknown filter type \"" + type + "\"");
        }
        // Runs after the filter was appended, which does no harm: a failure throws and the whole
        // local list is discarded.
        for (auto const& [k, v] : f.items()) {
            (void)v;
            if (!allowed.count(k))
                r.fail(key + "." + k, "unknown property");
        }
    }
    return filters;
}

// Starts from a default ColorTransform and changes only what the object names. "tint" is a
// shorthand that goes through setColor(); the other keys each write one field.
ColorTransform readColorTransform(NodeReader const& r)
{
    json const& c = r.raw("colorTransform");
    if (!c.is_object())
        r.fail("colorTransform", std::string("expected an object, got ") + typeName(c));
    ColorTransform ct;
    struct Field {
        char const* name;
        double ColorTransform::*member;
    };
    // Pairs each JSON key with a pointer to its member, so one loop can find, check and store the
    // value. A new field needs one more entry here, or its key is unknown.
    static Field const fields[]
        = {{"redMultiplier", &ColorTransform::redMultiplier}, {"greenMultiplier", &ColorTransform::greenMultiplier},
            {"blueMultiplier", &ColorTransform::blueMultiplier}, {"alphaMultiplier", &ColorTransform::alphaMultiplier},
            {"redOffset", &ColorTransform::redOffset}, {"greenOffset", &ColorTransform::greenOffset},
            {"blueOffset", &ColorTransform::blueOffset}, {"alphaOffset", &ColorTransform::alphaOffset}};
    // The tint has to go first, so that fields written beside it win: with a tint and "redOffset":
    // 100, the red offset ends as 100. The JSON library walks an object's keys in alphabetical
    // order, so inside the loop below "tint" would come after the fields and could overwrite them.
    if (c.contains("tint"))
        ct.setColor(r.parseColor(c.at("tint"), "colorTransform.tint"));
    for (auto const& item : c.items()) {
        std::string const& k = item.key();
        json const& v = item.value();
        if (k == "tint")
            continue;
        auto const* field
            = std::find_if(std::begin(fields), std::end(fields), [&](Field const& f) { return k == f.name; });
        if (field == std::end(fields))
            r.fail("colorTransform." + k, "unknown property");
        if (!v.is_number())
            r.fail("colorTransform." + k, std::string("expected a number, got ") + typeName(v));
        ct.*(field->member) = v.get<double>();
    }
    return ct;
}

// Matches the exact lower-case words; an absent key means "left". The closing fail() never
// returns, so every path gives a value or throws.
TextAlign readAlign(NodeReader const& r)
{
    std::string const a = r.string("align", "left");
    if (a == "left")
        return TextAlign::Left;
    if (a == "center")
        return TextAlign::Center;
    if (a == "right")
        return TextAlign::Right;
    r.fail("align", "expected \"left\", \"center\" or \"right\", got \"" + a + "\"");
}

AutoSize readAutoSize(NodeReader const& r)
{
    std::string const a = r.string("autoSize", "none");
    if (a == "none")
        return AutoSize::None;
    if (a == "left")
        return AutoSize::Left;
    if (a == "center")
        return AutoSize::Center;
    if (a == "right")
        return AutoSize::Right;
    r.fail("autoSize", "expected \"none\", \"left\", \"center\" or \"right\", got \"" + a + "\"");
}

} // namespace

// The base class is initialised before the members, so describe() reads the three strings while
// they are still whole and only then are they moved. Reading them after the moves would lose them
// from the message.
SceneError::SceneError(std::string file, std::string nodePath, std::string property, std::string const& problem)
    : std::runtime_error(describe(file, nodePath, property, problem))
    , _file(std::move(file))
    , _nodePath(std::move(nodePath))
    , _property(std::move(property))
{
}

SceneLoader::SceneLoader(
    SymbolLibrary const& library, std::string file, std::string baseFolder, bool resolveSymbols, int depth)
    : _library(library)
    , _file(std::move(file))
    , _baseFolder(std::move(baseFolder))
    , _resolveSymbols(resolveSymbols)
    , _depth(depth)
{
}

void SceneLoader::fail(std::string const& nodePath, std::string const& property, std::string const& problem) const
{
    throw SceneError(_file, nodePath, property, problem);
}

// The order matters: applyCommon() uses the object's present values as defaults, so buildKind()
// must have finished with the object. The check comes first because both steps look up keys, which
// needs a JSON object.
std::unique_ptr<DisplayObject> SceneLoader::build(json const& node, std::string const& nodePath) const
{
    if (!node.is_object())
        fail(nodePath, "", std::string("a node must be an object, got ") + typeName(node));
    auto object = buildKind(node, nodePath);
    applyCommon(*object, node, nodePath);
    return object;
}

// Each branch first rejects keys foreign to its kind, then creates and fills the object. Common
// properties are accepted here but, apart from a text field's width and height and the masks of a
// container's children, are left to applyCommon().
std::unique_ptr<DisplayObject> SceneLoader::buildKind(json const& node, std::string const& nodePath) const
{
    NodeReader const r(node, _file, nodePath);
    if (!node.contains("kind"))
        r.fail("kind", "missing");
    std::string const kind = r.string("kind", "");
    if (kind == "container") {
        r.onlyKeys(COMMON, CONTAINER);
        auto container = std::make_unique<Container>();
        container->setMouseChildren(r.boolean("mouseChildren", true));
        if (r.has("children")) {
            json const& children = r.raw("children");
            if (!children.is_array())
                r.fail("children", std::string("expected an array, got ") + typeName(children));
            for (std::size_t i = 0; i < children.size(); ++i) {
                json const& c = children[i];
                // Read leniently, since it only serves the path and the duplicate test. A name
                // that is not a string leaves the child's path as "mc_game.[2]", and build() then
                // reports the wrong type under that path.
                std::string childName;
                if (c.is_object() && c.contains("name") && c.at("name").is_string())
                    childName = c.at("name").get<std::string>();
                std::string const childPath
                    = nodePath + "." + (childName.empty() ? "[" + std::to_string(i) + "]" : childName);
                // Paths and masks find children by name, so a second child of the same name could
                // not be told apart. Unnamed children may repeat, as they are reached by index.
                if (!childName.empty() && container->child(childName))
                    fail(childPath, "name", "duplicate child name \"" + childName + "\"");
                container->addChild(build(c, childPath));
            }
            // Masks name siblings, so they are resolved once all children exist.
            for (std::size_t i = 0; i < children.size(); ++i) {
                // children[i] and childAt(i) belong together because the loop above adds exactly
                // one child per element, in order. Adding or skipping a child there would give
                // masks to the wrong objects.
                json const& c = children[i];
                if (!c.contains("mask"))
                    continue;
                // Taken from the built child and not from the JSON, so a name that a symbol's own
                // root carries counts too when the reference gives none.
                std::string const& childName = container->childAt(static_cast<int>(i)).name();
                std::string const childPath
                    = nodePath + "." + (childName.empty() ? "[" + std::to_string(i) + "]" : childName);
                NodeReader const cr(c, _file, childPath);
                std::string const maskName = cr.string("mask", "");
                DisplayObject* mask = container->child(maskName);
                if (!mask)
                    cr.fail("mask", "no sibling named \"" + maskName + "\"");
                if (mask == &container->childAt(static_cast<int>(i)))
                    cr.fail("mask", "an object cannot mask itself");
                // Hands over a plain pointer to a sibling in the same container. It may come
                // before or after the masked child, as all of them exist by now.
                container->childAt(static_cast<int>(i)).setMask(mask);
            }
        }
        return container;
    }
    if (kind == "shape") {
        r.onlyKeys(COMMON, SHAPE);
        auto shape = std::make_unique<Shape>();
        if (r.has("figures"))
            for (auto& f : readFigures(r, "figures"))
                shape->addFigure(std::move(f));
        return shape;
    }
    if (kind == "text") {
        r.onlyKeys(COMMON, TEXT);
        auto field = std::make_unique<TextField>();
        // Starts from TextFormat's own defaults, which each getter passes on as its fallback, so a
        // scene writes only what differs.
        TextFormat format;
        format.font = r.string("font", format.font);
        format.size = r.number("size", format.size);
        if (format.size <= 0)
            r.fail("size", "must be above 0");
        format.color = r.color("color", format.color);
        format.bold = r.boolean("bold", format.bold);
        format.align = readAlign(r);
        format.leading = r.number("leading", format.leading);
        format.letterSpacing = r.number("letterSpacing", format.letterSpacing);
        field->setDefaultTextFormat(format);
        std::string const type = r.string("type", "static");
        if (type != "static" && type != "input")
            r.fail("type", "expected \"static\" or \"input\", got \"" + type + "\"");
        field->setType(type == "input" ? TextFieldType::Input : TextFieldType::Static);
        field->setWordWrap(r.boolean("wordWrap", false));
        field->setMultiline(r.boolean("multiline", false));
        field->setDisplayAsPassword(r.boolean("password", false));
        field->setSelectable(r.boolean("selectable", true));
        // Read as a double like any other number, so the whole-number test has to come before the
        // cast: 12.5 is refused and not cut to 12. An absent key gives 0.
        double const maxChars = r.nonNegative("maxChars", 0);
        if (maxChars != std::floor(maxChars))
            r.fail("maxChars", "expected a whole number");
        field->setMaxChars(static_cast<int>(maxChars));
        field->setRestrict(r.string("restrict", ""));
        field->setBackground(r.boolean("background", false));
        field->setBackgroundColor(r.color("backgroundColor", 0xFFFFFF));
        field->setBorder(r.boolean("border", false));
        field->setBorderColor(r.color("borderColor", 0x000000));
        // The box first, so that auto-size starts from it.
        field->setBoxSize(r.nonNegative("width", 100), r.nonNegative("height", 100));
        field->setText(r.string("text", ""));
        field->setAutoSize(readAutoSize(r));
        return field;
    }
    if (kind == "bitmap") {
        r.onlyKeys(COMMON, BITMAP);
        // The two sides are equal when both keys are present and when both are absent, so one
        // comparison refuses both cases.
        if (r.has("src") == r.has("figures"))
            r.fail("src", "a bitmap needs either \"src\" (a PNG file) or \"figures\" (drawn artwork)");
        auto bitmap = std::make_unique<Bitmap>();
        bitmap->setSmoothing(r.boolean("smoothing", true));
        std::string const snapping = r.string("pixelSnapping", "auto");
        if (snapping != "auto" && snapping != "never" && snapping != "always")
            r.fail("pixelSnapping", "expected \"auto\", \"never\" or \"always\", got \"" + snapping + "\"");
        bitmap->setPixelSnapping(snapping == "never" ? PixelSnapping::Never
                : snapping == "always"               ? PixelSnapping::Always
                                                     : PixelSnapping::Auto);
        if (r.has("src")) {
            std::string const src = r.string("src", "");
            std::filesystem::path path(src);
            // Relative paths start at the folder given to this loader. Inside a symbol that is the
            // folder of the symbol's definition, whichever scene refers to it.
            if (path.is_relative())
                path = std::filesystem::path(_baseFolder) / path;
            // An error from loading knows nothing of the scene, so it is thrown again as a
            // SceneError with the node's path and "src", keeping its text.
            try {
                bitmap->setBitmapData(_library.loadBitmap(path.string()));
            } catch (std::exception const& e) {
                r.fail("src", e.what());
            }
        } else {
            // Artwork drawn once into pixels at `resolution` pixels per point.
            if (!r.has("size"))
                r.fail("size", "a drawn bitmap needs \"size\": [width, height] in points");
            auto const size = r.numbers(r.raw("size"), "size", 2);
            double const resolution = r.number("resolution", 2);
            if (resolution <= 0 || resolution > 4)
                r.fail("resolution", "expected a number above 0 and at most 4");
            // Rounds up so that a fractional edge still gets a pixel: 10.2 points at resolution 2
            // are 20.4 pixels, stored as 21. The next check refuses empty sizes and sides above
            // 8192 pixels, which is 4096 points at resolution 2.
            int const pw = static_cast<int>(std::ceil(size[0] * resolution));
            int const ph = static_cast<int>(std::ceil(size[1] * resolution));
            if (pw <= 0 || ph <= 0 || pw > 8192 || ph > 8192)
                r.fail("size", "out of range");
            // Shared, because the artwork callback below holds the shape as well and needs it long
            // after this function has returned.
            auto art = std::make_shared<Shape>();
            for (auto& f : readFigures(r, "figures"))
                art->addFigure(std::move(f));
            auto data = Renderer::renderToBitmap(*art, Matrix::scaling(resolution, resolution), pw, ph);
            // Drawn again from the figures by a renderer of another scale.
            data->setArtwork(resolution, std::make_shared<BitmapData::Artwork const>([art, resolution](cairo_t* cr) {
                Renderer::drawContentOnto(cr, *art, Matrix::scaling(resolution, resolution));
            }));
            bitmap->setBitmapData(std::move(data));
            // Brings the pixels back to points: at resolution 2 the scale is 0.5, so 21 pixels
            // cover 10.5 points. applyCommon() keeps this scale when the node writes none, while a
            // written scaleX or scaleY replaces it and is not multiplied with it.
            bitmap->setScaleX(1 / resolution);
            bitmap->setScaleY(1 / resolution);
        }
        return bitmap;
    }
    if (kind == "button") {
        r.onlyKeys(COMMON, BUTTON);
        if (!r.has("up"))
            r.fail("up", "a button needs its \"up\" picture");
        auto button = std::make_unique<Button>();
        // Each state is a full node of its own, built through build(), so it can be of any kind,
        // with its own position and children. The suffix makes errors read like
        // "mc_game.btn_enter.up".
        button->setUpState(build(r.raw("up"), nodePath + ".up"));
        if (r.has("down"))
            button->setDownState(build(r.raw("down"), nodePath + ".down"));
        if (r.has("over"))
            button->setOverState(build(r.raw("over"), nodePath + ".over"));
        if (r.has("hitArea"))
            button->setHitArea(build(r.raw("hitArea"), nodePath + ".hitArea"));
        return button;
    }
    if (kind == "symbol") {
        r.onlyKeys(COMMON, SYMBOL);
        if (!r.has("symbol"))
            r.fail("symbol", "missing the symbol's name");
        std::string const symbol = r.string("symbol", "");
        // Without resolving, an empty container stands in and the name is not looked up, so a file
        // can be built although its symbols are unknown to the library. The depth and
        // mouseChildren steps below are skipped as well.
        if (!_resolveSymbols)
            return std::make_unique<Container>();
        // Each nested symbol is built by a loader one level deeper. Starting from depth 0, 32
        // levels are built and a reference inside the last one fails here, naming the symbol it
        // had reached.
        if (_depth >= MAX_SYMBOL_DEPTH)
            r.fail("symbol", "symbols refer to each other too deeply (a cycle?) at \"" + symbol + "\"");
        if (!_library.hasSymbol(symbol))
            r.fail("symbol", "unknown symbol \"" + symbol + "\"");
        auto const& def = _library._symbols.at(symbol);
        // The inner loader carries the definition's file and folder, and its paths start again at
        // the symbol's name. Errors inside the symbol therefore point at the file where they can
        // be corrected.
        SceneLoader const inner(_library, def.file, def.baseFolder, true, _depth + 1);
        auto object = inner.build(def.node, symbol);
        // The definition has already set its own value, so it is changed only when the reference
        // writes one. Calling the setter without this test would reset it to true.
        if (r.has("mouseChildren")) {
            auto* container = dynamic_cast<Container*>(object.get());
            if (!container)
                r.fail("mouseChildren", "the symbol is not a container");
            container->setMouseChildren(r.boolean("mouseChildren", true));
        }
        return object;
    }
    r.fail("kind", "unknown kind \"" + kind + "\"");
}

// Runs on every object after its kind has been built, and for a symbol twice: first with the
// definition's node, then with the referring node.
void SceneLoader::applyCommon(DisplayObject& object, json const& node, std::string const& nodePath) const
{
    NodeReader const r(node, _file, nodePath);
    if (r.has("name")) {
        std::string const name = r.string("name", "");
        // A child called "a.b" could not be found by path, as the lookup would take it for b
        // inside a.
        if (name.find('.') != std::string::npos)
            r.fail("name", "a name cannot contain \".\" (it separates path parts)");
        object.setName(name);
    }
    // The object's own value is the fallback in each getter, so an absent key changes nothing. A
    // symbol defined at x 20 stays there when the reference has no "x", and moves to 5 when it
    // says 5; the two are not added.
    object.setX(r.number("x", object.x()));
    object.setY(r.number("y", object.y()));
    object.setScaleX(r.number("scaleX", object.scaleX()));
    object.setScaleY(r.number("scaleY", object.scaleY()));
    object.setRotation(r.number("rotation", object.rotation()));
    double const alpha = r.number("alpha", object.alpha());
    // Out-of-range values are refused and not clamped, so 50 meant as a percentage shows up as an
    // error.
    if (alpha < 0 || alpha > 1)
        r.fail("alpha", "expected a number from 0 to 1");
    object.setAlpha(alpha);
    object.setVisible(r.boolean("visible", object.visible()));
    object.setMouseEnabled(r.boolean("mouseEnabled", object.mouseEnabled()));
    object.setCacheAsBitmap(r.boolean("cacheAsBitmap", object.cacheAsBitmap()));
    // Set only when written, so that a reference without the key keeps the filters of the symbol's
    // definition. The colour transform below follows the same rule.
    if (r.has("filters"))
        object.setFilters(readFilters(r));
    if (r.has("colorTransform"))
        object.setColorTransform(readColorTransform(r));
    if (r.has("mask"))
        (void)r.string("mask", ""); // checked for type here, resolved by the parent
    // Text fields took their box already; for the others a size sets the scale.
    if (object.kind() != ObjectKind::TextField) {
        // Comes after the scales were set, so a written width or height has the last word over
        // scaleX or scaleY. It also needs the content from buildKind(), since a size can only be
        // turned into a scale against something already there.
        if (r.has("width"))
            object.setWidth(r.nonNegative("width", 0));
        if (r.has("height"))
            object.setHeight(r.nonNegative("height", 0));
    }
}

} // namespace vexlo
