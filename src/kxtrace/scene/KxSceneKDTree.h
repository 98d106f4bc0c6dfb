#pragma once
#include <cstdint>
#include <memory>

#include "kxtrace/common/Export.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneTriMesh.h"

class KxWorld;
struct KxWMaterial;
struct KxKDTreeNode;
union TriAccel;
struct QuadRecord;
class KDTreeBuilder;

/// A triangle mesh with the compact kd-tree over it: the node block (nodes, then leaf item
/// lists) and the 48-byte triangle and quad records. The tree is built in memory, or loaded
/// from a `.kdf` file by mapping it or reading it; `storage` tells which, and so who owns
/// the block and the records. Any number of threads may query a built or loaded tree.
class KX_API KxSceneKDTree : public KxSceneTriMesh {
public:
    /// How the node block and the records were obtained.
    enum class Storage {
        kNone,    ///< no tree
        kBuilt,   ///< two separate 64-byte-aligned allocations owned by the tree
        kMapped,  ///< a copy-on-write view of a `.kdf` file; every section points into it
        kRead,    ///< a buffer read from a `.kdf` file, owned by the tree
    };

    KxKDTreeNode* nodeBlock = nullptr;  ///< nodes, then items; 64-byte aligned
    TriAccel* records = nullptr;        ///< triangleCount triangle records, then one per used quad
    KDTreeBuilder* builder = nullptr;   ///< the builder of a build under way; not read outside it
    int itemBytes = 0;                  ///< size of the item area of nodeBlock
    int nodeBytes = 0;                  ///< size of the node area of nodeBlock
    int quadsUsed = 0;                  ///< quads with a record after the triangle records
    QuadRecord* quadRecords = nullptr;  ///< quad array of a build
    int quadRecordCount = 0;
    int quadRecordCapacity = 0;
    KxWorld* world = nullptr;               ///< the world of the last build or load
    const char* treeFileName = nullptr;     ///< set for the time of a Build from files
    const char* sceneFileName = nullptr;    ///< the same for the scene file
    void* base = nullptr;                   ///< the view or buffer of a loaded file; null when built
    int imageSize = 0;                      ///< non-zero while the tree lives in a mapped view
    Storage storage = Storage::kNone;

    KxSceneKDTree() = default;
    ~KxSceneKDTree() override;

    KxWorld* getWorld() { return world; }
    const KxWorld* getWorld() const { return world; }
    /// The address of the loaded file's view or buffer, 0 when none.
    std::uintptr_t Base() const { return reinterpret_cast<std::uintptr_t>(base); }

    /// Releases the node block and records of a built tree; does nothing for a loaded one.
    void Release();
    /// Releases a loaded file's view or buffer and nulls every pointer into it.
    void ReleaseAll();

    /// The root of the compact tree, null when there is none.
    HandleKDTree Root() const { return nodeBlock; }

    // Nearest hits and occlusion from the root, within the scene box. Every kernel returns 1
    // and leaves its results in the packet's hit records; the caller presets t (the largest
    // distance wanted, or the segment end) and id (-1). Quad leaves are passed over.
    // Eye rays share `origin`; occlusion segments share group[0].org; the others take
    // group[g].org. The 4x4 forms need all 16 directions in one octant (sign bits), the 4x1
    // forms walk the lanes of group sel & 3 whose t > 0, ordered by the signs of lane sel >> 2.
    int IntersectEyeBlock(KxSSEIBlock& block) const override;
    int IntersectEye4x4(KxSSEIBlock& block) const override;
    int IntersectEye4x1(KxSSEIBlock& block, int sel) const override;
    int IntersectBlock(KxSSEIBlock& block) const override;
    int Intersect4x4(KxSSEIBlock& block) const override;
    int Intersect4x1(KxSSEIBlock& block, int sel) const override;
    /// Occlusion: a closed lane gets t 0 and the occluder's id. `occluderCache`, when set,
    /// names a record tested first and receives the last occluder found.
    int IntersectAnyBlock(KxSSEIBlock& block) const override;
    int IntersectAny4x4(KxSSEIBlock& block) const override;
    int IntersectAny4x1(KxSSEIBlock& block, int sel) const override;
    int IntersectAnyDiffOriginBlock(KxSSEIBlock& block) const override;
    int IntersectAnyDiffOrigin4x4(KxSSEIBlock& block) const override;
    int IntersectAnyDiffOrigin4x1(KxSSEIBlock& block, int sel) const override;

    // Eye kernels of the packet-interval family, from `eyeNode` within `clipBox`; quads count.
    /// Presets every hit (FLT_MAX, -1) and traces the 16 eye rays: the coherent kernel when
    /// the packet shares one octant (checked unless `check` is 0), else the per-lane one.
    void ProcessEye4x4Universal(KxSSEIBlock& block, int check) const;
    /// 16 eye rays with one octant and group 0 as the packet's corner rays.
    void ProcessEye4x4(KxSSEIBlock& block) const override;
    /// The ray of lane 0 of group 0 (the other lanes with t 0), from `eyeNode` without a clip box.
    virtual void ProcessEye1x1(KxSSEIBlock& block) const;

    bool HasQuadOccluders() const override { return quadsUsed > 0; }

    // Hit attributes for shading.
    void NormalsBlock(KxSurfBlock& surface, const KxSSEIntersection* hit) const override;
    void DiffUV(KxSurfBlock& surface, const KxSSEIntersection* hit) const override;
    /// Fills the material table beside the records: entry i is the world's material of
    /// triangle i. Run after a build or load and before UpdateAttributes or the
    /// transparency kernels; not thread-safe.
    void GetMaterialPointers();
    /// Sets the material flag bits of every triangle record from the material table; returns 0.
    int UpdateAttributes() override;
    /// The material of triangle record i after GetMaterialPointers, or null.
    const KxWMaterial* MaterialOf(int i) const { return materialTable_ ? materialTable_[i] : nullptr; }

    /// The scene box, grown so that the edge margin of the triangle test and flat scenes lose no hit.
    TKxBox<float> SearchBox() const;

private:
    std::unique_ptr<KxWMaterial*[]> materialTable_;
};
