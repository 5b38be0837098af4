#pragma once
// Vector artwork: a list of filled and/or stroked figures (rectangles, rounded rectangles,
// circles, ellipses, polygons and free paths), each with a solid colour or a linear gradient.
// Drawing calls append figures, like a 2D runtime's graphics object; `clear` empties the list.
//
// Traps: bounds include half the stroke width; hit testing uses the filled figures (and the
// strokes), not the bounding box, so a touch in a circle's corner misses.

#include "runtime/DisplayObject.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vexlo {

struct GradientStop {
    double offset = 0; // 0..1 along the gradient
    std::uint32_t color = 0;
    double alpha = 1;

    friend bool operator==(GradientStop const&, GradientStop const&) = default;
};

struct LinearGradient {
    Point from;
    Point to;
    std::vector<GradientStop> stops;

    friend bool operator==(LinearGradient const&, LinearGradient const&) = default;
};

struct Fill {
    std::uint32_t color = 0;
    double alpha = 1;
    std::optional<LinearGradient> gradient; // replaces the solid colour when set

    friend bool operator==(Fill const&, Fill const&) = default;
};

struct Stroke {
    double width = 1;
    std::uint32_t color = 0;
    double alpha = 1;

    friend bool operator==(Stroke const&, Stroke const&) = default;
};

// One step of a free path.
struct PathCommand {
    enum class Op { MoveTo, LineTo, CurveTo, Close } op = Op::MoveTo;
    Point p1; // MoveTo/LineTo target; CurveTo first control point
    Point p2; // CurveTo second control point
    Point p3; // CurveTo end point

    friend bool operator==(PathCommand const&, PathCommand const&) = default;
};

struct Figure {
    enum class Kind { Rect, RoundRect, Circle, Ellipse, Path } kind = Kind::Rect;
    Rect box; // Rect, RoundRect, Ellipse: the box; Circle: centre (x, y) and radius in width
    double cornerRadius = 0; // RoundRect
    std::vector<PathCommand> path; // Path (polygons are closed paths)
    std::optional<Fill> fill;
    std::optional<Stroke> stroke;

    friend bool operator==(Figure const&, Figure const&) = default;
};

class Shape : public DisplayObject {
public:
    Shape();

    // Style for the figures added after it; clear it with noFill()/noStroke().
    void setFill(std::uint32_t color, double alpha = 1);
    void setGradientFill(LinearGradient gradient);
    void noFill();
    void setStroke(double width, std::uint32_t color, double alpha = 1);
    void noStroke();

    void drawRect(double x, double y, double width, double height);
    void drawRoundRect(double x, double y, double width, double height, double cornerRadius);
    void drawCircle(double centerX, double centerY, double radius);
    void drawEllipse(double x, double y, double width, double height);
    void drawPolygon(std::vector<Point> const& points);
    void drawPath(std::vector<PathCommand> path);
    void addFigure(Figure figure);
    void clear();

    std::vector<Figure> const& figures() const { return _figures; }

    Rect bounds() const override;
    bool hitsLocal(Point local) const override;

private:
    std::optional<Fill> _fill;
    std::optional<Stroke> _stroke;
    std::vector<Figure> _figures;
    mutable std::optional<Rect> _bounds; // measured on demand, dropped when the figures change
};

} // namespace vexlo
