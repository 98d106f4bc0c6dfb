#pragma once
// A scene object made of rigid objects: kd-trees in their own coordinates, each placed in the
// world by a rotation R and a translation T (the local point x lies at R x + T). Rays are
// carried into each object's space, traced by that object's tree and put back; hits carry
// the index of the object that made them.
#include "kxtrace/common/AlignedArray.h"
#include "kxtrace/common/Export.h"
#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/KxMatrix.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSceneObject.h"

class KxSceneKDTree;

/// A rotation with each element in all four lanes, so that four vectors are turned without
/// shuffles: m[3 * row + column] holds R[row][column].
struct alignas(16) KxSSEMatrix3f {
    kx::Float4 m[9];
};

/// Instanced rigid objects. Object 0 is the untransformed part of the scene: it is traced in
/// world space whatever its transform. The set borrows its trees; they must stay alive and
/// unchanged while it is traced. Any number of threads may trace a set at once; changing it
/// (AddObject, SetRotation, SetTranslation, InitMatrix, TransformBB) must not overlap tracing.
class KX_API KxSceneSolidDynamic : public KxSceneObject {
public:
    /// Flag bits of m_flags, which the host writes directly; only the whole-packet operations
    /// read them.
    static constexpr int kHidden = 1;         ///< not seen by eye, general or occlusion packets
    static constexpr int kCastsNoShadow = 2;  ///< not seen by occlusion packets

    AlignedArray<KxSceneKDTree*> m_objects;     ///< borrowed trees
    AlignedIntArray m_flags;                    ///< exclusion bits, 0 for a new object
    AlignedArray<KxVec3<float>*> m_translations;
    AlignedArray<KxSSEMatrix3f*> m_rotationsSSE;  ///< R broadcast, the same values as m_rotations
    AlignedArray<TKxBox<float>*> m_worldBoxes;    ///< valid after TransformBB
    AlignedArray<KxMatrix3f*> m_rotations;        ///< R, row-major; must be orthonormal

    KxSceneSolidDynamic() = default;
    KxSceneSolidDynamic(const KxSceneSolidDynamic&) = delete;
    KxSceneSolidDynamic& operator=(const KxSceneSolidDynamic&) = delete;
    /// Releases the per-object records the set made; the trees are left alone.
    ~KxSceneSolidDynamic() override;

    /// The number of objects.
    int ObjectCount() const { return m_objects.count; }

    /// Appends an object with `tree` (built, and kept alive by the caller); a null rotation
    /// is the identity, a null translation (0, 0, 0). Returns the new object's index. Its
    /// world box is valid after the next TransformBB.
    int AddObject(KxSceneKDTree* tree, const KxMatrix3f* rotation = nullptr, const KxVec3<float>* translation = nullptr);
    /// Replaces R of object `index` (both forms); an index outside the set changes nothing.
    void SetRotation(int index, const KxMatrix3f* rotation);
    /// Replaces T of object `index`; an index outside the set changes nothing.
    void SetTranslation(int index, const KxVec3<float>* translation);
    /// Sets every translation to zero, keeping the rotations; a set whose trees were placed
    /// in m_objects directly gets an identity transform, a world box and flags 0 for each.
    void InitMatrix();
    /// Recomputes every object's world box from its tree's box and transform. Call after any
    /// move and before tracing.
    void TransformBB();

    // Transforms between world space and the space of object `index`, which must exist;
    // `in` and `out` may be the same. Points go to local space by R^T (p - T), directions by
    // R^T, normals back to the world by R (not normalised).
    void TransformPointW2L(int index, const KxSSEVec3f& in, KxSSEVec3f& out) const;
    void TransformVectorW2L(int index, const KxSSEVec3f& in, KxSSEVec3f& out) const;
    void TransformVectorW2L_3f(int index, const KxVec3<float>& in, KxVec3<float>& out) const;
    void TransformNormL2W(int index, const KxSSEVec3f& in, KxSSEVec3f& out) const;
    void TransformNormL2W_3f(int index, const KxVec3<float>& in, KxVec3<float>& out) const;

    // Box tests of the whole-packet operations: 1 when one of the 16 rays may meet `box`
    // (`worldBox`; reciprocals clamped, so zero direction components are fine), else 0.
    /// Rays from lane 0 of `origin`, unbounded.
    int IntersectEyeBB(const KxSSEIBlock& block, const TKxBox<float>& worldBox) const;
    /// Segments from lane 0 of group[0].org, ending at 1.
    int IntersectAnyBB(const KxSSEIBlock& block, const TKxBox<float>& worldBox) const;
    /// Rays from their own group[g].org, unbounded.
    int IntersectBB(const KxSSEIBlock& block, const TKxBox<float>& worldBox) const;

    // Intersections, over the objects in index order; the whole-packet forms skip objects by
    // their flags and world boxes, the group forms trace every object. The caller presets the
    // packet as for one tree (t, id -1); the nearest-hit forms set obj of every lane they
    // trace to the index of the object hit (0 for a miss). Directions and origins come back
    // as the caller stored them. Results are in the packet; the returned values carry no
    // information. An empty set hits nothing.
    int IntersectEyeBlock(KxSSEIBlock& block) const override;
    int IntersectEye4x4(KxSSEIBlock& block) const override;
    int IntersectEye4x1(KxSSEIBlock& block, int sel) const override;
    /// Not offered by a set: return 0 and leave the packet alone.
    int IntersectTransparency4x4(KxSSEIBlock& block) const override;
    int IntersectTransparency4x1(KxSSEIBlock& block, int sel) const override;
    /// Occlusion of segments from group[0].org; no occluder cache is used. Ends once every
    /// segment is occluded. Segments should end at t <= 1 for the box culling to be exact.
    int IntersectAnyBlock(KxSSEIBlock& block) const override;
    int IntersectAny4x4(KxSSEIBlock& block) const override;
    int IntersectAny4x1(KxSSEIBlock& block, int sel) const override;
    int IntersectBlock(KxSSEIBlock& block) const override;
    int Intersect4x1(KxSSEIBlock& block, int sel) const override;
    /// Occlusion of segments with their own origins, as the trees answer it.
    int IntersectAnyDiffOriginBlock(KxSSEIBlock& block) const override;
    /// Does nothing; returns 0.
    int UpdateAttributes() override { return 0; }

    /// World-space normals from each hit's object; a missed lane, or one whose obj names no
    /// object, gets (1, 0, 0). A group is coherent when its four hits share record and object.
    void NormalsBlock(KxSurfBlock& surface, const KxSSEIntersection* hit) const override;
    /// Barycentric differentials on each hit's object, the hit-point differentials turned
    /// into its space. Needs the coherent flags of NormalsBlock on the same hits.
    void DiffUV(KxSurfBlock& surface, const KxSSEIntersection* hit) const override;

private:
    int Intersect4x4(KxSSEIBlock& block) const override;

    struct Query;
    /// The one loop over instances: `trace(tree)` runs once per object that the query admits,
    /// with the query's rays carried into that object's space.
    template <class Trace>
    void ForEachObject(KxSSEIBlock& block, const Query& query, Trace trace) const;
    /// Object index of each lane's hit: -1 for a miss or an obj outside the set.
    void LaneObjects(const KxSSEIntersection& hit, int (&object)[4]) const;
};
