#include "kxtrace/scene/KxMeshUtilities.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace {

/// Spreading stops this many triangles away from the seed, so the recursion stays bounded.
constexpr int kMaxFloodDepth = 500;
/// Triangles listed per vertex at first; a vertex with more makes the table grow by 4.
constexpr int kFirstSlots = 6;
constexpr int kSlotStep = 4;

/// The corner orders of one mesh, and the triangles listed per vertex.
class WindingUnifier {
public:
    explicit WindingUnifier(KxSceneTriMesh& mesh) : mesh_(mesh), done_(static_cast<std::size_t>(mesh.triangleCount)) {}

    bool Run(const float* box);

private:
    int* Corners(int t) { return mesh_.triIndices + 4 * t; }
    const KxVec3f& Vertex(int t, int c) { return mesh_.vertices[Corners(t)[c]]; }
    KxVec3f Normal(int t) { return Cross(Vertex(t, 1) - Vertex(t, 0), Vertex(t, 2) - Vertex(t, 0)); }
    void Turn(int t) { std::swap(Corners(t)[1], Corners(t)[2]); }

    bool TurnIntoBox(int t, const float* box);
    bool Register(const float* box);
    bool Listed(int vertex, int t) const;
    int NextSeed();
    void FloodWinding(int t, int depth);

    KxSceneTriMesh& mesh_;
    std::vector<char> done_;
    int slots_ = kFirstSlots;
    std::vector<int> table_;  ///< slots_ triangle numbers per vertex, -1 free
};

bool WindingUnifier::TurnIntoBox(int t, const float* box)
{
    // The first of z, y, x on which the triangle is flat; it must lie in that face of the box.
    for (int f = 2; f >= 0; --f) {
        float c = Vertex(t, 0)[f];
        if (Vertex(t, 1)[f] != c || Vertex(t, 2)[f] != c) continue;
        bool onMin = c == box[f], onMax = c == box[3 + f];
        float n = Normal(t)[f];
        if ((n > 0 && onMax) || (n < 0 && onMin)) {
            Turn(t);
            return true;
        }
        return false;
    }
    return false;
}

bool WindingUnifier::Register(const float* box)
{
    for (;;) {
        table_.assign(static_cast<std::size_t>(mesh_.vertexCount) * slots_, -1);
        bool full = false;
        for (int t = 0; t < mesh_.triangleCount && !full; ++t) {
            if (box != nullptr && TurnIntoBox(t, box)) {
                done_[t] = 1;
                continue;
            }
            for (int c = 0; c < 3 && !full; ++c) {
                int* slot = table_.data() + static_cast<std::size_t>(Corners(t)[c]) * slots_;
                int* freeSlot = std::find(slot, slot + slots_, -1);
                if (freeSlot == slot + slots_)
                    full = true;
                else
                    *freeSlot = t;
            }
        }
        if (!full) return true;
        // Start again with room for more triangles per vertex; turns made so far stay.
        slots_ += kSlotStep;
    }
}

bool WindingUnifier::Listed(int vertex, int t) const
{
    const int* slot = table_.data() + static_cast<std::size_t>(vertex) * slots_;
    return std::find(slot, slot + slots_, t) != slot + slots_;
}

int WindingUnifier::NextSeed()
{
    // The highest triangle left; among equals, the one whose lowest corner is highest.
    int seed = -1;
    float bestTop = 0, bestBottom = 0;
    for (int t = 0; t < mesh_.triangleCount; ++t) {
        if (done_[t]) continue;
        float z0 = Vertex(t, 0).z, z1 = Vertex(t, 1).z, z2 = Vertex(t, 2).z;
        float top = std::max({z0, z1, z2}), bottom = std::min({z0, z1, z2});
        if (seed < 0 || top > bestTop || (top == bestTop && bottom > bestBottom)) {
            seed = t;
            bestTop = top;
            bestBottom = bottom;
        }
    }
    return seed;
}

void WindingUnifier::FloodWinding(int t, int depth)
{
    for (int e = 0; e < 3; ++e) {
        int a = Corners(t)[e], b = Corners(t)[(e + 1) % 3];
        const int* slot = table_.data() + static_cast<std::size_t>(a) * slots_;
        for (int s = 0; s < slots_; ++s) {
            int n = slot[s];
            if (n < 0 || n == t || done_[n] || !Listed(b, n)) continue;
            // The neighbour runs along the shared edge the other way: (a, c, b).
            int* corners = Corners(n);
            int c = corners[0] != a && corners[0] != b ? corners[0] : corners[1] != a && corners[1] != b ? corners[1]
                                                                                                        : corners[2];
            corners[0] = a, corners[1] = c, corners[2] = b;
            done_[n] = 1;
            if (depth < kMaxFloodDepth) FloodWinding(n, depth + 1);
        }
    }
}

bool WindingUnifier::Run(const float* box)
{
    if (!Register(box)) return false;
    for (int seed = NextSeed(); seed >= 0; seed = NextSeed()) {
        if (Normal(seed).z < 0) Turn(seed);
        done_[seed] = 1;
        FloodWinding(seed, 1);
    }
    return true;
}

}  // namespace

namespace {

/// True when every corner of every triangle names a vertex of the mesh: the tables are
/// indexed by them.
bool CornersInRange(const KxSceneTriMesh& mesh)
{
    if (mesh.triangleCount <= 0) return true;
    if (!mesh.vertices || !mesh.triIndices || mesh.triIndexCount < 4 * mesh.triangleCount) return false;
    for (int t = 0; t < mesh.triangleCount; ++t)
        for (int c = 0; c < 3; ++c) {
            int v = mesh.triIndices[4 * t + c];
            if (v < 0 || v >= mesh.vertexCount) return false;
        }
    return true;
}

}  // namespace

int KDTreeBuilder::UnifyWinding(const float* box)
{
    if (!mesh || !CornersInRange(*mesh)) return 0;
    try {
        WindingUnifier unifier(*mesh);
        return unifier.Run(box) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int RayBoxEntry(const double* boxMin, const double* boxMax, const double* origin, const double* direction,
                double* entry)
{
    // Which side of each slab the origin lies on, and the candidate plane there.
    bool inside = true;
    bool middle[3];
    double candidate[3];
    for (int i = 0; i < 3; ++i) {
        middle[i] = false;
        if (origin[i] < boxMin[i])
            candidate[i] = boxMin[i], inside = false;
        else if (origin[i] > boxMax[i])
            candidate[i] = boxMax[i], inside = false;
        else
            middle[i] = true, candidate[i] = 0;
    }
    if (inside) {
        std::copy(origin, origin + 3, entry);
        return 1;
    }

    // The farthest candidate plane is where the ray enters, if anywhere.
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = !middle[i] && direction[i] != 0 ? (candidate[i] - origin[i]) / direction[i] : -1;
    int m = 0;
    for (int i = 1; i < 3; ++i)
        if (t[i] > t[m]) m = i;
    // A NaN distance fails this test as well.
    if (!(t[m] >= 0)) return 0;

    for (int i = 0; i < 3; ++i) {
        if (i == m) continue;
        double x = origin[i] + t[m] * direction[i];
        if (x < boxMin[i] || x > boxMax[i]) return 0;
        entry[i] = x;
    }
    entry[m] = candidate[m];
    return 1;
}
