// The small triangle and texture tests with which the builder decides whether coplanar
// triangles form a wall or a textured rectangle. Coordinate equalities are exact.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <utility>

#include "kxworld/KxWorld.h"
#include "kxtrace/Kernel/BuilderGeometry.h"

namespace {

/// Equality in which an unordered comparison (a NaN) also counts as equal.
bool NotApart(float a, float b)
{
    return !(a < b || a > b);
}

bool Within(float x, float tolerance)
{
    return x >= -tolerance && x <= tolerance;
}

/// The mesh of the world's current object, or null.
const KxWMesh* CurrentObjectMesh(const KxWorld& world)
{
    if (!world.objects || world.defaultObject < 0 || world.defaultObject >= world.objectCount) return nullptr;
    const KxWObject* object = world.objects[world.defaultObject];
    return object ? object->mesh : nullptr;
}

}  // namespace

int CompareEdges(const KxVec3<float>& a0, const KxVec3<float>& a1, const KxVec3<float>& b0, const KxVec3<float>& b1)
{
    if (a0 == b0 && a1 == b1) return 1;
    if (a0 == b1 && a1 == b0) return -1;
    return 0;
}

double EdgeCross2D(const KxVec3<float>& a0, const KxVec3<float>& a1, const KxVec3<float>& b0, const KxVec3<float>& b1,
                   int u, int w)
{
    // Differences of floats are exact in double, so a zero here means exactly parallel.
    double au = double(a1[u]) - double(a0[u]), aw = double(a1[w]) - double(a0[w]);
    double bu = double(b1[u]) - double(b0[u]), bw = double(b1[w]) - double(b0[w]);
    return au * bw - aw * bu;
}

int SameCorners(const KxVec3<float>& a0, const KxVec3<float>& a1, const KxVec3<float>& a2, const KxVec3<float>& b0,
                const KxVec3<float>& b1, const KxVec3<float>& b2)
{
    auto inB = [&](const KxVec3<float>& p) { return p == b0 || p == b1 || p == b2; };
    return inB(a0) && inB(a1) && inB(a2);
}

double Cross2D(const KxPoint2f& a0, const KxPoint2f& a1, const KxPoint2f& b0, const KxPoint2f& b1)
{
    double ax = double(a1.x) - double(a0.x), ay = double(a1.y) - double(a0.y);
    double bx = double(b1.x) - double(b0.x), by = double(b1.y) - double(b0.y);
    return ax * by - ay * bx;
}

int TextureAlignmentTest(int& swap, int k, const KxVec3<float> corners[3], const float texture[6], float tolerance)
{
    const KxVec3<float>&p0 = corners[0], &p1 = corners[1], &p2 = corners[2];
    const float s0 = texture[0], t0 = texture[1], s1 = texture[2], t1 = texture[3], s2 = texture[4], t2 = texture[5];
    for (;;) {
        int u = InPlaneU(k), w = InPlaneV(k);
        if (swap) std::swap(u, w);
        // s is linear in u alone when the slopes along P0 -> P1 and P1 -> P2 agree; t in w.
        float du = (p2[u] - p1[u]) * (s1 - s0) - (p1[u] - p0[u]) * (s2 - s1);
        if (Within(du, tolerance)) {
            float dw = (p2[w] - p1[w]) * (t1 - t0) - (p1[w] - p0[w]) * (t2 - t1);
            if (Within(dw, tolerance)) return 1;
        }
        if (swap) return 0;
        swap = 1;
    }
}

void Barycentric2D(float out[2], int u, int w, const KxVec3<float>& p0, const KxVec3<float>& p1,
                   const KxVec3<float>& p2, const KxPoint2f& point)
{
    out[0] = out[1] = 0;
    const float x = point.x, y = point.y;
    float den = (p1[u] - p0[u]) * (p2[w] - p0[w]) - (p2[u] - p0[u]) * (p1[w] - p0[w]);
    // A projection without area has no weights; they stay 0 rather than becoming NaN.
    if (den == 0) return;
    out[0] = ((p1[u] - x) * (p2[w] - y) - (p2[u] - x) * (p1[w] - y)) / den;
    out[1] = ((p2[u] - x) * (p0[w] - y) - (p0[u] - x) * (p2[w] - y)) / den;
}

int SameVertexSet(int a0, int a1, int a2, int b0, int b1, int b2)
{
    // Equal sets have equal sums: nearly every pair of different triangles differs there,
    // without the sorts.
    if (std::int64_t{a0} + a1 + a2 != std::int64_t{b0} + b1 + b2) return 0;
    int a[3] = {a0, a1, a2}, b[3] = {b0, b1, b2};
    std::sort(a, a + 3);
    std::sort(b, b + 3);
    return std::equal(a, a + 3, b);
}

float MeanProjectedAreaRatio(const AlignedIntArray& list, MeshView mesh, const TKxBox<double>& box)
{
    const float ex = static_cast<float>(box.max.x - box.min.x);
    const float ey = static_cast<float>(box.max.y - box.min.y);
    const float ez = static_cast<float>(box.max.z - box.min.z);
    const float faceArea[3] = {ey * ez, ez * ex, ex * ey};
    float maxA = 0, minA = FLT_MAX;
    for (float a : faceArea)
        if (a > 0) maxA = std::max(maxA, a), minA = std::min(minA, a);
    if (maxA == 0) minA = 0;
    const double h = (double(maxA) - double(minA)) * 0.5;

    float sum = 0;
    for (int t : list) {
        float best = FLT_MAX;
        for (int a = 0; a < 3; ++a) {
            if (!(faceArea[a] > 0)) continue;
            KxVec3<float> projected[3];
            for (int c = 0; c < 3; ++c) {
                projected[c] = mesh.Corner(t, c);
                projected[c][a] = 0;
            }
            float ratio = static_cast<float>(h / double(maxA) + TriangleArea(projected)) / faceArea[a];
            best = std::min(best, ratio);
        }
        sum += best;
    }
    // An empty list gives 0 / 0, a NaN, which every "greater than" test of a caller rejects.
    return sum / static_cast<float>(list.count);
}

int ProjectsToAxisSegment(const KxVec3<float> corners[3], int u, int w)
{
    const KxVec3<float>&p0 = corners[0], &p1 = corners[1], &p2 = corners[2];
    int equal = NotApart(p0[u], p1[u]) + NotApart(p0[w], p2[w]) + NotApart(p1[u], p2[u]) + NotApart(p1[w], p0[w]) +
                NotApart(p2[u], p0[u]) + NotApart(p2[w], p1[w]);
    return equal == 4;
}

const float* CurrentObjectTexCoords(const KxWorld& world)
{
    const KxWMesh* mesh = CurrentObjectMesh(world);
    return mesh ? mesh->texCoords : nullptr;
}

const int* CurrentObjectTexIndexRecords(const KxWorld& world)
{
    // Four guard ints precede the first record; a shorter array holds no record.
    constexpr int kGuardInts = 4;
    const KxWMesh* mesh = CurrentObjectMesh(world);
    if (!mesh || !mesh->texIndex || mesh->texIndexCount <= kGuardInts) return nullptr;
    return mesh->texIndex + kGuardInts;
}
