// Natural quads: two triangles of the mesh that together form an axis-aligned rectangle.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/scene/KxMetaGeometry.h"
#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace {

using Corners = std::array<KxVec3f, 3>;

/// The tolerance of the texture alignment of a natural quad's two triangles: 2^-9.
constexpr float kTextureAlignment = 0.001953125f;
/// A texture rectangle this close to (0, 0)-(1, 1) is stored as exactly that.
constexpr float kUnitSnap = 0.005f;

KxBoxf CornerBox(const Corners& c)
{
    KxBoxf box = KxBoxf::Empty();
    for (const KxVec3f& v : c) box.Grow(v);
    return box;
}

/// The sort key of a candidate triangle, in comparison order.
struct NaturalKey {
    int flatAxis;
    float plane;
    float area2;  ///< |(V2 - V0) x (V2 - V1)|^2
    KxBoxf box;
};

NaturalKey KeyOf(const KxSceneTriMesh& mesh, int t)
{
    Corners c = TriangleCorners(mesh, t);
    KxBoxf box = CornerBox(c);
    int k = FlatAxisOfBox(box);
    KxVec3f n = Cross(c[2] - c[0], c[2] - c[1]);
    return {k, k >= 0 ? box.min[k] : 0.0f, Dot(n, n), box};
}

int CompareFloats(float a, float b) { return a < b ? -1 : b < a ? 1 : 0; }

int CompareKeys(const NaturalKey& a, const NaturalKey& b)
{
    if (a.flatAxis != b.flatAxis) return a.flatAxis < b.flatAxis ? -1 : 1;
    if (int c = CompareFloats(a.plane, b.plane)) return c;
    if (int c = CompareFloats(a.area2, b.area2)) return c;
    for (int i = 0; i < 3; ++i)
        if (int c = CompareFloats(a.box.min[i], b.box.min[i])) return c;
    for (int i = 0; i < 3; ++i)
        if (int c = CompareFloats(a.box.max[i], b.box.max[i])) return c;
    return 0;
}

/// |(V0 - V1) x (V0 - V2)|^2, the area measure that pairs must share exactly.
float SquaredArea(const Corners& c)
{
    KxVec3f n = Cross(c[0] - c[1], c[0] - c[2]);
    return Dot(n, n);
}

/// A flat triangle two of whose three edges run along the in-plane axes: half a rectangle.
bool IsCandidate(const Corners& c, int k)
{
    if (k < 0) return false;
    int u = InPlaneU(k), v = InPlaneV(k);
    int parallel = 0;
    for (auto [i, j] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}})
        parallel += c[i][u] == c[j][u] || c[i][v] == c[j][v];
    return parallel == 2;
}

/// Together the two triangles touch every corner of the rectangle, and each end of their
/// shared diagonal twice.
bool FormRectangle(const Corners& a, const Corners& b, const KxBoxf& box, int k)
{
    int u = InPlaneU(k), v = InPlaneV(k);
    const float cu[4] = {box.min[u], box.max[u], box.max[u], box.min[u]};
    const float cv[4] = {box.min[v], box.min[v], box.max[v], box.max[v]};
    int hits[4] = {0, 0, 0, 0};
    for (const Corners* t : {&a, &b})
        for (const KxVec3f& p : *t)
            for (int i = 0; i < 4; ++i) hits[i] += p[u] == cu[i] && p[v] == cv[i];
    bool even = hits[0] == 1 && hits[1] == 2 && hits[2] == 1 && hits[3] == 2;
    bool odd = hits[0] == 2 && hits[1] == 1 && hits[2] == 2 && hits[3] == 1;
    return even || odd;
}

/// The texture mapping of the world's current object, when it is complete: texture
/// coordinates, a texture-index record for every triangle, and every index in range.
/// Anything less counts as no texture data.
const KxWMesh* CompleteTextureMapping(const KxWorld& world, int triangleCount)
{
    if (world.objects == nullptr || world.defaultObject < 0 || world.defaultObject >= world.objectCount) return nullptr;
    const KxWObject* object = world.objects[world.defaultObject];
    if (object == nullptr || object->mesh == nullptr) return nullptr;
    const KxWMesh* mesh = object->mesh;
    if (mesh->texCoords == nullptr || mesh->texIndex == nullptr || mesh->texIndexCount <= 4) return nullptr;
    if (mesh->texIndexCount < 4 + 4 * triangleCount) return nullptr;
    for (int t = 0; t < triangleCount; ++t)
        for (int i = 0; i < 3; ++i) {
            int index = mesh->texIndex[4 + 4 * t + i];
            if (index < 0 || index >= mesh->texCoordCount) return nullptr;
        }
    return mesh;
}

/// (s, t) of the triangle's three corners.
std::array<float, 6> CornerTexCoords(const KxWMesh& mesh, int t)
{
    std::array<float, 6> out;
    for (int i = 0; i < 3; ++i) {
        int index = mesh.texIndex[4 + 4 * t + i];
        out[2 * i] = mesh.texCoords[2 * index];
        out[2 * i + 1] = mesh.texCoords[2 * index + 1];
    }
    return out;
}

/// The state of one natural pass: the mesh, its materials and its texture mapping.
struct NaturalPass {
    KxSceneKDTree& tree;
    bool materials;
    const KxWMesh* mapping;

    const KxWMaterial* Material(int t) const { return tree.world->GetMaterial(t); }
    /// The material and texture of the quad of triangles a and b; false when their texture
    /// mappings do not follow the rectangle's axes.
    bool Surface(QuadRecord& q, int a, const Corners& ca, int b, const Corners& cb) const;
    /// Makes the quad of a and b, when they form one, into q.
    bool Pair(QuadRecord& q, int a, int b) const;
};

bool NaturalPass::Surface(QuadRecord& q, int a, const Corners& ca, int b, const Corners& cb) const
{
    q.materialKey = -1;
    if (!materials) return true;
    if (mapping != nullptr) {
        std::array<float, 6> ta = CornerTexCoords(*mapping, a), tb = CornerTexCoords(*mapping, b);
        int swap = 0;
        if (!TextureAlignmentTest(swap, q.flatAxis, ca.data(), ta.data(), kTextureAlignment)) return false;
        if (!TextureAlignmentTest(swap, q.flatAxis, cb.data(), tb.data(), kTextureAlignment)) return false;
        q.texSwap = swap;

        // The mapping of a, extended to the rectangle's two corners.
        int u = InPlaneU(q.flatAxis), v = InPlaneV(q.flatAxis);
        auto at = [&](float pu, float pv, float& s, float& t) {
            float w[2];
            Barycentric2D(w, u, v, ca[0], ca[1], ca[2], {pu, pv});
            float w2 = 1 - w[0] - w[1];
            s = ta[0] * w[0] + ta[2] * w[1] + ta[4] * w2;
            t = ta[1] * w[0] + ta[3] * w[1] + ta[5] * w2;
        };
        float* r = q.texRect;
        at(q.boxMin[u], q.boxMin[v], r[0], r[1]);
        at(q.boxMax[u], q.boxMax[v], r[2], r[3]);
        if (swap) std::swap(r[0], r[1]), std::swap(r[2], r[3]);
        if (std::fabs(r[0]) < kUnitSnap && std::fabs(r[1]) < kUnitSnap && std::fabs(r[2] - 1) < kUnitSnap &&
            std::fabs(r[3] - 1) < kUnitSnap) {
            r[0] = r[1] = 0;
            r[2] = r[3] = 1;
        }
        q.source0 = a;
        q.source1 = b;
    }
    q.materialKey = Material(a) != nullptr ? a : -1;
    return true;
}

bool NaturalPass::Pair(QuadRecord& q, int a, int b) const
{
    if (materials && Material(a) != Material(b)) return false;
    Corners ca = TriangleCorners(tree, a), cb = TriangleCorners(tree, b);
    KxBoxf box = CornerBox(ca);
    int k = FlatAxisOfBox(box);
    if (!FormRectangle(ca, cb, box, k)) return false;

    q = QuadRecord{};
    q.flatAxis = k;
    q.plane = box.min[k];
    for (int i = 0; i < 3; ++i) q.boxMin[i] = box.min[i], q.boxMax[i] = box.max[i];
    if (!Surface(q, a, ca, b, cb)) return false;
    q.facing = Cross(ca[0] - ca[1], ca[0] - ca[2])[k] > 0;
    return true;
}

/// The same rectangle, material and texture rectangle as the record before it.
bool RepeatsPrevious(const QuadRecord& q, const QuadRecord& previous)
{
    if (q.flatAxis != previous.flatAxis || q.plane != previous.plane || q.materialKey != previous.materialKey)
        return false;
    for (int i = 0; i < 4; ++i)
        if (q.texRect[i] != previous.texRect[i]) return false;
    for (int i = 0; i < 3; ++i)
        if (q.boxMin[i] != previous.boxMin[i] || q.boxMax[i] != previous.boxMax[i]) return false;
    return true;
}

}  // namespace

int CompareNaturalTriangles(const KxSceneTriMesh& mesh, int a, int b)
{
    return CompareKeys(KeyOf(mesh, a), KeyOf(mesh, b));
}

int FindNaturalQuads(KxSceneKDTree& tree)
{
    // Candidates, sorted so that triangles with the same box and area lie side by side.
    struct Candidate {
        int triangle;
        NaturalKey key;
    };
    std::vector<Candidate> candidates;
    for (int t = 0; t < tree.triangleCount; ++t) {
        NaturalKey key = KeyOf(tree, t);
        if (IsCandidate(TriangleCorners(tree, t), key.flatAxis)) candidates.push_back({t, key});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return CompareKeys(a.key, b.key) < 0; });
    int n = static_cast<int>(candidates.size());
    if (n < 2) return 1;

    bool materials = tree.world != nullptr && tree.world->hasMaterials != 0;
    NaturalPass pass{tree, materials, materials ? CompleteTextureMapping(*tree.world, tree.triangleCount) : nullptr};

    for (int i = 0; i + 1 < n; ++i) {
        const NaturalKey& ka = candidates[i].key;
        int a = candidates[i].triangle;
        float area = SquaredArea(TriangleCorners(tree, a));
        for (int j = i + 1; j < n; ++j) {
            // Only neighbours with the very same box and area can complete the rectangle.
            const NaturalKey& kb = candidates[j].key;
            int b = candidates[j].triangle;
            if (kb.flatAxis != ka.flatAxis || SquaredArea(TriangleCorners(tree, b)) != area || kb.plane != ka.plane ||
                !(kb.box == ka.box))
                break;
            QuadRecord q;
            if (!pass.Pair(q, a, b)) continue;
            int& count = tree.quadRecordCount;
            if (count == 0 || !RepeatsPrevious(q, tree.quadRecords[count - 1])) {
                tree.quadRecords[count++] = q;
                if (count == tree.quadRecordCapacity) return 0;
            }
            break;
        }
    }
    return 1;
}
