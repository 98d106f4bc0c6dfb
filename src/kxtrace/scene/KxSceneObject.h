#pragma once
#include "kxtrace/common/Export.h"
#include "kxtrace/common/KxBox.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"

/// One entry of the occluder cache of the Process occlusion kernels, kept by the caller per
/// source of packets (per light): 0 empty, q > 0 the record index of a quad, -i for the
/// triangle of record index i, so record 0 cannot be cached. A type of its own, since the
/// cache of the Intersect kernels (`KxSSEIBlock::occluderCache`) reads every negative value
/// as empty.
struct KxOccluderEntry {
    int code = 0;

    static KxOccluderEntry Quad(int record) { return {record}; }
    static KxOccluderEntry Triangle(int record) { return {-record}; }
    bool IsEmpty() const { return code == 0; }
    bool IsQuad() const { return code > 0; }
    bool IsTriangle() const { return code < 0; }
    /// The cached record index; meaningful when not empty.
    int Record() const { return code < 0 ? -code : code; }
};

/// Everything rays can hit. The `Process*` forms take a packet whose start node and clip box
/// the caller has set; the `Intersect*` forms start from the object's own root and box. The
/// int of the 4x1 forms selects one group of four rays. The base `Process*` forms do nothing.
class KX_API KxSceneObject {
public:
    /// The object's bounding box; filled by a build or a load.
    TKxBox<float> box;

    virtual ~KxSceneObject() = default;

    virtual void ProcessEye4x4(KxSSEIBlock&) const {}
    virtual void ProcessEye4x4Omni(KxSSEIBlock&) const {}
    virtual void ProcessEye4x1(KxSSEIBlock&, int) const {}
    virtual int ProcessAny4x4(KxSSEIBlock&, KxOccluderEntry*) const { return 0; }
    virtual int ProcessAny4x4Omni(KxSSEIBlock&, KxOccluderEntry*) const { return 0; }
    virtual void ProcessAny4x1(KxSSEIBlock&, int) const {}
    virtual void ProcessAll4x4(KxSSEIBlock&) const {}
    virtual void ProcessAll4x4Omni(KxSSEIBlock&) const {}
    virtual void ProcessAll4x1(KxSSEIBlock&, int) const {}

    /// Nearest hits of 16 eye rays that share `origin`; the entry point of the eye tracers.
    virtual int IntersectEyeBlock(KxSSEIBlock&) const = 0;
    virtual int IntersectEye4x4(KxSSEIBlock&) const = 0;
    virtual int IntersectEye4x1(KxSSEIBlock&, int) const = 0;
    virtual int IntersectTransparency4x4(KxSSEIBlock&) const = 0;
    virtual int IntersectTransparency4x1(KxSSEIBlock&, int) const = 0;
    /// Occlusion of the 16 rays of the second area.
    virtual int IntersectAnyBlock(KxSSEIBlock&) const = 0;
    virtual int IntersectAny4x4(KxSSEIBlock&) const = 0;
    virtual int IntersectAny4x1(KxSSEIBlock&, int) const = 0;
    /// Nearest hits of 16 rays with their own origins.
    virtual int IntersectBlock(KxSSEIBlock&) const = 0;
    virtual int Intersect4x4(KxSSEIBlock&) const = 0;
    virtual int Intersect4x1(KxSSEIBlock&, int) const = 0;
    virtual int UpdateAttributes() = 0;
    /// Surface normals and the coherent flags of the 16 hits whose four records `hit` points to.
    virtual void NormalsBlock(KxSurfBlock&, const KxSSEIntersection* hit) const = 0;
    /// Barycentric differentials from the hit-point differentials in the block.
    virtual void DiffUV(KxSurfBlock&, const KxSSEIntersection* hit) const = 0;
    /// Occlusion of 16 segments with their own origins (group[g].org); the tracers call it
    /// through this interface for every kind of scene. The base answers nothing and returns 0.
    virtual int IntersectAnyDiffOriginBlock(KxSSEIBlock&) const { return 0; }
    /// True when some rays would stop at rectangle occluders, which the Intersect kernels
    /// pass over: a hosted tracer would lose those walls, so it refuses such a scene.
    virtual bool HasQuadOccluders() const { return false; }
};
