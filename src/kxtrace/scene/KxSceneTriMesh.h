#pragma once
#include "kxtrace/common/Export.h"
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/scene/KxSceneObject.h"

/// A triangle mesh held as plain arrays. Each array is a pointer and a count; the guarded
/// arrays keep a guard element in front of element 0 that hit-attribute code reads for a
/// ray that hit nothing. A host may point a field at memory of its own, and a loaded tree
/// points its arrays into the file's image; the mesh frees exactly the blocks that its own
/// sizing operations allocated, wherever the fields point by then.
class KX_API KxSceneTriMesh : public KxSceneObject {
public:
    int triangleCount = 0;
    KxVec3<float>* vertices = nullptr;  ///< 64-byte aligned
    int vertexCount = 0;
    /// 4 ints per triangle: the vertex indices of corners 0, 1, 2 and a word the mesh does
    /// not read. Guard: 4 zeros. The count is in ints.
    int* triIndices = nullptr;
    int triIndexCount = 0;
    unsigned int* vertexFlags = nullptr;  ///< 4 bytes per entry; no sizing operation
    int vertexFlagCount = 0;
    /// One per triangle record (and per used quad); guard (1, 0, 0).
    KxVec3<float>* faceNormals = nullptr;
    int faceNormalCount = 0;
    float* texCoords = nullptr;  ///< (u, v) pairs, 16-byte aligned
    int texCoordCount = 0;
    KxVec3<float>* vertexNormals = nullptr;
    int vertexNormalCount = 0;
    /// 3 ints per triangle into vertexNormals; guard: 3 zeros. The count is in ints.
    int* normalIndices = nullptr;
    int normalIndexCount = 0;
    float* vertexColors = nullptr;  ///< three floats per vertex
    int vertexColorCount = 0;

    KxSceneTriMesh() = default;
    KxSceneTriMesh(const KxSceneTriMesh&) = delete;
    KxSceneTriMesh& operator=(const KxSceneTriMesh&) = delete;
    ~KxSceneTriMesh() override;

    /// Sizing: each makes its array hold n elements, allocating when the count changes and
    /// releasing the old block only when this mesh allocated it. n = 0 releases. New elements
    /// are not initialised; the guard is written.
    void SetVCnt(int n);
    void SetVICnt(int n);
    void SetNCnt(int n);
    void SetTexVCnt(int n);
    void SetNVCnt(int n);
    /// n < 0 sizes for three indices per triangle of triIndexCount.
    void SetNVICnt(int n);
    void SetColVCnt(int n);
    /// Face normals for n records, as SetNCnt, except that n = 0 keeps an array that holds
    /// only the guard: a tree without triangles still answers every miss with (1, 0, 0).
    void SizeFaceNormals(int n);

    /// Switches NormalsBlock to face normals, releasing the vertex normals the mesh allocated.
    void ClearNormVert();
    /// SetNCnt(triangleCount), then the unit face normal of every triangle.
    void EvaluateNT();
    /// The unit face normal of every triangle into out[0 .. triangleCount - 1], in double precision.
    void EvaluateNT(KxVec3<float>* out) const;

    int IntersectEyeBlock(KxSSEIBlock&) const override { return 0; }
    int IntersectTransparency4x4(KxSSEIBlock&) const override { return 0; }
    int IntersectTransparency4x1(KxSSEIBlock&, int) const override { return 0; }
    int IntersectAnyBlock(KxSSEIBlock&) const override { return 0; }
    int IntersectBlock(KxSSEIBlock&) const override { return 0; }
    int UpdateAttributes() override { return 0; }
    void NormalsBlock(KxSurfBlock&, const KxSSEIntersection* hit) const override;
    void DiffUV(KxSurfBlock&, const KxSSEIntersection*) const override {}
    int IntersectAnyDiffOriginBlock(KxSSEIBlock&) const override { return 0; }

protected:
    int IntersectEye4x4(KxSSEIBlock&) const override { return 0; }
    int IntersectEye4x1(KxSSEIBlock&, int) const override { return 0; }
    int IntersectAny4x4(KxSSEIBlock&) const override { return 0; }
    int IntersectAny4x1(KxSSEIBlock&, int) const override { return 0; }
    int Intersect4x4(KxSSEIBlock&) const override { return 0; }
    int Intersect4x1(KxSSEIBlock&, int) const override { return 0; }
    virtual int IntersectAnyDiffOrigin4x4(KxSSEIBlock&) const { return 0; }
    virtual int IntersectAnyDiffOrigin4x1(KxSSEIBlock&, int) const { return 0; }

private:
    /// The sized arrays, in the order of allocated_.
    enum SizedArray {
        kVertices,
        kTriIndices,
        kFaceNormals,
        kTexCoords,
        kVertexNormals,
        kNormalIndices,
        kVertexColors,
        kSizedArrays,
    };
    /// Per sized array, the block (guard included) that this mesh's sizing allocated and has
    /// not released, null when none. Only these blocks are ever released, whatever the array
    /// fields point at now.
    void* allocated_[kSizedArrays] = {};
};
