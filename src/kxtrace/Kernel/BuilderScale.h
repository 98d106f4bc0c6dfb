#pragma once
// The scale at which the builder sees a mesh. Its lengths (what counts as a flat cell, a thin
// axis, a sliver next to a face, the intersection tolerance's floor, the smallest occluder
// rectangle) and its single-precision areas and costs suit scenes from about half a unit
// to a billion units wide. A scene outside that band is built as if it were scaled by a power
// of two into it: such a scaling is exact, so the tree is the one the scaled scene would get,
// and its planes and boxes are scaled back, exactly again, before the tree is used.
#include <vector>

#include "kxtrace/common/KxBox.h"
#include "kxtrace/Kernel/BuilderGeometry.h"

struct KDTreeCell;

/// The exponent e such that the scene of `box`, scaled by 2^e, has a largest extent within
/// the builder's band: 0 for a scene in the band, an empty box or a single point.
int BuilderScaleExponent(const TKxBox<float>& box);

/// The mesh as the builder sees it: `mesh` itself when `exponent` is 0, else a copy of its
/// vertices and box scaled by 2^exponent (the indices stay the mesh's own). Lives as long as
/// the build that reads `View()`.
class ScaledBuilderMesh {
public:
    ScaledBuilderMesh(const BuilderMesh& mesh, int exponent);
    const BuilderMesh& View() const { return view_; }

private:
    std::vector<KxVec3<float>> vertices_;
    BuilderMesh view_;
};

/// Scales every split plane and box of the cell tree below and at `cell` by 2^exponent.
void ScaleCellTree(KDTreeCell* cell, int exponent);
