#pragma once
// Reading and writing single lanes of a packet's four-lane vectors in tests.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"

namespace kxtest {

inline KxVec3f Lane(const KxSSEVec3f& v, int lane) { return {v.x[lane], v.y[lane], v.z[lane]}; }

inline void SetLane(KxSSEVec3f& v, int lane, const KxVec3f& p)
{
    alignas(16) float x[4], y[4], z[4];
    v.x.Store(x), v.y.Store(y), v.z.Store(z);
    x[lane] = p.x, y[lane] = p.y, z[lane] = p.z;
    v = {kx::Float4::Load(x), kx::Float4::Load(y), kx::Float4::Load(z)};
}

/// Ray r = 4 g + lane of a packet.
inline void SetRay(KxSSEIBlock& block, int r, const KxVec3f& origin, const KxVec3f& dir)
{
    SetLane(block.group[r / 4].org, r % 4, origin);
    SetLane(block.group[r / 4].dir, r % 4, dir);
}

}  // namespace kxtest
