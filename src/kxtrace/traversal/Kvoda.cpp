// The flat query interface: one tree and one ray packet of the process's own, for hosts that
// know nothing of the engine's classes. Store calls write rays into the packet; a traverse
// call presets its hit records, runs a kernel and copies the answers out.
#include <cfloat>
#include <cstring>

#include "kxtrace/common/Report.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/Rays.h"
#include "kxtrace/traversal/SingleRay.h"
#include "kxtrace/kvoda.h"

using namespace kx;

namespace {

/// The interface's tree and packet. The packet starts all zero, codes included.
struct KvodaState {
    KxSceneKDTree tree;
    KxSSEIBlock packet;

    KvodaState() { std::memset(static_cast<void*>(&packet), 0, sizeof packet); }
};

KvodaState& Kvoda()
{
    static KvodaState state;
    return state;
}

/// Writes x, y, z into lane `lane` of v.
void SetLane(KxSSEVec3f& v, int lane, const float* p)
{
    alignas(16) float x[4], y[4], z[4];
    v.x.Store(x), v.y.Store(y), v.z.Store(z);
    x[lane] = p[0], y[lane] = p[1], z[lane] = p[2];
    v = {Float4::Load(x), Float4::Load(y), Float4::Load(z)};
}

/// Runs `kernel` on the packet within the box given by two corners, after presetting the
/// first `groups` hit records; then copies their ids and distances out. Without a tree every
/// ray misses.
template <class Kernel>
void Traverse(const float* boxMin, const float* boxMax, int groups, int* ids, float* distances, Kernel kernel)
{
    KvodaState& kvoda = Kvoda();
    KxSSEIBlock& packet = kvoda.packet;
    const TKxBox<float> clip{{boxMin[0], boxMin[1], boxMin[2]}, {boxMax[0], boxMax[1], boxMax[2]}};
    packet.clipBox = &clip;
    for (int g = 0; g < groups; ++g) {
        kSSE.fltMax.Store(packet.hit[g].t);
        Int4(-1).Store(packet.hit[g].id);
    }
    if (kvoda.tree.Root()) kernel(kvoda.tree, packet);
    packet.clipBox = nullptr;
    for (int g = 0; g < groups; ++g)
        for (int lane = 0; lane < 4; ++lane) {
            ids[4 * g + lane] = packet.hit[g].id[lane];
            distances[4 * g + lane] = packet.hit[g].t[lane];
        }
}

/// The unit normal of a record: the tree's face normal where the file carries one, else the
/// plane axis of a quad (quads of files without their normals).
KxVec3<float> NormalOf(const KxSceneKDTree& tree, int record)
{
    if (record < tree.faceNormalCount && tree.faceNormals) return tree.faceNormals[record];
    KxVec3<float> n{0, 0, 0};
    if (record >= tree.triangleCount && tree.records) n[tree.records[record].quad.k % 3] = 1;
    return n;
}

}  // namespace

bool kvodaLoadAS(const char* path, int mode)
{
    return Kvoda().tree.Load(path, mode);
}

void kvodaUnloadAS()
{
    KxSceneKDTree& tree = Kvoda().tree;
    tree.Release();
    tree.ReleaseAll();
}

void kvoda_pointers(float** vertices, int* vertexCount, int** triangleIndices, int* triangleCount, float** faceNormals,
                    int* faceNormalCount)
{
    const KxSceneKDTree& tree = Kvoda().tree;
    const bool loaded = tree.Root() != nullptr;
    // A file saved without geometry has neither vertices nor triangle indices.
    *vertices = loaded && tree.vertices ? &tree.vertices->x : nullptr;
    *vertexCount = loaded ? tree.vertexCount : 0;
    *triangleIndices = loaded ? tree.triIndices : nullptr;
    *triangleCount = loaded ? tree.triangleCount : 0;
    *faceNormals = loaded && tree.faceNormals ? &tree.faceNormals->x : nullptr;
    *faceNormalCount = loaded && tree.faceNormals ? tree.faceNormalCount : 0;
}

int kvodaIntersectAS(const float* origin, const float* direction, double* normal, float* distance)
{
    const KxSceneKDTree& tree = Kvoda().tree;
    if (!tree.Root()) return -1;
    // A lone ray walks in scalar code: a packet's lanes and set-up would be spent on it alone.
    const SingleRayHit hit = TraceSingleRay(tree, {origin[0], origin[1], origin[2]},
                                            {direction[0], direction[1], direction[2]});
    if (hit.id < 0) return -1;
    *distance = hit.t;
    const KxVec3<float> n = NormalOf(tree, hit.id);
    for (int a = 0; a < 3; ++a) normal[a] = -static_cast<double>(n[a]);
    return hit.id;
}

void kvodaStoreRayAS4(const float* origin, const float* direction, int i)
{
    if (i < 0 || i > 3) return;
    KxSSERayGroup& group = Kvoda().packet.second.group[0];
    SetLane(group.org, i, origin);
    SetLane(group.dir, i, direction);
}

void kvodaTraverseGroupAS4(const float* boxMin, const float* boxMax, int* ids, float* distances)
{
    Traverse(boxMin, boxMax, 1, ids, distances, [](const KxSceneKDTree& tree, KxSSEIBlock& packet) {
        packet.startNode = tree.Root();
        ProcessAll4x1Split(packet, tree, 1);
    });
}

void kvodaStoreRayASEye4(const float* origin, const float* direction, int i)
{
    if (i < 0 || i > 3) return;
    KxSSEIBlock& packet = Kvoda().packet;
    if (i == 0) packet.origin = {Float4(origin[0]), Float4(origin[1]), Float4(origin[2])};
    SetLane(packet.group[0].dir, i, direction);
}

void kvodaTraverseGroupASEye4(const float* boxMin, const float* boxMax, int* ids, float* distances)
{
    Traverse(boxMin, boxMax, 1, ids, distances, [](const KxSceneKDTree& tree, KxSSEIBlock& packet) {
        packet.eyeNode = tree.Root();
        packet.invDir[0] = Reciprocals(packet.group[0].dir);
        TraverseGroupCoherent(packet, tree, 1);
    });
}

void kvodaStoreRayAS16(const float* origin, const float* direction, int i)
{
    if (i < 0 || i > 15) return;
    KxSSERayGroup& group = Kvoda().packet.second.group[i / 4];
    SetLane(group.org, i % 4, origin);
    SetLane(group.dir, i % 4, direction);
}

void kvodaTraverseGroupAS16(const float* boxMin, const float* boxMax, int* ids, float* distances)
{
    Traverse(boxMin, boxMax, 4, ids, distances, [](const KxSceneKDTree& tree, KxSSEIBlock& packet) {
        packet.startNode = tree.Root();
        tree.ProcessAll4x4Universal(packet, -1);
    });
}

void kvoda_print_ray(const float* origin, const float* direction, float length)
{
    report("s0 = 0; s1 = %f; clf; hold on\n", static_cast<double>(length));
    report("o = [%14.7f,%14.7f,%14.7f];\t", static_cast<double>(origin[0]), static_cast<double>(origin[1]),
           static_cast<double>(origin[2]));
    report("d = [%14.7f,%14.7f,%14.7f];\n", static_cast<double>(direction[0]), static_cast<double>(direction[1]),
           static_cast<double>(direction[2]));
    report("plot3([o(1)+s0*d(1),o(1)+s1*d(1)],[o(2)+s0*d(2),o(2)+s1*d(2)],[o(3)+s0*d(3),o(3)+s1*d(3)],'g');\n");
}

void kvoda_print_tri(int id, const float* vertices, float r, float g, float b)
{
    // Flat-axis code by exact equality of the extents: z first, then y, then x.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int v = 0; v < 3; ++v)
        for (int a = 0; a < 3; ++a) {
            if (vertices[3 * v + a] < lo[a]) lo[a] = vertices[3 * v + a];
            if (vertices[3 * v + a] > hi[a]) hi[a] = vertices[3 * v + a];
        }
    const int flat = hi[2] == lo[2] ? 2 : hi[1] == lo[1] ? 1 : hi[0] == lo[0] ? 0 : -1;
    auto c = [&](int v, int a) { return static_cast<double>(vertices[3 * v + a]); };
    report(
        "patch([%14.7f,%14.7f,%14.7f],[%14.7f,%14.7f,%14.7f],[%14.7f,%14.7f,%14.7f],[%f,%f,%f],'FaceAlpha',0.5); "
        "%%%% %i\t(%i)\n",
        c(0, 0), c(1, 0), c(2, 0), c(0, 1), c(1, 1), c(2, 1), c(0, 2), c(1, 2), c(2, 2), static_cast<double>(r),
        static_cast<double>(g), static_cast<double>(b), id, flat);
}
