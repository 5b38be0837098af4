#pragma once
// Plain value types of 2D geometry in stage points: a point, an axis-aligned rectangle and an
// affine matrix. The matrix follows cairo's layout (x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0),
// so it converts to a cairo_matrix_t without reordering.
//
// Trap: Matrix::operator* composes "apply right first": (a * b)(p) == a(b(p)).

#include <algorithm>
#include <cmath>

namespace vexlo {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(Point const&, Point const&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(Point p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }

    // The smallest rectangle holding both; an empty rectangle does not count.
    Rect united(Rect const& other) const
    {
        if (other.isEmpty())
            return *this;
        if (isEmpty())
            return other;
        double const l = std::min(x, other.x);
        double const t = std::min(y, other.y);
        return {l, t, std::max(right(), other.right()) - l, std::max(bottom(), other.bottom()) - t};
    }
    Rect intersected(Rect const& other) const
    {
        double const l = std::max(x, other.x);
        double const t = std::max(y, other.y);
        double const r = std::min(right(), other.right());
        double const b = std::min(bottom(), other.bottom());
        if (r <= l || b <= t)
            return {};
        return {l, t, r - l, b - t};
    }
    Rect grown(double dx, double dy) const { return {x - dx, y - dy, width + 2 * dx, height + 2 * dy}; }

    friend bool operator==(Rect const&, Rect const&) = default;
};

struct Matrix {
    double xx = 1;
    double yx = 0;
    double xy = 0;
    double yy = 1;
    double x0 = 0;
    double y0 = 0;

    static Matrix translation(double tx, double ty) { return {1, 0, 0, 1, tx, ty}; }
    static Matrix scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Matrix rotationDegrees(double degrees)
    {
        double const r = degrees * M_PI / 180.0;
        double const c = std::cos(r);
        double const s = std::sin(r);
        return {c, s, -s, c, 0, 0};
    }
    // Scale, then rotate, then translate: the usual transform of a 2D display object.
    static Matrix compose(double tx, double ty, double sx, double sy, double rotationDeg);

    Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
    Point applyLinear(Point p) const { return {xx * p.x + xy * p.y, yx * p.x + yy * p.y}; }
    // The bounding box of the transformed rectangle.
    Rect apply(Rect const& r) const;

    double determinant() const { return xx * yy - xy * yx; }
    bool isInvertible() const { return std::abs(determinant()) > 1e-12; }
    // A singular matrix inverts to the zero matrix, which maps everything onto one point.
    Matrix inverted() const;

    // Same linear part (scale, rotation, skew), any translation.
    bool sameLinear(Matrix const& o) const { return xx == o.xx && yx == o.yx && xy == o.xy && yy == o.yy; }

    friend Matrix operator*(Matrix const& a, Matrix const& b)
    {
        return {a.xx * b.xx + a.xy * b.yx, a.yx * b.xx + a.yy * b.yx, a.xx * b.xy + a.xy * b.yy,
            a.yx * b.xy + a.yy * b.yy, a.xx * b.x0 + a.xy * b.y0 + a.x0, a.yx * b.x0 + a.yy * b.y0 + a.y0};
    }
    friend bool operator==(Matrix const&, Matrix const&) = default;
};

} // namespace vexlo
