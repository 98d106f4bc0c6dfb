// Hit attributes of the instanced object set: each hit's normal and barycentric
// differentials come from the tree of the object it was made on, computed there in object
// space and turned into the world. A packet may mix objects, so each object present answers
// for its own lanes through its tree's operations; the others are masked as misses.
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/KxSceneSolidDynamic.h"

using namespace kx;

namespace {

/// The objects that hold some hit of the packet, each once.
struct ObjectsPresent {
    int object[16];
    int count = 0;

    void Add(int o)
    {
        if (o < 0) return;
        for (int i = 0; i < count; ++i)
            if (object[i] == o) return;
        object[count++] = o;
    }
};

/// The packet's hits as object `o` sees them: the lanes of other objects become misses, so
/// that no record index of one tree is read in another.
void HitsOf(int o, const KxSSEIntersection* hit, const int (&laneObject)[4][4], KxSSEIntersection (&out)[4])
{
    for (int g = 0; g < 4; ++g) {
        out[g] = hit[g];
        for (int lane = 0; lane < 4; ++lane)
            if (laneObject[g][lane] != o) out[g].id[lane] = -1;
    }
}

Mask4 LanesOf(int o, const int (&laneObject)[4])
{
    return Int4(laneObject[0], laneObject[1], laneObject[2], laneObject[3]) == Int4(o);
}

}  // namespace

void KxSceneSolidDynamic::LaneObjects(const KxSSEIntersection& hit, int (&object)[4]) const
{
    for (int lane = 0; lane < 4; ++lane) {
        const int o = hit.obj[lane];
        object[lane] = hit.id[lane] >= 0 && o >= 0 && o < m_objects.count ? o : -1;
    }
}

void KxSceneSolidDynamic::NormalsBlock(KxSurfBlock& surface, const KxSSEIntersection* hit) const
{
    int laneObject[4][4];
    ObjectsPresent present;
    const KxSSEVec3f missed = {Float4(1.0f), Float4::Zero(), Float4::Zero()};
    for (int g = 0; g < 4; ++g) {
        LaneObjects(hit[g], laneObject[g]);
        for (int o : laneObject[g]) present.Add(o);
        const int(&id)[4] = hit[g].id;
        const int(&obj)[4] = laneObject[g];
        surface.coherent[g] = id[0] == id[1] && id[0] == id[2] && id[0] == id[3] && obj[0] == obj[1] &&
                              obj[0] == obj[2] && obj[0] == obj[3];
        surface.normal[g] = missed;
    }

    // Each object's normals in its own space, by its tree, then turned into the world. The
    // tree falls back to its face normal where interpolated vertex normals cancel.
    for (int k = 0; k < present.count; ++k) {
        const int o = present.object[k];
        KxSSEIntersection mine[4];
        HitsOf(o, hit, laneObject, mine);
        alignas(16) KxSurfBlock local;
        m_objects[o]->NormalsBlock(local, mine);
        for (int g = 0; g < 4; ++g) {
            const Mask4 lanes = LanesOf(o, laneObject[g]);
            if (None(lanes)) continue;
            KxSSEVec3f n = local.normal[g];
            if (o != 0) TransformNormL2W(o, n, n);
            surface.normal[g] = Select(lanes, n, surface.normal[g]);
        }
    }
}

void KxSceneSolidDynamic::DiffUV(KxSurfBlock& surface, const KxSSEIntersection* hit) const
{
    int laneObject[4][4];
    ObjectsPresent present;
    KxSurfUVDifferentials result[4];
    for (int g = 0; g < 4; ++g) {
        LaneObjects(hit[g], laneObject[g]);
        for (int o : laneObject[g]) present.Add(o);
        result[g] = {Float4::Zero(), Float4::Zero(), Float4::Zero(), Float4::Zero()};
    }

    // The hit-point differentials in each object's space, where its records turn them into
    // steps of u and v.
    for (int k = 0; k < present.count; ++k) {
        const int o = present.object[k];
        KxSSEIntersection mine[4];
        HitsOf(o, hit, laneObject, mine);
        alignas(16) KxSurfBlock local;
        for (int g = 0; g < 4; ++g) {
            local.coherent[g] = surface.coherent[g];
            local.diff[g] = surface.diff[g];
            if (o != 0) {
                TransformVectorW2L(o, local.diff[g].dPdx, local.diff[g].dPdx);
                TransformVectorW2L(o, local.diff[g].dPdy, local.diff[g].dPdy);
            }
        }
        m_objects[o]->DiffUV(local, mine);
        for (int g = 0; g < 4; ++g) {
            const Mask4 lanes = LanesOf(o, laneObject[g]);
            if (None(lanes)) continue;
            KxSurfUVDifferentials& r = result[g];
            const KxSurfUVDifferentials& l = local.duv[g];
            r = {Select(lanes, l.dudx, r.dudx), Select(lanes, l.dudy, r.dudy), Select(lanes, l.dvdx, r.dvdx),
                 Select(lanes, l.dvdy, r.dvdy)};
        }
    }

    // A coherent group that missed keeps what it had; missed lanes of other groups get 0.
    for (int g = 0; g < 4; ++g)
        if (!(surface.coherent[g] && hit[g].id[0] < 0)) surface.duv[g] = result[g];
}
