// Hit attributes of the kd-tree: shading normals, barycentric differentials for texture
// filtering, and the material flags that the kernels test.
#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/SurfaceNormals.h"
#include "kxtrace/scene/TriAccel.h"

using namespace kx;

namespace {

/// The change of (u, v) per pixel step for hit-point differentials a (along x) and b
/// (along y) on one triangle record: the record's weight formulas applied to the offsets.
struct UVSteps {
    Float4 dudx, dudy, dvdx, dvdy;
};

UVSteps StepsOnRecord(const TriAccelTriangle& r, const KxSSEVec3f& a, const KxSSEVec3f& b)
{
    const int u = r.U(), v = r.V();
    const Float4 e0(r.e1u), e1(r.e1v), e2(r.e0u), e3(r.e0v);
    return {e1 * a[u] - e0 * a[v], e1 * b[u] - e0 * b[v], e2 * a[v] - e3 * a[u], e2 * b[v] - e3 * b[u]};
}

/// Bit 7 of a material's flags: the surface lets shadow rays through.
constexpr int kMaterialShadowTransparent = 1 << 7;

}  // namespace

void KxSceneKDTree::NormalsBlock(KxSurfBlock& surface, const KxSSEIntersection* hit) const
{
    for (int g = 0; g < 4; ++g) {
        surface.coherent[g] = Coherent(hit[g]);
        GroupNormals(*this, hit[g], surface.coherent[g], surface.normal[g]);
    }
}

void KxSceneKDTree::DiffUV(KxSurfBlock& surface, const KxSSEIntersection* hit) const
{
    for (int g = 0; g < 4; ++g) {
        const KxSurfDifferentials& diff = surface.diff[g];
        KxSurfUVDifferentials& duv = surface.duv[g];
        if (surface.coherent[g]) {
            if (hit[g].id[0] < 0) continue;
            const UVSteps s = StepsOnRecord(records[hit[g].id[0]].tri, diff.dPdx, diff.dPdy);
            duv = {s.dudx, s.dudy, s.dvdx, s.dvdy};
            continue;
        }
        // Mixed group: each lane on its own record; missed lanes get 0.
        alignas(16) float out[4][4] = {};
        for (int lane = 0; lane < 4; ++lane) {
            const int id = hit[g].id[lane];
            if (id < 0) continue;
            const UVSteps s = StepsOnRecord(records[id].tri, diff.dPdx, diff.dPdy);
            out[0][lane] = s.dudx[lane], out[1][lane] = s.dudy[lane];
            out[2][lane] = s.dvdx[lane], out[3][lane] = s.dvdy[lane];
        }
        duv = {Float4::Load(out[0]), Float4::Load(out[1]), Float4::Load(out[2]), Float4::Load(out[3])};
    }
}

void KxSceneKDTree::GetMaterialPointers()
{
    ForgetMaterials();
    if (!world || triangleCount <= 0) return;
    materialTable_ = std::make_unique<KxWMaterial*[]>(static_cast<size_t>(triangleCount));
    materialCount_ = triangleCount;
    for (int i = 0; i < triangleCount; ++i) materialTable_[i] = world->GetMaterial(i);
}

void KxSceneKDTree::ForgetMaterials()
{
    materialTable_.reset();
    materialCount_ = 0;
}

int KxSceneKDTree::UpdateAttributes()
{
    if (!records || !triIndices || triangleCount <= 0) return 0;
    for (int i = 0; i < triangleCount; ++i) {
        uint32_t& word0 = records[i].tri.word0;
        word0 &= ~TriAccelTriangle::kMaterialFlags;
        const KxWMaterial* m = MaterialOf(i);
        if (!m) continue;
        // Ordered comparisons: a NaN sets nothing.
        if (m->reflectivity > 0) word0 |= TriAccelTriangle::kReflective;
        if (m->transparency > 0 && !(m->transparencyMode > 0)) word0 |= TriAccelTriangle::kTransparent;
        if (m->transparency > 0 && m->transparencyMode > 0) word0 |= TriAccelTriangle::kTransparentMode;
        if (m->flags & kMaterialShadowTransparent) word0 |= TriAccelTriangle::kShadowTransparent;
    }
    return 0;
}
