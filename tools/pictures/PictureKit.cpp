/*
 * Builds the scene format's JSON from small functions that pass values along. An outline function
 * returns an object with one geometry key, a paint function takes that object by value and returns
 * it with its paint keys added, and shape and container wrap the results into nodes. Calls
 * therefore nest from the outline outwards, and no state is shared between them.
 */
#include "PictureKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vexlo::pictures {

std::string Color::text() const
{
    // Seven characters and the terminating zero fill this exactly, which holds while each channel
    // is within 0 to 255.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", r, g, b);
    return buffer;
}

Color Color::mix(Color other, double t) const
{
    // Rounds to the nearest step, then clamps, so a t outside 0 to 1 still gives a valid channel:
    // 232 mixed towards 255 at 0.25 is 237.75, so 238.
    auto channel = [t](int a, int b) { return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255); };
    return {channel(r, other.r), channel(g, other.g), channel(b, other.b)};
}

double round2(double v)
{
    double const rounded = std::round(v * 100) / 100;
    // A tiny negative such as -0.001 rounds to negative zero, which equals 0 but would be written
    // as -0.0.
    return rounded == 0 ? 0 : rounded;
}

Path& Path::M(double x, double y)
{
    // Coordinates are rounded as they are stored, so json() needs no further pass.
    _commands.push_back({"M", round2(x), round2(y)});
    return *this;
}

Path& Path::L(double x, double y)
{
    _commands.push_back({"L", round2(x), round2(y)});
    return *this;
}

Path& Path::C(double x1, double y1, double x2, double y2, double x, double y)
{
    _commands.push_back({"C", round2(x1), round2(y1), round2(x2), round2(y2), round2(x), round2(y)});
    return *this;
}

Path& Path::Z()
{
    _commands.push_back({"Z"});
    return *this;
}

namespace {

Json numbers(std::initializer_list<double> values)
{
    Json list = Json::array();
    for (double v : values)
        list.push_back(round2(v));
    return list;
}

} // namespace

Json circle(double cx, double cy, double r)
{
    return {{"circle", numbers({cx, cy, r})}};
}
Json ellipse(double x, double y, double w, double h)
{
    return {{"ellipse", numbers({x, y, w, h})}};
}
Json rect(double x, double y, double w, double h)
{
    return {{"rect", numbers({x, y, w, h})}};
}
Json roundRect(double x, double y, double w, double h, double r)
{
    return {{"roundRect", numbers({x, y, w, h, r})}};
}

Json polygon(std::vector<std::pair<double, double>> const& points)
{
    // An explicit array, so that an empty point list gives [] and not null.
    Json list = Json::array();
    for (auto [x, y] : points)
        list.push_back(numbers({x, y}));
    return {{"polygon", list}};
}

Json path(Path const& p)
{
    return {{"path", p.json()}};
}

Json fill(Json figure, Color c, double alpha)
{
    figure["fill"] = c.text();
    // Opaque paint carries no alpha key.
    if (alpha < 1)
        figure["fillAlpha"] = round2(alpha);
    return figure;
}

Json lit(Json figure, Color c, double top, double bottom, double light)
{
    // Both x are 0, so the gradient runs straight down; top and bottom are in the figure's own
    // coordinates, as 638 and 822 for a circle of radius 92 around y 730.
    return gradient(std::move(figure), 0, top, 0, bottom, {{0, c.lighter(light)}, {1, c}});
}

Json gradient(
    Json figure, double x0, double y0, double x1, double y1, std::vector<std::pair<double, Color>> const& stops)
{
    Json list = Json::array();
    for (auto const& [offset, color] : stops)
        list.push_back({round2(offset), color.text()});
    figure["gradient"] = {{"from", numbers({x0, y0})}, {"to", numbers({x1, y1})}, {"stops", list}};
    return figure;
}

Json stroke(Json figure, Color c, double width, double alpha)
{
    figure["stroke"] = c.text();
    figure["strokeWidth"] = round2(width);
    if (alpha < 1)
        figure["strokeAlpha"] = round2(alpha);
    return figure;
}

Json shape(std::vector<Json> figures, std::string const& name)
{
    Json node = {{"kind", "shape"}};
    if (!name.empty())
        node["name"] = name;
    node["figures"] = figures;
    return node;
}

Json container(std::vector<Json> children, std::string const& name)
{
    Json node = {{"kind", "container"}};
    if (!name.empty())
        node["name"] = name;
    node["children"] = children;
    return node;
}

Json glow(Color c, double alpha, double blur, double strength)
{
    // One blur serves both axes, and alpha is written even when it is 1, unlike in the paints.
    return {{"type", "glow"}, {"color", c.text()}, {"alpha", round2(alpha)}, {"blurX", round2(blur)},
        {"blurY", round2(blur)}, {"strength", round2(strength)}};
}

} // namespace vexlo::pictures
