#pragma once
// A generated house: two storeys of rooms with axis-aligned walls, doors and windows, boxes
// for furniture and a slanted roof. Large flat walls suit rectangle occluders, and the doors
// and windows leave openings that rays must find.
#include <cmath>

#include "TestScenes.h"

namespace kxtest {

/// Builds the house triangle by triangle.
class HouseBuilder {
public:
    /// The rectangle [u0, u1] x [v0, v1] in the plane where axis k equals `at`, split into
    /// split x split squares of two triangles each.
    void Rect(int k, float at, float u0, float u1, float v0, float v1, int split = 1)
    {
        const int ua = (k + 1) % 3, va = (k + 2) % 3;
        for (int i = 0; i < split; ++i)
            for (int j = 0; j < split; ++j) {
                const float a0 = u0 + (u1 - u0) * i / split, a1 = u0 + (u1 - u0) * (i + 1) / split;
                const float b0 = v0 + (v1 - v0) * j / split, b1 = v0 + (v1 - v0) * (j + 1) / split;
                auto p = [&](float a, float b) {
                    KxVec3f q{0, 0, 0};
                    q[k] = at, q[ua] = a, q[va] = b;
                    return q;
                };
                scene.push_back({p(a0, b0), p(a1, b0), p(a1, b1)});
                scene.push_back({p(a0, b0), p(a1, b1), p(a0, b1)});
            }
    }
    /// A wall in the plane axis k = at over [u0, u1] x [v0, v1] with one rectangular opening.
    void WallWithOpening(int k, float at, float u0, float u1, float v0, float v1, float hu0, float hu1, float hv0,
                         float hv1)
    {
        Rect(k, at, u0, hu0, v0, v1, cells);
        Rect(k, at, hu1, u1, v0, v1, cells);
        Rect(k, at, hu0, hu1, v0, hv0, cells);
        Rect(k, at, hu0, hu1, hv1, v1, cells);
    }
    /// An axis-aligned box.
    void Box(KxVec3f lo, KxVec3f hi)
    {
        for (int k = 0; k < 3; ++k) {
            const int ua = (k + 1) % 3, va = (k + 2) % 3;
            Rect(k, lo[k], lo[ua], hi[ua], lo[va], hi[va]);
            Rect(k, hi[k], lo[ua], hi[ua], lo[va], hi[va]);
        }
    }
    Scene scene;
    int cells = 1;  ///< squares a side of each wall piece
};

/// The house: 20 x 16 units, storeys 3 units high, rooms split by walls with doors.
/// Rect's in-plane axes are (k + 1) % 3 and (k + 2) % 3: for x walls (y, z), y walls (z, x),
/// z walls (x, y). `detail` above 1 splits every wall piece into detail x detail squares and
/// furnishes each storey with detail x detail small boxes (chairs, shelves).
inline Scene House(int detail = 1)
{
    HouseBuilder h;
    h.cells = detail;
    for (int storey = 0; storey < 2; ++storey) {
        const float y0 = 3.0f * storey, y1 = y0 + 3;
        h.Rect(1, y0, 0, 16, 0, 20, 4);  // floor: (z, x)
        // Outer walls with a window each.
        h.WallWithOpening(0, 0, y0, y1, 0, 16, y0 + 1, y0 + 2, 6, 9);
        h.WallWithOpening(0, 20, y0, y1, 0, 16, y0 + 1, y0 + 2.2f, 3, 5);
        h.WallWithOpening(2, 0, 0, 20, y0, y1, 12, 15, y0 + 1, y0 + 2);
        h.WallWithOpening(2, 16, 0, 20, y0, y1, 4, 6, y0 + 1, y0 + 2);
        // Inner walls with doors.
        h.WallWithOpening(0, 10, y0, y1, 0, 16, y0, y0 + 2.2f, 3, 4.2f);
        h.WallWithOpening(2, 8, 0, 10, y0, y1, 6, 7, y0, y0 + 2.1f);
        // Furniture.
        h.Box({2, y0, 2}, {4, y0 + 0.8f, 3.5f});
        h.Box({13, y0, 11}, {14.5f, y0 + 1.6f, 12});
        for (int i = 0; i < detail && detail > 1; ++i)
            for (int j = 0; j < detail; ++j) {
                const float x = 11 + 8.0f * i / detail, z = 1 + 6.0f * j / detail, size = 3.0f / detail;
                h.Box({x, y0, z}, {x + size, y0 + 0.4f + 0.1f * ((i + j) % 5), z + size});
            }
    }
    h.Rect(1, 6, 0, 16, 0, 20, 2);  // the attic floor
    // The roof: two slanted planes meeting at the ridge over z = 8.
    const KxVec3f a{0, 6, 0}, b{20, 6, 0}, c{20, 9, 8}, d{0, 9, 8}, e{20, 6, 16}, f{0, 6, 16};
    h.scene.push_back({a, b, c});
    h.scene.push_back({a, c, d});
    h.scene.push_back({d, c, e});
    h.scene.push_back({d, e, f});
    return h.scene;
}

}  // namespace kxtest
