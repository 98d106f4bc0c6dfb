#pragma once
// The U, V, T vectors that the kinds whose update function applies the materials write
// after their light or placeholder vectors.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"

namespace kx {

/// Writes the hit's barycentric u, v and its record index (an int, -1 for a miss) as three
/// vectors at `out`. A missed lane's u and v are whatever the preset left: they mean nothing.
inline void StoreHitUVT(float* out, const KxSSEIntersection& hit)
{
    Float4::Load(hit.u).Store(out);
    Float4::Load(hit.v).Store(out + 4);
    Int4::Load(hit.id).Store(reinterpret_cast<int*>(out + 8));
}

}  // namespace kx
