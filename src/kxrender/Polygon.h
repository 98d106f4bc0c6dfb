#pragma once
#include <array>
#include <vector>

#include "kxrender/HostScene.h"

namespace kxrender {

/// Splits a planar polygon of n >= 3 corners into n - 2 triangles of corner positions
/// 0 .. n - 1, keeping the polygon's winding. A convex polygon gives the fan (0, 1, 2),
/// (0, 2, 3), ...; a concave one is cut into ears, so no triangle covers the outside.
/// A polygon with no area, or one that is not simple, falls back to the fan.
std::vector<std::array<int, 3>> TriangulatePolygon(const std::vector<Point>& corners);

}  // namespace kxrender
