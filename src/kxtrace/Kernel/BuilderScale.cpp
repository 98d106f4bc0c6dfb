#include "kxtrace/Kernel/BuilderScale.h"

#include <algorithm>
#include <cmath>

#include "kxtrace/Kernel/KDTreeCell.h"

namespace {

/// The band of largest scene extents, as powers of two, that the builder takes as they are:
/// 1/2 to 2^30 units. Below it the absolute lengths of the builder would swallow the scene;
/// above it its float areas times triangle counts would leave the float range.
constexpr int kSmallestPlainExponent = -1;
constexpr int kLargestPlainExponent = 30;

KxVec3<float> Scaled(const KxVec3<float>& p, int exponent)
{
    return {std::ldexp(p.x, exponent), std::ldexp(p.y, exponent), std::ldexp(p.z, exponent)};
}

}  // namespace

int BuilderScaleExponent(const TKxBox<float>& box)
{
    KxVec3<float> e = box.Extent();
    float largest = std::max({e.x, e.y, e.z});
    if (!(largest > 0) || !std::isfinite(largest)) return 0;
    // largest lies in [2^(x - 1), 2^x).
    int x = 0;
    std::frexp(largest, &x);
    if (x - 1 < kSmallestPlainExponent) return kSmallestPlainExponent - (x - 1);
    if (x > kLargestPlainExponent) return kLargestPlainExponent - x;
    return 0;
}

ScaledBuilderMesh::ScaledBuilderMesh(const BuilderMesh& mesh, int exponent) : view_(mesh)
{
    if (exponent == 0) return;
    vertices_.resize(static_cast<std::size_t>(std::max(mesh.vertexCount, 0)));
    for (std::size_t i = 0; i < vertices_.size(); ++i) vertices_[i] = Scaled(mesh.vertices[i], exponent);
    view_.vertices = vertices_.data();
    view_.scaleExponent = mesh.scaleExponent + exponent;
    if (!(mesh.box.min.x > mesh.box.max.x)) view_.box = {Scaled(mesh.box.min, exponent), Scaled(mesh.box.max, exponent)};
}

void ScaleCellTree(KDTreeCell* cell, int exponent)
{
    if (exponent == 0) return;
    // A box still empty stays the empty box: its float extremes would scale to infinities.
    if (!(cell->box.min.x > cell->box.max.x)) cell->box = {Scaled(cell->box.min, exponent), Scaled(cell->box.max, exponent)};
    if (cell->IsLeaf()) return;
    cell->split = std::ldexp(cell->split, exponent);
    ScaleCellTree(&cell->children[0], exponent);
    ScaleCellTree(&cell->children[1], exponent);
}
