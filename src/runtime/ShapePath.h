#pragma once
// Builds a shape figure's outline as the current cairo path (shared by drawing and hit tests).

typedef struct _cairo cairo_t;

namespace vexlo {

struct Figure;
void appendFigurePath(cairo_t* cr, Figure const& figure);

} // namespace vexlo
