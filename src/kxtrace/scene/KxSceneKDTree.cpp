#include "kxtrace/scene/KxSceneKDTree.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/TriAccel.h"

KxSceneKDTree::~KxSceneKDTree()
{
    Release();
    ReleaseAll();
    FreeQuadRecords();
}

void KxSceneKDTree::Release()
{
    // Only the blocks that this tree allocated go, whatever the fields point at by now; a
    // field that still names one of them is left null.
    if (records == ownRecords_.get()) records = nullptr;
    if (nodeBlock == ownNodeBlock_.get()) nodeBlock = nullptr;
    ownRecords_.reset();
    ownNodeBlock_.reset();
    if (storage != Storage::kBuilt) return;
    ForgetMaterials();
    records = nullptr;
    nodeBlock = nullptr;
    storage = Storage::kNone;
}

void KxSceneKDTree::ReleaseAll()
{
    if (view_.empty() && !buffer_) return;

    // Every pointer into the image goes, with its count.
    auto drop = [this](auto*& pointer, int& count) {
        if (InImage(pointer)) {
            pointer = nullptr;
            count = 0;
        }
    };
    int unused = 0;
    drop(vertices, vertexCount);
    drop(triIndices, triIndexCount);
    drop(vertexFlags, vertexFlagCount);
    drop(faceNormals, faceNormalCount);
    drop(texCoords, texCoordCount);
    drop(vertexColors, vertexColorCount);
    drop(vertexNormals, vertexNormalCount);
    drop(normalIndices, normalIndexCount);
    if (storage == Storage::kMapped || storage == Storage::kRead) {
        ForgetMaterials();
        drop(nodeBlock, unused);
        drop(records, unused);
        nodeBytes = itemBytes = quadsUsed = 0;
        triangleCount = 0;
        storage = Storage::kNone;
    }
    view_.Close();
    buffer_.reset();
    loadedBytes_ = 0;
    base = nullptr;
    imageSize = 0;
}

void KxSceneKDTree::DropTree()
{
    // A built tree is released; a tree inside a loaded image is only forgotten, since the
    // mesh arrays may still lie in that image.
    Release();
    if (storage != Storage::kNone) {
        ForgetMaterials();
        nodeBlock = nullptr;
        records = nullptr;
        storage = Storage::kNone;
    }
    FreeQuadRecords();
    base = nullptr;
    imageSize = 0;
    nodeBytes = itemBytes = quadsUsed = 0;
}

bool KxSceneKDTree::ReserveQuadRecords(int capacity)
{
    if (capacity <= quadRecordCapacity) return true;
    auto* grown = static_cast<QuadRecord*>(std::realloc(quadRecords, sizeof(QuadRecord) * static_cast<std::size_t>(capacity)));
    if (!grown) return false;
    std::memset(static_cast<void*>(grown + quadRecordCapacity), 0,
                sizeof(QuadRecord) * static_cast<std::size_t>(capacity - quadRecordCapacity));
    quadRecords = grown;
    quadRecordCapacity = capacity;
    return true;
}

void KxSceneKDTree::FreeQuadRecords()
{
    std::free(quadRecords);
    quadRecords = nullptr;
    quadRecordCount = 0;
    quadRecordCapacity = 0;
}

bool KxSceneKDTree::CheckMesh(const KxSceneTriMesh& mesh)
{
    const int triangleCount = mesh.triangleCount, vertexCount = mesh.vertexCount, triIndexCount = mesh.triIndexCount;
    const int* triIndices = mesh.triIndices;
    const KxVec3<float>* vertices = mesh.vertices;
    if (triangleCount < 0 || vertexCount < 0) {
        report("The mesh is refused: a negative count.\n");
        return false;
    }
    if (triangleCount > 0 && (!triIndices || triIndexCount < 4 * triangleCount)) {
        report("The mesh is refused: %i triangles need %i indices, it has %i.\n", triangleCount, 4 * triangleCount,
               triIndices ? triIndexCount : 0);
        return false;
    }
    // Scaling, snapping and the scene box read every vertex the count names.
    if (vertexCount > 0 && !vertices) {
        report("The mesh is refused: it counts %i vertices and has no vertex array.\n", vertexCount);
        return false;
    }
    for (int t = 0; t < triangleCount; ++t)
        for (int c = 0; c < 3; ++c) {
            int index = triIndices[4 * t + c];
            if (index < 0 || index >= vertexCount) {
                report("The mesh is refused: triangle %i names vertex %i of %i.\n", t, index, vertexCount);
                return false;
            }
        }
    // The records of triangles are formed in single precision; beyond this range their
    // normals, and with them every answer for them, would not be finite.
    for (int i = 0; i < vertexCount; ++i)
        if (!WithinRecordRange(vertices[i])) {
            const KxVec3<float>& v = vertices[i];
            if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
                report("The mesh is refused: vertex %i is not finite.\n", i);
                return false;
            }
            report("The mesh is refused: vertex %i (%g, %g, %g) lies beyond %g, where its triangles' records would not "
                   "be finite in single precision.\n",
                   i, double(vertices[i].x), double(vertices[i].y), double(vertices[i].z),
                   double(kLargestRecordCoordinate));
            return false;
        }
    return true;
}
