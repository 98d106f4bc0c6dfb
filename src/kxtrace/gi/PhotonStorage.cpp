#include "kxtrace/gi/PhotonStorage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxSceneTriMesh.h"
#include "kxtrace/gi/ControlPointGeometry.h"

namespace kx::gi {
namespace {

/// The squared radius of every search while frames render and of the control-point values.
/// Searches always start from it, so every thread gives the same answer at a point.
constexpr float kSearchRadius2 = 1e8f;
/// Photons a caustic estimate gathers; control points gather the query's k (100).
constexpr int kCausticNearest = 50;
/// The reciprocal length at or below which a normal counts as having no direction.
constexpr float kNoDirection = 2.220446e-16f;

template <class T>
void Free(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}

/// Sum of the R, G, B carried by heap entries 1 .. found, records of kind Record, each
/// times `weight`.
template <class Record>
void SumHeap(const PhotonQuery& q, float weight, float (&out)[3])
{
    for (int c = 0; c < 3; ++c) out[c] = 0;
    for (int j = 1; j <= q.found; ++j)
        for (int c = 0; c < 3; ++c) out[c] += Carried(FoundRecord<Record>(q.heap[j]))[c] * weight;
}

}  // namespace

KxVec3f UnitFaceNormal(const KxSceneTriMesh& mesh, int id)
{
    const KxVec3f n = mesh.faceNormals[id];
    const float r = RSqrt(Float4(Dot(n, n)))[0];
    // A NaN reciprocal fails the comparison: such a normal has no direction either.
    if (!(r > kNoDirection) || !std::isfinite(r)) return {0, 1, 0};
    return n * r;
}

namespace {

/// Why `mesh` cannot carry photons, or null when it can.
const char* PhotonMeshFault(const KxSceneTriMesh& mesh, char (&why)[160])
{
    const int t = mesh.triangleCount;
    if (t < 0 || (t > 0 && (!mesh.vertices || !mesh.triIndices || !mesh.faceNormals || mesh.triIndexCount < 4 * t ||
                            mesh.faceNormalCount < t)))
        return "the scene has no vertices, triangle indices or face normals to place photons on";
    for (int i = 0; i < 4 * t; i += 4)
        for (int c = 0; c < 3; ++c)
            if (mesh.triIndices[i + c] < 0 || mesh.triIndices[i + c] >= mesh.vertexCount) {
                std::snprintf(why, sizeof why, "triangle %i names vertex %i of %i", i / 4, mesh.triIndices[i + c],
                              mesh.vertexCount);
                return why;
            }
    return nullptr;
}

/// The verdict on the last mesh checked, with the arrays and counts it was reached for: every
/// instance asks on every frame, and a scan of all triangle indices is worth making once.
struct PhotonMeshVerdict {
    std::mutex lock;
    const KxSceneTriMesh* mesh = nullptr;
    const void* arrays[3] = {};
    int counts[4] = {};
    bool known = false, fit = false;
    char why[160] = {};
};
PhotonMeshVerdict photonMeshVerdict;

}  // namespace

bool IsPhotonMesh(const KxSceneObject* scene, const char* kind)
{
    const auto* mesh = dynamic_cast<const KxSceneTriMesh*>(scene);
    if (!mesh) {
        report("%s: the scene is not a triangle mesh; photon maps need one\n", kind);
        return false;
    }
    PhotonMeshVerdict& v = photonMeshVerdict;
    const std::lock_guard<std::mutex> hold(v.lock);
    const void* arrays[3] = {mesh->vertices, mesh->triIndices, mesh->faceNormals};
    const int counts[4] = {mesh->triangleCount, mesh->vertexCount, mesh->triIndexCount, mesh->faceNormalCount};
    if (!v.known || v.mesh != mesh || !std::equal(arrays, arrays + 3, v.arrays) || !std::equal(counts, counts + 4, v.counts)) {
        char why[160];
        const char* fault = PhotonMeshFault(*mesh, why);
        v.mesh = mesh;
        std::copy(arrays, arrays + 3, v.arrays);
        std::copy(counts, counts + 4, v.counts);
        v.known = true;
        v.fit = !fault;
        std::snprintf(v.why, sizeof v.why, "%s", fault ? fault : "");
    }
    if (!v.fit) report("%s: %s\n", kind, v.why);
    return v.fit;
}

template <class Item>
void PhotonStorage<Item>::Release()
{
    photonCount = controlPointCount = 0;
    Free(slotFirst), Free(slotCount), Free(buffers), Free(bufferCount), Free(photons);
    Free(slotControlPointCount), Free(points), Free(slotControlPointFirst), Free(nodes);
    Free(slotControlPointNodes), Free(slotPhotonNodes), Free(queries);
    rebuild = 1;
    scene = nullptr;
}

template <class Item>
void PhotonStorage<Item>::Size(const KxSceneTriMesh& mesh, int m, PhotonMapMode newMode)
{
    Release();
    maxPhotons = kMaxPhotons;
    triangleCount = mesh.triangleCount;
    threadCount = m;
    scene = &mesh;
    mode = newMode;
    const std::size_t slots = 2 * static_cast<std::size_t>(triangleCount);
    buffers.resize(static_cast<std::size_t>(m));
    bufferCount.assign(static_cast<std::size_t>(m), 0);
    slotFirst.assign(slots, -1);
    slotCount.assign(slots, 0);
    queries.resize(static_cast<std::size_t>(m));
    slotControlPointNodes.resize(slots);
    slotPhotonNodes.resize(slots);
}

template <class Item>
void PhotonStorage<Item>::SortIntoSlots()
{
    // Count the photons of each slot.
    std::fill(slotFirst.begin(), slotFirst.end(), 0);
    photonCount = 0;
    for (int n : bufferCount) photonCount += n;
    if (photonCount == 0) return;
    for (std::size_t b = 0; b < buffers.size(); ++b)
        for (int i = 0; i < bufferCount[b]; ++i) ++slotFirst[2 * static_cast<std::size_t>(buffers[b][i].triangle) + buffers[b][i].side];

    // Counts become starts in slot order; empty slots get -1.
    int running = 0;
    for (int& first : slotFirst) {
        const int count = first;
        first = count < 1 ? -1 : running;
        if (count > 0) running += count;
    }

    // Scatter, keeping buffer order within a slot.
    photons.resize(static_cast<std::size_t>(photonCount));
    std::fill(slotCount.begin(), slotCount.end(), 0);
    for (std::size_t b = 0; b < buffers.size(); ++b)
        for (int i = 0; i < bufferCount[b]; ++i) {
            const Item& p = buffers[b][i];
            const std::size_t s = 2 * static_cast<std::size_t>(p.triangle) + p.side;
            photons[static_cast<std::size_t>(slotFirst[s] + slotCount[s]++)] = p;
        }
}

template <class Item>
void PhotonStorage<Item>::MergeIntoOneTree()
{
    photonCount = 0;
    for (int n : bufferCount) photonCount += n;
    if (photonCount == 0) return;
    // The photons go into `points` in the control-point layout, in buffer order: the one
    // tree and its search then run over the same records as a slot's control points.
    points.clear();
    points.reserve(static_cast<std::size_t>(photonCount));
    for (std::size_t b = 0; b < buffers.size(); ++b)
        for (int i = 0; i < bufferCount[b]; ++i) points.push_back(AsPointRecord(buffers[b][static_cast<std::size_t>(i)]));
    nodes.assign(3 * static_cast<std::size_t>(photonCount), PhotonNode{0, 0});
    BuildPointTree(queries[0], points.data(), photonCount, nodes.data());
}

template <class Item>
void PhotonStorage<Item>::BuildSlotPhotonTrees(int thread)
{
    PhotonQuery& q = queries[static_cast<std::size_t>(thread)];
    for (std::size_t s = static_cast<std::size_t>(thread); s < slotFirst.size(); s += static_cast<std::size_t>(threadCount)) {
        if (slotFirst[s] < 0) continue;
        slotPhotonNodes[s].assign(3 * static_cast<std::size_t>(slotCount[s]), PhotonNode{0, 0});
        BuildPointTree(q, photons.data() + slotFirst[s], slotCount[s], slotPhotonNodes[s].data());
    }
}

template <class Item>
void PhotonStorage<Item>::CornersOf(int triangle, KxVec3f (&corners)[3]) const
{
    const int* index = scene->triIndices + 4 * static_cast<std::size_t>(triangle);
    for (int c = 0; c < 3; ++c) corners[c] = scene->vertices[index[c]];
}

template <class Item>
void PhotonStorage<Item>::PlaceControlPoints()
{
    // Shares by area. The area is truncated to whole square units before it is scaled, so a
    // triangle below one unit gets one point a side; truncation and scaling stay in floating
    // point, so huge areas cannot overflow an int.
    const std::size_t T = static_cast<std::size_t>(triangleCount);
    std::vector<float> whole(T);
    float total = 0;
    for (std::size_t t = 0; t < T; ++t) {
        KxVec3f k[3];
        CornersOf(static_cast<int>(t), k);
        const float area = TriangleArea(k[0], k[1], k[2]);
        total += area;
        whole[t] = std::trunc(area);
    }
    slotControlPointCount.assign(2 * T, 1);
    for (std::size_t t = 0; t < T; ++t) {
        // A NaN share (no area at all, or a non-finite one) counts as below 1.
        const float share = whole[t] * kControlPointShare / total;
        const int c = share >= 1 ? static_cast<int>(std::min(share, kControlPointShare)) : 1;
        slotControlPointCount[2 * t] = slotControlPointCount[2 * t + 1] = c;
    }

    // Runs of points in slot order.
    slotControlPointFirst.resize(2 * T);
    controlPointCount = 0;
    for (std::size_t s = 0; s < 2 * T; ++s) {
        slotControlPointFirst[s] = controlPointCount;
        controlPointCount += slotControlPointCount[s];
    }
    points.assign(static_cast<std::size_t>(controlPointCount), ControlPoint{});

    // Uniform positions, side 0 then side 1 of every triangle.
    ControlPointGenerator g{controlPointSeed};
    for (std::size_t s = 0; s < 2 * T; ++s) {
        KxVec3f k[3];
        CornersOf(static_cast<int>(s / 2), k);
        for (int i = 0; i < slotControlPointCount[s]; ++i) {
            const float u1 = g.Draw(), u2 = g.Draw();
            const KxVec3f p = PointOnTriangle(k[0], k[1], k[2], u1, u2);
            ControlPoint& cp = points[static_cast<std::size_t>(slotControlPointFirst[s] + i)];
            cp.x = p.x, cp.y = p.y, cp.z = p.z;
        }
    }
}

template <class Item>
void PhotonStorage<Item>::BuildSlotControlPointTrees(int thread)
{
    PhotonQuery& q = queries[static_cast<std::size_t>(thread)];
    for (std::size_t s = static_cast<std::size_t>(thread); s < slotControlPointFirst.size();
         s += static_cast<std::size_t>(threadCount)) {
        slotControlPointNodes[s].assign(3 * static_cast<std::size_t>(slotControlPointCount[s]), PhotonNode{0, 0});
        BuildPointTree(q, points.data() + slotControlPointFirst[s], slotControlPointCount[s],
                       slotControlPointNodes[s].data());
    }
}

template <class Item>
void PhotonStorage<Item>::ValueSlotControlPoints(int thread)
{
    PhotonQuery& q = queries[static_cast<std::size_t>(thread)];
    for (int t = thread; t < triangleCount; t += threadCount) {
        KxVec3f corners[3];
        CornersOf(t, corners);
        for (int side = 0; side < 2; ++side) {
            const std::size_t s = 2 * static_cast<std::size_t>(t) + static_cast<std::size_t>(side);
            ControlPoint* run = points.data() + slotControlPointFirst[s];
            for (int i = 0; i < slotControlPointCount[s]; ++i) {
                ControlPoint& cp = run[i];
                cp.value[0] = cp.value[1] = cp.value[2] = 0;
                if (slotFirst[s] < 0) continue;
                const float p[3] = {cp.x, cp.y, cp.z};
                q.maxDist2 = kSearchRadius2;
                SearchNearestPhotons(q, photons.data() + slotFirst[s], slotCount[s], slotPhotonNodes[s].data(), p);
                // The disc only tells whether the photons span some of the triangle; the
                // divisor is found + 1, not that area.
                if (q.found < 2 || !(DiscTriangleArea({cp.x, cp.y, cp.z}, q.heap[1].dist2, corners) > 0)) continue;
                SumHeap<PhotonItem>(q, 1.0f / static_cast<float>(q.found + 1), cp.value);
            }
        }
    }
}

template <class Item>
void PhotonStorage<Item>::BuildSlotControlPoints(int thread)
{
    BuildSlotControlPointTrees(thread);
    ValueSlotControlPoints(thread);
}

template <class Item>
void PhotonStorage<Item>::EstimateNearestPhotons(const float (&p)[3], float (&out)[3], int thread)
{
    out[0] = out[1] = out[2] = 0;
    if (photonCount < 1 || thread < 0 || thread >= static_cast<int>(queries.size())) return;
    PhotonQuery& q = queries[static_cast<std::size_t>(thread)];
    q.maxDist2 = kSearchRadius2;
    q.k = kCausticNearest;
    SearchNearestPhotons(q, points.data(), photonCount, nodes.data(), p);
    if (q.found < 2) return;
    // Not an area density: the farthest photon's squared distance plus one.
    SumHeap<ControlPoint>(q, 1.0f / (q.heap[1].dist2 + 1.0f), out);
}

template <class Item>
void PhotonStorage<Item>::ControlPointValue(int slot, const float (&p)[3], float (&out)[3], int thread)
{
    out[0] = out[1] = out[2] = 0;
    if (thread < 0 || thread >= static_cast<int>(queries.size())) return;
    const std::size_t s = static_cast<std::size_t>(slot);
    if (s >= slotControlPointFirst.size() || slotControlPointFirst[s] < 0) return;
    PhotonQuery& q = queries[static_cast<std::size_t>(thread)];
    const ControlPoint* run = points.data() + slotControlPointFirst[s];
    q.points = run, q.count = slotControlPointCount[s], q.nodes = slotControlPointNodes[s].data();
    q.nearest = NearestRecord(run, q.count, q.nodes, p, kSearchRadius2);
    if (q.nearest < 0) return;
    for (int c = 0; c < 3; ++c) out[c] = run[q.nearest].value[c];
}

PhotonMaps& ProcessPhotonMaps()
{
    static PhotonMaps maps;
    return maps;
}

template class PhotonStorage<PhotonItem>;

}  // namespace kx::gi
