/*
 * Records vector figures with the fill and stroke in force when each was added, and answers
 * geometry questions about them in local coordinates. Setters change only the current style; the
 * draw methods bundle it with a shape and pass through addFigure, which drops the cached bounds
 * and invalidates. Bounds and hit tests replay each figure through appendFigurePath on a throwaway
 * cairo context, so both work from the same outline.
 */
#include "runtime/Shape.h"

#include "runtime/ShapePath.h"

#include <cmath>

#include <cairo.h>

namespace vexlo {

// Adds to whatever path the context already holds and neither clears, fills nor strokes it.
// Callers that want one figure alone must call cairo_new_path first, as bounds and hitsLocal do.
void appendFigurePath(cairo_t* cr, Figure const& f)
{
    switch (f.kind) {
    case Figure::Kind::Rect:
        cairo_rectangle(cr, f.box.x, f.box.y, f.box.width, f.box.height);
        break;
    // For a 100 by 20 box, a requested radius of 15 becomes 10, so the arcs on each short side
    // meet without overlapping.
    case Figure::Kind::RoundRect: {
        // The radius cannot exceed half of either side.
        double const r = std::max(0.0, std::min({f.cornerRadius, f.box.width / 2, f.box.height / 2}));
        double const x = f.box.x, y = f.box.y, w = f.box.width, h = f.box.height;
        // Without a fresh sub-path, cairo_arc would draw a line from the previous current point to
        // the first corner. Between the four arcs that same joining line is wanted: it forms the
        // straight sides.
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
        cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
        cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        break;
    }
    // Here the box is not a bounding box: x and y hold the centre, and width holds the radius, as
    // drawCircle stores them.
    case Figure::Kind::Circle:
        cairo_new_sub_path(cr);
        cairo_arc(cr, f.box.x, f.box.y, std::max(0.0, f.box.width), 0, 2 * M_PI);
        cairo_close_path(cr);
        break;
    case Figure::Kind::Ellipse: {
        // A zero scale factor would put the cairo context into an error state and spoil later
        // calls on it, so a flat ellipse adds nothing.
        if (f.box.width <= 0 || f.box.height <= 0)
            break;
        // Cairo transforms points as they are added, so restoring the matrix afterwards keeps the
        // ellipse but leaves a later stroke with an even width. A box at 10,20 sized 40 by 10
        // becomes a unit circle centred at 30,25 and scaled by 20 and 5.
        cairo_save(cr);
        cairo_translate(cr, f.box.x + f.box.width / 2, f.box.y + f.box.height / 2);
        cairo_scale(cr, f.box.width / 2, f.box.height / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_close_path(cr);
        cairo_restore(cr);
        break;
    }
    case Figure::Kind::Path:
        for (auto const& c : f.path) {
            switch (c.op) {
            case PathCommand::Op::MoveTo:
                cairo_move_to(cr, c.p1.x, c.p1.y);
                break;
            case PathCommand::Op::LineTo:
                cairo_line_to(cr, c.p1.x, c.p1.y);
                break;
            case PathCommand::Op::CurveTo:
                cairo_curve_to(cr, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y);
                break;
            case PathCommand::Op::Close:
                cairo_close_path(cr);
                break;
            }
        }
        break;
    }
}

namespace {

// A tiny context for one geometry question (extents, insideness); never drawn on. Made for the
// question and gone after it, so that no cairo object lives on for the whole process (shared by
// every App in it and still alive while the process exits). Bounds are cached by the shape, so
// this is paid once per change and per hit test, never per frame.
class GeometryContext {
public:
    GeometryContext()
    {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
        _cr = cairo_create(s);
        cairo_surface_destroy(s); // the context keeps it
    }
    ~GeometryContext() { cairo_destroy(_cr); }
    GeometryContext(GeometryContext const&) = delete;
    GeometryContext& operator=(GeometryContext const&) = delete;

    cairo_t* get() const { return _cr; }

private:
    cairo_t* _cr;
};

} // namespace

Shape::Shape()
    : DisplayObject(ObjectKind::Shape)
{
}

void Shape::setFill(std::uint32_t color, double alpha)
{
    // Keeps the low 24 bits of the colour; opacity comes from alpha alone. Figures already added
    // keep their old fill, so nothing needs invalidating.
    _fill = Fill {color & 0xFFFFFF, alpha, std::nullopt};
}
void Shape::setGradientFill(LinearGradient gradient)
{
    _fill = Fill {0, 1, std::move(gradient)};
}
void Shape::noFill()
{
    _fill.reset();
}
void Shape::setStroke(double width, std::uint32_t color, double alpha)
{
    _stroke = Stroke {width, color & 0xFFFFFF, alpha};
}
void Shape::noStroke()
{
    _stroke.reset();
}

void Shape::addFigure(Figure figure)
{
    _figures.push_back(std::move(figure));
    _bounds.reset();
    invalidate();
}

void Shape::drawRect(double x, double y, double w, double h)
{
    addFigure(Figure {Figure::Kind::Rect, {x, y, w, h}, 0, {}, _fill, _stroke});
}

void Shape::drawRoundRect(double x, double y, double w, double h, double r)
{
    addFigure(Figure {Figure::Kind::RoundRect, {x, y, w, h}, r, {}, _fill, _stroke});
}

void Shape::drawCircle(double cx, double cy, double r)
{
    addFigure(Figure {Figure::Kind::Circle, {cx, cy, r, r}, 0, {}, _fill, _stroke});
}

void Shape::drawEllipse(double x, double y, double w, double h)
{
    addFigure(Figure {Figure::Kind::Ellipse, {x, y, w, h}, 0, {}, _fill, _stroke});
}

void Shape::drawPolygon(std::vector<Point> const& points)
{
    std::vector<PathCommand> path;
    // The first point opens the path and the rest extend it; an empty list still adds a figure,
    // with an empty path.
    for (std::size_t i = 0; i < points.size(); ++i)
        path.push_back({i == 0 ? PathCommand::Op::MoveTo : PathCommand::Op::LineTo, points[i], {}, {}});
    if (!points.empty())
        path.push_back({PathCommand::Op::Close, {}, {}, {}});
    drawPath(std::move(path));
}

void Shape::drawPath(std::vector<PathCommand> path)
{
    addFigure(Figure {Figure::Kind::Path, {}, 0, std::move(path), _fill, _stroke});
}

void Shape::clear()
{
    _figures.clear();
    _bounds.reset();
    invalidate();
}

Rect Shape::bounds() const
{
    // Valid until addFigure or clear resets it; any new code that changes _figures must do the
    // same.
    if (_bounds)
        return *_bounds;
    GeometryContext const geometry;
    cairo_t* cr = geometry.get();
    Rect result;
    for (auto const& f : _figures) {
        cairo_new_path(cr);
        appendFigurePath(cr, f);
        double x1, y1, x2, y2;
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
        Rect r {x1, y1, x2 - x1, y2 - y1};
        // The stroke is centred on the outline, so half its width lies outside: a width of 4 adds
        // 2 on each side.
        if (f.stroke)
            r = r.grown(f.stroke->width / 2, f.stroke->width / 2);
        // A zero-height line still has a stroke width; a bare point has nothing.
        if (r.width > 0 || r.height > 0)
            result = result.isEmpty() ? r : result.united(r);
    }
    cairo_new_path(cr);
    _bounds = result;
    return result;
}

bool Shape::hitsLocal(Point local) const
{
    GeometryContext const geometry;
    cairo_t* cr = geometry.get();
    bool hit = false;
    // Goes from the last figure added to the first and stops at the first hit.
    for (auto it = _figures.rbegin(); it != _figures.rend() && !hit; ++it) {
        cairo_new_path(cr);
        appendFigurePath(cr, *it);
        // Tests geometry only, so a fill with zero alpha still counts. A point outside the fill
        // may still lie on the outer half of the stroke, hence the second test.
        if (it->fill && cairo_in_fill(cr, local.x, local.y))
            hit = true;
        else if (it->stroke) {
            // Cairo tests against the context's current line width, so each figure's own must be
            // set first. A circle of radius 10 with a stroke of 4 is hit out to about 12.
            cairo_set_line_width(cr, it->stroke->width);
            hit = cairo_in_stroke(cr, local.x, local.y);
        }
    }
    cairo_new_path(cr);
    return hit;
}

} // namespace vexlo
