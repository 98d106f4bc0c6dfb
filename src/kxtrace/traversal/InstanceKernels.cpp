// Intersections of the instanced object set. Every operation is one pass of the loop over
// instances: the packet's rays are carried into each object's space (the ray parameter is
// unchanged by a rigid transform, so hit distances of different objects compare directly),
// the object's tree kernel runs, and the world rays come back. The trees' own nearest-hit
// rule merges the objects; the set only tags the lanes whose distance an object changed.
#include <cstring>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/KxSceneSolidDynamic.h"
#include "kxtrace/traversal/Rays.h"

using namespace kx;

/// What an operation carries into an object's space and how it treats the objects.
struct KxSceneSolidDynamic::Query {
    Origins origins;     ///< which origin vectors the tree kernel reads
    int first, groups;   ///< the groups of the packet the operation traces
    int excluded;        ///< flag bits that hide an object (whole-packet forms), else 0
    int (KxSceneSolidDynamic::*cull)(const KxSSEIBlock&, const TKxBox<float>&) const;  ///< world-box test, or null
    bool tags;           ///< nearest hits: write obj; else occlusion, which stops once all are occluded
};

namespace {

/// The packet's rays in one object's space for the lifetime of the frame; the world rays
/// are put back bit for bit when it ends.
class LocalFrame {
public:
    LocalFrame(const KxSceneSolidDynamic& set, int object, KxSSEIBlock& block, Origins origins, int first, int groups)
        : block_(block), origins_(origins), first_(first), groups_(groups)
    {
        for (int g = 0; g < groups; ++g) {
            KxSSEVec3f& dir = block.group[first + g].dir;
            dir_[g] = dir;
            set.TransformVectorW2L(object, dir, dir);
        }
        for (int k = 0; k < OriginCount(); ++k) {
            KxSSEVec3f& origin = Origin(k);
            org_[k] = origin;
            set.TransformPointW2L(object, origin, origin);
        }
    }
    ~LocalFrame()
    {
        for (int g = 0; g < groups_; ++g) block_.group[first_ + g].dir = dir_[g];
        for (int k = 0; k < OriginCount(); ++k) Origin(k) = org_[k];
    }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

private:
    int OriginCount() const { return origins_ == Origins::kOwn ? groups_ : 1; }
    KxSSEVec3f& Origin(int k)
    {
        switch (origins_) {
            case Origins::kCommon: return block_.origin;
            case Origins::kGroup0: return block_.group[0].org;
            default: return block_.group[first_ + k].org;
        }
    }

    KxSSEIBlock& block_;
    Origins origins_;
    int first_, groups_;
    KxSSEVec3f dir_[4], org_[4];
};

/// True when no lane of the traced groups is still unoccluded (id -1).
bool AllOccluded(const KxSSEIBlock& block, int first, int groups)
{
    for (int g = first; g < first + groups; ++g)
        if (Any(Int4::Load(block.hit[g].id) == Int4(-1))) return false;
    return true;
}

/// The nearest-hit forms own obj in the lanes they trace: 0 until another object is nearer.
void ClearObjects(KxSSEIBlock& block, int first, int groups)
{
    for (int g = first; g < first + groups; ++g) {
        KxSSEIntersection& h = block.hit[g];
        const Mask4 traced = Float4::Load(h.t) > Float4::Zero();
        Select(traced, Int4::Zero(), Int4::Load(h.obj)).Store(h.obj);
    }
}

}  // namespace

template <class Trace>
void KxSceneSolidDynamic::ForEachObject(KxSSEIBlock& block, const Query& q, Trace trace) const
{
    if (q.tags) ClearObjects(block, q.first, q.groups);
    for (int i = 0; i < m_objects.count; ++i) {
        if (!q.tags && AllOccluded(block, q.first, q.groups)) return;
        // Culling on the world rays, before anything is transformed.
        if (m_flags[i] & q.excluded) continue;
        if (i > 0 && q.cull && !(this->*q.cull)(block, *m_worldBoxes[i])) continue;
        if (i == 0) {
            trace(*m_objects[0]);
            continue;
        }
        alignas(16) float before[4][4];
        for (int g = 0; g < q.groups; ++g) std::memcpy(before[g], block.hit[q.first + g].t, sizeof before[g]);
        {
            LocalFrame frame(*this, i, block, q.origins, q.first, q.groups);
            trace(*m_objects[i]);
        }
        // A lane whose distance changed, bit for bit, took its hit from object i.
        if (q.tags) {
            for (int g = 0; g < q.groups; ++g) {
                KxSSEIntersection& h = block.hit[q.first + g];
                const Mask4 changed = ~(AsInt(Float4::Load(h.t)) == AsInt(Float4::Load(before[g])));
                Select(changed, Int4(i), Int4::Load(h.obj)).Store(h.obj);
            }
        }
    }
}

int KxSceneSolidDynamic::IntersectEyeBlock(KxSSEIBlock& block) const
{
    const Query q{Origins::kCommon, 0, 4, kHidden, &KxSceneSolidDynamic::IntersectEyeBB, true};
    ForEachObject(block, q, [&](const KxSceneKDTree& tree) { tree.IntersectEyeBlock(block); });
    return 0;
}

int KxSceneSolidDynamic::IntersectEye4x4(KxSSEIBlock& block) const
{
    IntersectEyeBlock(block);
    return 1;
}

int KxSceneSolidDynamic::IntersectEye4x1(KxSSEIBlock& block, int sel) const
{
    const Query q{Origins::kCommon, SelectedGroup(sel), 1, 0, nullptr, true};
    ForEachObject(block, q, [&](const KxSceneKDTree& tree) { tree.IntersectEye4x1(block, sel); });
    return 0;
}

int KxSceneSolidDynamic::IntersectTransparency4x4(KxSSEIBlock&) const { return 0; }

int KxSceneSolidDynamic::IntersectTransparency4x1(KxSSEIBlock&, int) const { return 0; }

int KxSceneSolidDynamic::IntersectBlock(KxSSEIBlock& block) const
{
    const Query q{Origins::kOwn, 0, 4, kHidden, &KxSceneSolidDynamic::IntersectBB, true};
    ForEachObject(block, q, [&](const KxSceneKDTree& tree) { tree.IntersectBlock(block); });
    return 0;
}

int KxSceneSolidDynamic::Intersect4x4(KxSSEIBlock& block) const
{
    IntersectBlock(block);
    return 1;
}

int KxSceneSolidDynamic::Intersect4x1(KxSSEIBlock& block, int sel) const
{
    const Query q{Origins::kOwn, SelectedGroup(sel), 1, 0, nullptr, true};
    ForEachObject(block, q, [&](const KxSceneKDTree& tree) { tree.Intersect4x1(block, sel); });
    return 0;
}

int KxSceneSolidDynamic::IntersectAnyBlock(KxSSEIBlock& block) const
{
    // A cache slot names a record of one tree; it has no meaning across objects.
    int* const cache = block.occluderCache;
    block.occluderCache = nullptr;
    const Query q{Origins::kGroup0, 0, 4, kHidden | kCastsNoShadow, &KxSceneSolidDynamic::IntersectAnyBB, false};
    ForEachObject(block, q, [&](const KxSceneKDTree& tree) { tree.IntersectAnyBlock(block); });
    block.occluderCache = cache;
    return 1;
}

int KxSceneSolidDynamic::IntersectAny4x4(KxSSEIBlock& block) const
{
    IntersectAnyBlock(block);
    return 0;
}

int KxSceneSolidDynamic::IntersectAny4x1(KxSSEIBlock& block, int sel) const
{
    int* const cache = block.occluderCache;
    block.occluderCache = nullptr;
    const int g = SelectedGroup(sel);
    const Query q{Origins::kGroup0, g, 1, 0, nullptr, false};
    ForEachObject(block, q, [&](const KxSceneKDTree& tree) { tree.IntersectAny4x1(block, sel); });
    block.occluderCache = cache;
    return 0;
}

int KxSceneSolidDynamic::IntersectAnyDiffOriginBlock(KxSSEIBlock& block) const
{
    // These segments may end beyond 1, so the unbounded box test culls them.
    const Query q{Origins::kOwn, 0, 4, kHidden | kCastsNoShadow, &KxSceneSolidDynamic::IntersectBB, false};
    ForEachObject(block, q, [&](const KxSceneKDTree& tree) { tree.IntersectAnyDiffOriginBlock(block); });
    return 1;
}
