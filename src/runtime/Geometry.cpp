/*
 * Holds the longer matrix operations: building a transform, bounding a transformed rectangle and
 * inverting.
 */
#include "runtime/Geometry.h"

namespace vexlo {

Matrix Matrix::compose(double tx, double ty, double sx, double sy, double rotationDeg)
{
    if (rotationDeg == 0)
        return {sx, 0, 0, sy, tx, ty};
    Matrix m = rotationDegrees(rotationDeg) * scaling(sx, sy);
    // The product of two purely linear matrices has no translation, so it can simply be set here.
    m.x0 = tx;
    m.y0 = ty;
    return m;
}

Rect Matrix::apply(Rect const& r) const
{
    Point const corners[4] = {apply(Point {r.x, r.y}), apply(Point {r.right(), r.y}), apply(Point {r.x, r.bottom()}),
        apply(Point {r.right(), r.bottom()})};
    double l = corners[0].x, t = corners[0].y, rr = corners[0].x, b = corners[0].y;
    for (auto const& c : corners) {
        l = std::min(l, c.x);
        t = std::min(t, c.y);
        rr = std::max(rr, c.x);
        b = std::max(b, c.y);
    }
    return {l, t, rr - l, b - t};
}

Matrix Matrix::inverted() const
{
    double const det = determinant();
    // The same threshold as isInvertible.
    if (std::abs(det) <= 1e-12)
        return {0, 0, 0, 0, 0, 0};
    double const id = 1.0 / det;
    Matrix m {yy * id, -yx * id, -xy * id, xx * id, 0, 0};
    // Chosen so that the original translation maps back to the origin: scale 2 with x0 = 10 gives
    // xx = 0.5 and x0 = -5.
    m.x0 = -(m.xx * x0 + m.xy * y0);
    m.y0 = -(m.yx * x0 + m.yy * y0);
    return m;
}

} // namespace vexlo
