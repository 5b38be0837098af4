#pragma once
// Small building blocks for the project's drawn pictures: colours with one light rule, figures
// of the scene format, shapes and containers. Every picture of a family is made from these, so
// the outline weight, the light from the upper left and the number format stay the same.

#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace vexlo::pictures {

using Json = nlohmann::ordered_json;

struct Color {
    int r = 0;
    int g = 0;
    int b = 0;

    static Color hex(std::uint32_t rgb) { return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}; }
    std::string text() const;
    Color mix(Color other, double t) const;
    Color lighter(double t) const { return mix({255, 255, 255}, t); }
    Color darker(double t) const { return mix({0, 0, 0}, t); }
};

// Rounded to a hundredth so that the files read well and regenerate byte for byte.
double round2(double v);

class Path {
public:
    Path& M(double x, double y);
    Path& L(double x, double y);
    Path& C(double x1, double y1, double x2, double y2, double x, double y);
    Path& Z();
    Json json() const { return _commands; }

private:
    Json _commands = Json::array();
};

// Outlines.
Json circle(double cx, double cy, double r);
Json ellipse(double x, double y, double w, double h);
Json rect(double x, double y, double w, double h);
Json roundRect(double x, double y, double w, double h, double r);
Json polygon(std::vector<std::pair<double, double>> const& points);
Json path(Path const& p);

// Paints, added to a figure.
Json fill(Json figure, Color c, double alpha = 1);
// Lit from above: a vertical gradient from a lighter tint at `top` to the colour at `bottom`.
Json lit(Json figure, Color c, double top, double bottom, double light = 0.35);
Json gradient(
    Json figure, double x0, double y0, double x1, double y1, std::vector<std::pair<double, Color>> const& stops);
Json stroke(Json figure, Color c, double width, double alpha = 1);

Json shape(std::vector<Json> figures, std::string const& name = "");
Json container(std::vector<Json> children, std::string const& name = "");
Json glow(Color c, double alpha, double blur, double strength);

} // namespace vexlo::pictures
