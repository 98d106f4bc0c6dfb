#include "kxtrace/scene/KxSceneTriMesh.h"

#include <cmath>
#include <cstring>

#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/scene/SurfaceNormals.h"

namespace {

constexpr int kTriIndexGuard = 4;
constexpr int kNormalIndexGuard = 3;
constexpr int kFaceNormalGuard = 1;
constexpr KxVec3<float> kGuardNormal = {1, 0, 0};

/// One sizing step shared by the seven operations. `allocated` is the block, guard included,
/// that this mesh allocated for the array, null when none. The array is the mesh's own while
/// it points just past that block's guard; the host may point it at memory of its own, or a
/// loaded image may, and then that memory is never released or written. An own array steps
/// back to its guard and is reallocated only when its count changes; another one keeps an
/// unchanged count, pointer and contents, and a new block replaces it otherwise. Whenever a
/// new block is made or the array emptied, the one the mesh allocated before is released,
/// wherever the array points. `keepGuard` keeps a guard-only block for n = 0.
template <class T>
void Resize(T*& data, int& count, int n, int guard, std::size_t alignment, void*& allocated, bool keepGuard,
            const T& guardValue)
{
    T* const own = static_cast<T*>(allocated);
    const bool inOwn = own && data == own + guard;
    if (!inOwn && data && n > 0 && n == count) return;
    int have = inOwn ? count + guard : 0;
    int wanted = n > 0 || (keepGuard && n == 0) ? n + guard : 0;
    T* block = own;
    if (!inOwn || wanted != have) {
        kx::AlignedFree(own);
        block = wanted ? static_cast<T*>(kx::AlignedAlloc(sizeof(T) * static_cast<std::size_t>(wanted), alignment))
                       : nullptr;
        if (wanted && !block) report("not enough memory for %i mesh elements\n", wanted);
    }
    allocated = block;
    if (!block) {
        data = nullptr;
        count = 0;
        return;
    }
    for (int i = 0; i < guard; ++i) block[i] = guardValue;
    data = block + guard;
    count = wanted - guard;
}

/// Resize for an array that the mesh declares as floats but sizes in records of T.
template <class T>
void ResizeFloats(float*& data, int& count, int n, std::size_t alignment, void*& allocated)
{
    T* records = reinterpret_cast<T*>(data);
    Resize(records, count, n, 0, alignment, allocated, false, T{});
    data = reinterpret_cast<float*>(records);
}

struct TexturePair {
    float u, v;
};

}  // namespace

KxSceneTriMesh::~KxSceneTriMesh()
{
    SetVCnt(0);
    SetVICnt(0);
    SetNCnt(0);
    SetTexVCnt(0);
    ClearNormVert();
    SetColVCnt(0);
}

void KxSceneTriMesh::SetVCnt(int n)
{
    Resize(vertices, vertexCount, n, 0, kx::kCacheAlignment, allocated_[kVertices], false, KxVec3<float>{});
}

void KxSceneTriMesh::SetVICnt(int n)
{
    Resize(triIndices, triIndexCount, n, kTriIndexGuard, kx::kCacheAlignment, allocated_[kTriIndices], false, 0);
}

void KxSceneTriMesh::SetNCnt(int n)
{
    Resize(faceNormals, faceNormalCount, n, kFaceNormalGuard, kx::kCacheAlignment, allocated_[kFaceNormals], false,
           kGuardNormal);
}

void KxSceneTriMesh::SizeFaceNormals(int n)
{
    Resize(faceNormals, faceNormalCount, n, kFaceNormalGuard, kx::kCacheAlignment, allocated_[kFaceNormals], true,
           kGuardNormal);
}

void KxSceneTriMesh::SetTexVCnt(int n)
{
    ResizeFloats<TexturePair>(texCoords, texCoordCount, n, kx::kSimdAlignment, allocated_[kTexCoords]);
}

void KxSceneTriMesh::SetNVCnt(int n)
{
    Resize(vertexNormals, vertexNormalCount, n, 0, kx::kCacheAlignment, allocated_[kVertexNormals], false,
           KxVec3<float>{});
}

void KxSceneTriMesh::SetNVICnt(int n)
{
    if (n < 0) n = triIndexCount * 3 / 4;
    Resize(normalIndices, normalIndexCount, n, kNormalIndexGuard, kx::kCacheAlignment, allocated_[kNormalIndices],
           false, 0);
}

void KxSceneTriMesh::SetColVCnt(int n)
{
    ResizeFloats<KxVec3<float>>(vertexColors, vertexColorCount, n, kx::kSimdAlignment, allocated_[kVertexColors]);
}

void KxSceneTriMesh::ClearNormVert()
{
    SetNVCnt(0);
    SetNVICnt(0);
}

void KxSceneTriMesh::EvaluateNT()
{
    SetNCnt(triangleCount);
    if (faceNormals) EvaluateNT(faceNormals);
}

void KxSceneTriMesh::EvaluateNT(KxVec3<float>* out) const
{
    for (int i = 0; i < triangleCount; ++i) {
        const int* corner = triIndices + 4 * i;
        KxVec3<double> p0 = vertices[corner[0]].As<double>();
        KxVec3<double> e1 = vertices[corner[1]].As<double>() - p0;
        KxVec3<double> e2 = vertices[corner[2]].As<double>() - p0;
        KxVec3<double> n = Cross(e1, e2);
        // A triangle with two equal corners gives 0/0: its normal is not a number.
        double length = Length(n);
        out[i] = KxVec3<double>{n.x / length, n.y / length, n.z / length}.As<float>();
    }
}

void KxSceneTriMesh::NormalsBlock(KxSurfBlock& block, const KxSSEIntersection* hit) const
{
    // Only the normal area is written; a group that missed entirely in vertex-normal mode
    // keeps what the block held.
    for (int g = 0; g < 4; ++g) kx::GroupNormals(*this, hit[g], kx::Coherent(hit[g]) != 0, block.normal[g]);
}
