// The object set of instanced rigid objects: per-object transforms, world boxes, the
// transforms between world and object space, and the box tests that cull whole packets.
#include "kxtrace/traversal/KxSceneSolidDynamic.h"

#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/Rays.h"

using namespace kx;

namespace {

KxSSEMatrix3f Broadcast(const KxMatrix3f& r)
{
    KxSSEMatrix3f b;
    for (int k = 0; k < 9; ++k) b.m[k] = Float4(r.m[k]);
    return b;
}

/// R^T v with the broadcast rotation: column c of R dotted with v.
KxSSEVec3f TransposedTimes(const KxSSEMatrix3f& r, const KxSSEVec3f& v)
{
    const Float4* m = r.m;
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

/// Where the rays of group g of a box test start.
enum class BoxOrigin { kCommon, kGroup0, kOwn };

/// 1 when some ray of the packet meets `box` in [0, limit]: the slab test with the clamped
/// reciprocals, so a zero component gives huge but finite distances and no 0 * inf.
int PacketMeetsBox(const KxSSEIBlock& block, const TKxBox<float>& box, BoxOrigin from, Float4 limit)
{
    for (int g = 0; g < 4; ++g) {
        const KxSSEVec3f& o = from == BoxOrigin::kCommon ? block.origin
                              : from == BoxOrigin::kGroup0 ? block.group[0].org
                                                           : block.group[g].org;
        const KxSSEVec3f inv = Reciprocals(block.group[g].dir);
        Float4 near = Float4::Zero(), far = limit;
        for (int a = 0; a < 3; ++a) {
            const Float4 origin = from == BoxOrigin::kOwn ? o[a] : Float4(o[a][0]);
            const Float4 t0 = (Float4(box.min[a]) - origin) * inv[a];
            const Float4 t1 = (Float4(box.max[a]) - origin) * inv[a];
            near = Max(near, Min(t0, t1));
            far = Min(far, Max(t0, t1));
        }
        // A ray misses when far < near; a NaN leaves it in, on the safe side.
        if (Any(~(far < near))) return 1;
    }
    return 0;
}

}  // namespace

KxSceneSolidDynamic::~KxSceneSolidDynamic()
{
    // Each array by its own count: a host that placed trees in m_objects directly may not
    // have given them their records yet (InitMatrix does).
    for (KxVec3<float>* t : m_translations) delete t;
    for (KxSSEMatrix3f* r : m_rotationsSSE) delete r;
    for (TKxBox<float>* b : m_worldBoxes) delete b;
    for (KxMatrix3f* r : m_rotations) delete r;
}

int KxSceneSolidDynamic::AddObject(const KxSceneKDTree* tree, const KxMatrix3f* rotation, const KxVec3<float>* translation)
{
    const int index = m_objects.count;
    m_objects.push_back(tree);
    KxMatrix3f* r = new KxMatrix3f(rotation ? *rotation : KxMatrix3f::Identity());
    m_rotations.push_back(r);
    m_rotationsSSE.push_back(new KxSSEMatrix3f(Broadcast(*r)));
    m_translations.push_back(new KxVec3<float>(translation ? *translation : KxVec3<float>{0, 0, 0}));
    m_worldBoxes.push_back(new TKxBox<float>(TKxBox<float>::Empty()));
    m_flags.push_back(0);
    return index;
}

void KxSceneSolidDynamic::SetRotation(int index, const KxMatrix3f* rotation)
{
    if (index < 0 || index >= m_objects.count || !rotation) return;
    *m_rotationsSSE[index] = Broadcast(*rotation);
    *m_rotations[index] = *rotation;
}

void KxSceneSolidDynamic::SetTranslation(int index, const KxVec3<float>* translation)
{
    if (index < 0 || index >= m_objects.count || !translation) return;
    *m_translations[index] = *translation;
}

void KxSceneSolidDynamic::InitMatrix()
{
    if (m_translations.count > 0) {
        for (int i = 0; i < m_translations.count; ++i) *m_translations[i] = {0, 0, 0};
        return;
    }
    // Trees placed without their records: give each the records of a new object.
    for (int i = 0; i < m_objects.count; ++i) {
        m_rotations.push_back(new KxMatrix3f(KxMatrix3f::Identity()));
        m_rotationsSSE.push_back(new KxSSEMatrix3f(Broadcast(KxMatrix3f::Identity())));
        m_translations.push_back(new KxVec3<float>{0, 0, 0});
        m_worldBoxes.push_back(new TKxBox<float>(TKxBox<float>::Empty()));
        m_flags.push_back(0);
    }
}

void KxSceneSolidDynamic::TransformBB()
{
    for (int i = 0; i < m_objects.count; ++i) {
        const KxMatrix3f& m = *m_rotations[i];
        const TKxBox<float>& local = m_objects[i]->box;
        const KxVec3f e = local.max - local.min;
        // Each row spreads the box's extent by its positive elements upwards and by its
        // negative ones downwards: the exact box of the eight turned corners.
        KxVec3f lo{0, 0, 0}, hi{0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                const float spread = m(r, c) * e[c];
                if (m(r, c) >= 0)
                    hi[r] += spread;
                else
                    lo[r] += spread;
            }
        const KxVec3f p = m * local.min + *m_translations[i];
        *m_worldBoxes[i] = {p + lo, p + hi};
    }
}

void KxSceneSolidDynamic::TransformPointW2L(int index, const KxSSEVec3f& in, KxSSEVec3f& out) const
{
    out = TransposedTimes(*m_rotationsSSE[index], in - Splat(*m_translations[index]));
}

void KxSceneSolidDynamic::TransformVectorW2L(int index, const KxSSEVec3f& in, KxSSEVec3f& out) const
{
    out = TransposedTimes(*m_rotationsSSE[index], in);
}

void KxSceneSolidDynamic::TransformVectorW2L_3f(int index, const KxVec3<float>& in, KxVec3<float>& out) const
{
    out = m_rotations[index]->Transposed() * in;
}

void KxSceneSolidDynamic::TransformNormL2W(int index, const KxSSEVec3f& in, KxSSEVec3f& out) const
{
    const Float4* m = m_rotationsSSE[index]->m;
    const KxSSEVec3f n = in;
    out = {m[0] * n.x + m[1] * n.y + m[2] * n.z, m[3] * n.x + m[4] * n.y + m[5] * n.z,
           m[6] * n.x + m[7] * n.y + m[8] * n.z};
}

void KxSceneSolidDynamic::TransformNormL2W_3f(int index, const KxVec3<float>& in, KxVec3<float>& out) const
{
    out = *m_rotations[index] * in;
}

int KxSceneSolidDynamic::IntersectEyeBB(const KxSSEIBlock& block, const TKxBox<float>& worldBox) const
{
    return PacketMeetsBox(block, worldBox, BoxOrigin::kCommon, kSSE.fltMax);
}

int KxSceneSolidDynamic::IntersectAnyBB(const KxSSEIBlock& block, const TKxBox<float>& worldBox) const
{
    return PacketMeetsBox(block, worldBox, BoxOrigin::kGroup0, kSSE.one);
}

int KxSceneSolidDynamic::IntersectBB(const KxSSEIBlock& block, const TKxBox<float>& worldBox) const
{
    return PacketMeetsBox(block, worldBox, BoxOrigin::kOwn, kSSE.fltMax);
}
