#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/common/Export.h"
#include "kxtrace/platform/Files.h"
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSceneTriMesh.h"

class KxWorld;
class KxWParser;
struct KxWMaterial;
struct KxKDTreeNode;
union TriAccel;
struct QuadRecord;
struct KDTreeCell;
struct CompactTreeSize;
struct KdfObjectImage;
class KDTreeBuilder;
class KdfStream;
struct KdfWriter;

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

    /// What a build from a world came to.
    enum class BuildOutcome {
        kInMemory,        ///< the block and the records were built in memory
        kSavedAndLoaded,  ///< the conservative path saved the tree to its file and mapped it back
        kFailed,          ///< refused or failed; reported; the tree holds no node block
    };

    KxKDTreeNode* nodeBlock = nullptr;  ///< nodes, then items; 64-byte aligned
    TriAccel* records = nullptr;        ///< triangleCount triangle records, then one per used quad
    KDTreeBuilder* builder = nullptr;   ///< the builder of a build under way; null outside it
    int itemBytes = 0;                  ///< size of the item area of nodeBlock
    int nodeBytes = 0;                  ///< size of the node area of nodeBlock
    int quadsUsed = 0;                  ///< quads with a record after the triangle records
    /// Quad array of a build, owned by the tree; grown only through ReserveQuadRecords.
    QuadRecord* quadRecords = nullptr;
    int quadRecordCount = 0;
    int quadRecordCapacity = 0;
    KxWorld* world = nullptr;               ///< the world of the last build or load
    const char* treeFileName = nullptr;     ///< set for the time of a Build from files
    const char* sceneFileName = nullptr;    ///< the same for the scene file
    void* base = nullptr;                   ///< the view or buffer of a loaded file; null when built
    int imageSize = 0;                      ///< trailer offset while the tree lives in a mapped view, else 0
    Storage storage = Storage::kNone;

    /// What a builder reads of this mesh: the vertex and index arrays with their counts, and
    /// `box` as it is now, so take it after scaling and after the box is computed.
    BuilderMesh BuilderView() const { return {{vertices, triIndices}, vertexCount, triangleCount, box}; }

    KxSceneKDTree() = default;
    ~KxSceneKDTree() override;

    KxWorld* getWorld() { return world; }
    const KxWorld* getWorld() const { return world; }
    /// The address of the loaded file's view or buffer, 0 when none.
    std::uintptr_t Base() const { return reinterpret_cast<std::uintptr_t>(base); }

    /// Releases the node block and the records that this tree allocated, by a build or by
    /// CreateTriAccel, whatever `nodeBlock` and `records` point at by now; a built tree is left
    /// with neither. A loaded tree's image is not touched.
    void Release();
    /// Releases a loaded file's view or buffer; every pointer into it becomes null and its
    /// count 0.
    void ReleaseAll();

    // Dumps of a finished compact tree, through report (standard output and the trace log).
    /// Lists the subtree under `node`, one line per node in preorder, each starting with the
    /// depth (callers start with 0). The tree must be complete.
    static void PrintOutTree(const KxSceneKDTree* tree, const HandleKDTree& node, int depth);
    /// A plot script of the subtree under `node`, whose cell is `box`: a box per node and a
    /// patch per triangle. `id` is the number printed for the node; `counter` numbers the
    /// others (start with 1 and 0 to number every node once).
    static void DisplayTree(int id, int& counter, const KxSceneKDTree* tree, const HandleKDTree& node,
                            const TKxBox<float>& box, int depth);
    /// The plot script of one node; `nodes` is the node block's start. A negative id or depth
    /// is left out of the header line.
    static void DisplayNode(int id, const KxSceneKDTree* tree, const KxKDTreeNode* nodes, const HandleKDTree& node,
                            const TKxBox<float>& box, int depth);
    /// Writes the node block and the triangle records as an assembler listing. False when the
    /// file cannot be created or a write or the close fails (the file may then be partial).
    bool SaveAsmDump(const char* path) const;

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

    // Transmittance along segments from group[g].org to group[g].org + group[g].dir. Each
    // transparent surface met at a parameter in (0, 0.999) multiplies a lane's light by its
    // material colour times its transparency; a surface without a positive transparency, or
    // without a material (GetMaterialPointers not run), stops it at (0, 0, 0). The light is
    // written to transmittance[g][lane]; a lane whose pointer is null takes no part. The hit
    // records are left as they came. Both return 1.
    /// All 16 segments; their directions must share one octant (sign bits).
    int IntersectTransparency4x4(KxSSEIBlock& block) const override;
    /// The lanes of group sel & 3, ordered by the signs of lane sel >> 2, which they must share.
    int IntersectTransparency4x1(KxSSEIBlock& block, int sel) const override;

    // Beam entry-point search for the viewer's tiles: a common origin and four corner rays in
    // lane order, all with the same sign bit on each axis, enclose every ray of a tile.
    /// Walks from `node`, whose cell is `clip`, with the beam and leaves in `node` the deepest node
    /// under which every leaf the beam reaches lies (null when it reaches none, the leaf
    /// itself when only one). Writes block.invDir[0] (the corner reciprocals) and, when a
    /// plane occluder or quad stops the beam, block.hit[0].t (the corner distances to it).
    /// Returns 1, or -1 / -3 when a plane occluder of an inner node / a leaf covers the whole
    /// beam during the first descent, -2 when one quad covers it and nothing is reached
    /// besides. `outBox` receives the cell of an inner entry node, cut at a covering quad's
    /// plane; it is left alone for a leaf or a null node.
    int FindSubtree(KxSSEIBlock& block, const KxSSEVec3f* origin, const KxSSEVec3f* dirs, HandleKDTree& node,
                    const TKxBox<float>& box, TKxBox<float>& outBox) const;
    /// FindSubtree for a mirrored beam: block.hit[0].t holds each corner ray's start distance
    /// (where it leaves the mirror), which it is not changed from, and the quad record
    /// `ignore` (the mirror) is disregarded.
    int FindRefSubtree(KxSSEIBlock& block, const KxSSEVec3f* origin, const KxSSEVec3f* dirs, HandleKDTree& node,
                       const TKxBox<float>& clip, TKxBox<float>& outBox, int ignore) const;

    // Leaf examination for beams: the 16 eye rays from `origin`, group 0 the corner rays of
    // the packet and the other rays inside their beam, against one leaf without a walk.
    /// Nearest hits on the records list[0 .. n-1] by the exact test; packetCode := -1. The
    /// caller presets t and id of every group.
    void ExamineLeafEyeRaysTri(KxSSEIBlock& block, const int* list, int n) const;
    /// A triangle leaf as ExamineLeafEyeRaysTri after presetting group 0 to no hit. A quad
    /// leaf gives group 0 only the distances along `dirs` to the quad's plane: in every lane
    /// for `test` 0, else in the lanes that meet the rectangle (FLT_MAX in the others).
    void ExamineLeafEyeRaysGen(HandleKDTree& node, KxSSEIBlock& block, KxSSEVec3f& dirs, int test) const;

    // The Process kernels: eye rays (`origin`, first area) from `eyeNode`, occlusion rays
    // (`second.origin`) and general rays (`second.group[g].org`) from `startNode`; every one
    // within `clipBox` where it reads one. The caller presets t (the largest distance wanted)
    // and id (-1); rays without a hit keep both. Quad leaves count. No query allocates, and
    // any number of threads may trace one tree with packets of their own.

    /// The packet's clip box, or the object's box when the packet names none.
    const TKxBox<float>& ClipBox(const KxSSEIBlock& block) const { return block.clipBox ? *block.clipBox : box; }
    /// Presets t (FLT_MAX) and id (-1) of every ray and traces the 16 eye rays: the coherent
    /// kernel when the corner rays share one octant with no direction component below
    /// 1.1920929e-4 in magnitude (checked unless `check` is 0), else the per-lane kernel.
    void ProcessEye4x4Universal(KxSSEIBlock& block, int check) const;
    /// 16 eye rays with one octant and group 0 as the packet's corner rays: one interval for
    /// the packet, from the corners' extreme reciprocals. Leaves `packetCode`.
    void ProcessEye4x4(KxSSEIBlock& block) const override;
    /// 16 eye rays of any signs, each with its own interval and child order; group 0 must
    /// still hold the corner rays (their cone bounds the triangle cull).
    void ProcessEye4x4Omni(KxSSEIBlock& block) const override;
    /// The lanes of group sel & 3 whose t is above 1e-5, ordered by the signs of lane sel >> 2
    /// (the lanes must share them); reads `invDir[g]`, which the caller fills. A quad at
    /// exactly the current t is taken.
    void ProcessEye4x1(KxSSEIBlock& block, int sel) const override;
    /// The ray of lane 0 of group 0 (the other lanes with t 0), from `eyeNode` without a clip box.
    virtual void ProcessEye1x1(KxSSEIBlock& block) const;
    /// 16 eye rays of one octant walked by the cell boxes against the corner rays; `eyeNode`
    /// must be the root, whose cell is the object's box. Updates `packetCode` at quad leaves only.
    virtual void ProcessEye4x4Frustum(KxSSEIBlock& block) const;
    /// 16 eye rays of one octant, an interval per ray; triangle hits beyond 1e-5, with the
    /// origins of `group[g].org` (which must equal `origin`). Sets `leafCode` -2 at a triangle
    /// leaf; ends at once when all 16 rays hit one quad within their intervals.
    void ProcessEye4x4Complete(KxSSEIBlock& block) const;

    /// Occlusion of the 16 segments from `second.origin` along `second.group[g].dir`, t from 0
    /// to below the preset t (0.995 to test, 0 to leave alone). `cache[occluderSlot]` names
    /// an occluder tested first. Returns 1 when the whole packet counts as occluded (the hit
    /// records may then be partly written), else 0; a closed lane gets the occluder's id and
    /// t 0 (triangle) or the quad's distance. `flag` is accepted for the callers' sake; the
    /// signs of all four groups are always compared.
    int ProcessAny4x4Universal(KxSSEIBlock& block, KxOccluderEntry* cache, int flag) const;
    /// Tests the cached occluder `entry` against the 16 segments and writes the reciprocal
    /// directions on every path that leaves the packet to a walk. 1 when it closes all of
    /// them (entry kept), else 0 with the rays it closes written and the entry emptied.
    /// `masks` receives per group the lanes a cached quad closes.
    int CheckOccluders(KxSSEIBlock& block, KxOccluderEntry& entry, kx::Mask4* masks) const;
    /// The walk of ProcessAny4x4Universal for 16 segments of one octant; reads `invDir`. With
    /// `packetCode` 0 or more one scalar beam interval serves the whole packet.
    int ProcessAny4x4(KxSSEIBlock& block, KxOccluderEntry* cache) const override;
    /// The same for segments of any signs, each with its own interval and order.
    int ProcessAny4x4Omni(KxSSEIBlock& block, KxOccluderEntry* cache) const override;
    /// One group (sel & 3), ordered by lane sel >> 2; lanes with t at most 1e-5 take no part.
    /// Writes the group's reciprocals into `invDir[0]`. A quad at exactly t occludes.
    void ProcessAny4x1(KxSSEIBlock& block, int sel) const override;

    /// The distance at or below which the general-ray kernels (and the complete eye and the
    /// one-group occlusion kernel) take no hit: 1e-5 for a tree whose scene the builder takes
    /// at its own size (1/2 to 2^30 units across), else 1e-5 scaled back by the power of two
    /// the builder views the scene at, so that it keeps its share of the scene at every size.
    /// Derived from the box alone, so a loaded tree gets what its build had.
    float GeneralHitFloor() const;

    /// Nearest hits beyond 1e-5 of the 16 general rays: `prevCode` := `packetCode`, then
    /// `packetCode` and `leafCode` := -1, then one packet walk when all 16 share one octant,
    /// else the octant splitter. `leafCode` ends at 0 or more only when all 16 rays hit that
    /// record. `flag` is accepted for the callers' sake; all four groups are always compared.
    void ProcessAll4x4Universal(KxSSEIBlock& block, int flag) const;
    /// 16 general rays of one octant, an interval per ray.
    void ProcessAll4x4(KxSSEIBlock& block) const override;
    /// 16 general rays of any signs, each with its own interval and order; sets `packetCode`.
    void ProcessAll4x4Omni(KxSSEIBlock& block) const override;
    /// The lanes of group sel & 3 whose t is above 1e-5, ordered by lane sel >> 2; writes the
    /// group's reciprocals into `invDir[0]`. A quad at exactly the current t is taken.
    void ProcessAll4x1(KxSSEIBlock& block, int sel) const override;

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
    const KxWMaterial* MaterialOf(int i) const
    {
        return i >= 0 && i < materialCount_ ? materialTable_[i] : nullptr;
    }

    /// The scene box, grown so that the edge margin of the triangle test and flat scenes lose no hit.
    TKxBox<float> SearchBox() const
    {
        // Records reach up to the edge margin beyond their triangles; a flat scene needs a
        // slab of some thickness, so grow by a share of the diagonal and a little more.
        const KxVec3f extent = box.max - box.min;
        const float margin = 1e-3f * (extent.x + extent.y + extent.z) + 1e-6f;
        const KxVec3f grow{margin, margin, margin};
        return {box.min - grow, box.max + grow};
    }
    /// True when the nodes outgrow what a core's caches keep of them (four times a 512 KB
    /// second level), so that the packet walks gain by asking for lines before they need them.
    bool NodesOutgrowCaches() const { return nodeBytes > (2 << 20); }

    // Building.

    /// Builds the tree over the mesh that this object holds, for the scene `name` (its
    /// parameter prefix), with the world's parameters and materials. True when the tree was
    /// built in memory; false after the conservative path saved and mapped it back, and
    /// false after a failure (BuildFromWorld tells the two apart). A mesh with a vertex index
    /// out of range, a coordinate that is not finite, or a "scale" that carries one past the
    /// float range is refused with a report, and the tree it held is kept.
    virtual bool Build(const char* name, KxWorld& world);
    /// The host's entry: loads `tree` when that file exists, else builds from the mesh (or
    /// from the vertices and triangles of `scene` when it is a `.kdf` file) and saves the
    /// result to `tree`. Mode 2 reads the file into memory; other modes map it. A `.kdf`
    /// scene adds "keep" to the world's parameters, whether the tree is built or loaded.
    /// False, with a report, when the tree can be neither loaded nor built and saved; a
    /// refused build leaves the tree as it was.
    virtual bool Build(const char* tree, const char* scene, KxWorld& world, int mode);
    /// Build(name, world) with the outcome told apart.
    BuildOutcome BuildFromWorld(const char* name, KxWorld& world);

    /// Turns the builder's cell tree into the node block, the records and the face normals
    /// (or, in the conservative path, saves the tree and maps it back). Needs `builder`.
    /// True when built in memory; false after the conservative path or a failure. A block
    /// past what its offsets reach, or one that memory cannot hold, is refused with a report
    /// and the tree held so far is kept; a later shortage refuses the build with the tree
    /// released.
    bool TransformTree();
    /// TransformTree with the outcome told apart.
    BuildOutcome Transform();
    /// Transform once the node block is had: quads, the write pass, records and normals.
    /// Throws std::bad_alloc when memory runs short.
    BuildOutcome WriteTree(const CompactTreeSize& size);

    /// Builds the records: without a stream into `records`, or into a new record array of
    /// the tree's own when there is none (false when it cannot be allocated), with one
    /// straight into the stream, triangles first, then the used quads in quad-number order
    /// (false on a short write, or when the quad array holds fewer used quads than quadsUsed).
    bool CreateTriAccel(KdfStream* stream = nullptr);

    /// Prints the sizes of the mesh arrays, the records and the node block on standard output.
    void PrintMemoryReport() const;

    /// Makes room for `capacity` quad records, keeping the first quadRecordCount; records
    /// past them start zeroed. False, with the array unchanged, when memory is short.
    bool ReserveQuadRecords(int capacity);
    /// Releases the quad array.
    void FreeQuadRecords();

    // Files.

    /// Loads a `.kdf` file: mode 2 reads it into memory, any other mode maps it copy-on-write.
    /// The file is checked whole before anything is installed; a refused file, an unreadable
    /// one or a wrong extension returns false and leaves the tree as it was. With a world, the
    /// stored options are compared with the running ones; only a texture-option difference
    /// refuses the file, the others are reported.
    bool Load(const char* name, int mode);
    /// Saves the tree to a `.kdf` file through a temporary file that replaces `path` only when
    /// complete; an existing file survives a failed save. `recordsInMemory` false builds the
    /// records straight into the file where the mesh and the build's quad array allow; a
    /// finished build whose quad array is gone writes the records in memory instead, and a
    /// loaded tree, one image whose records cannot be made again, writes nothing. A loaded
    /// tree is written with the trailer of its file. False on a wrong extension, for a loaded
    /// tree without `recordsInMemory`, with no tree or records to write, or on any failed
    /// write.
    bool Save(const char* path, const char* scene, bool recordsInMemory);

    /// Maps `name` copy-on-write into this tree without extension or trailer checks; the world
    /// is kept. Returns the file size, 0 when the file cannot be mapped or is refused.
    std::size_t LoadMMF(const char* name, int number);
    /// Lays out the sections of `mask` (KdfSectionMask bits) as a `.kdf` file image for the
    /// scene `scene` (its parameter prefix in the trailer of a built tree). With a `path`,
    /// writes that file as Save does and returns this tree, null on failure. Without one,
    /// returns a new tree, which the caller owns, that holds the image in one continuous
    /// 64-byte-aligned buffer as if read from its file; null when there is no tree or memory
    /// is short. A loaded tree's image keeps the trailer of its file. Refused with null, and
    /// nothing written, for a loaded tree without `recordsInMemory`, as Save refuses it, and
    /// for a mask whose file loading would refuse: one without the tree (128) or the face
    /// normals (16), or with the triangle indices (4) but not the vertices (2).
    KxSceneKDTree* CopyIntoContinuousMemory(int mask, const char* scene, const char* path, bool recordsInMemory);
    /// Sets the section pointers from the image's offsets and `base` (past the guards).
    void RebaseSectionPointers(const KdfObjectImage& image);

private:

    bool SaveMMF(const char* path, const char* scene, bool recordsInMemory);
    /// The image that `writer` lays out, adopted by a new tree as a read buffer.
    std::unique_ptr<KxSceneKDTree> ContinuousCopy(const KdfWriter& writer);
    /// The trailer bytes of the file a loaded tree lies in, as stored (any length, 0 for a
    /// file without one); nothing for a tree that was not loaded.
    std::optional<std::span<const unsigned char>> StoredTrailer() const;
    friend struct KdfWriter;
    /// Lays out the file image of this tree.
    KdfWriter PlanImage(int mask, const char* scene, bool recordsInMemory) const;
    /// Reads `name` into memory and installs it; returns the file size, 0 when refused.
    std::size_t LoadFile(const char* name);

    /// Checks a whole file held by `view` or `buffer` and, when sound, makes it the tree's
    /// image; the tree is unchanged on failure.
    bool AdoptImage(kx::platform::FileView view, kx::AlignedPtr<unsigned char> buffer, std::size_t bytes,
                    const char* name, bool checkTrailer);
    /// Sets the in-memory guard normal (1, 0, 0) of a loaded tree.
    void SetGuardNormal();
    /// Maps and installs a file; write-through only for the conservative build path.
    bool LoadMapped(const char* name, kx::platform::FileView::Access access, bool checkTrailer);
    /// Forgets a tree that lies in a loaded image, or releases a built one, before a build.
    void DropTree();
    /// True when a mesh array points into the loaded image.
    bool InImage(const void* p) const;
    /// After DropTree, before a build: copies every mesh array that lies in a loaded image
    /// into memory of the mesh's (or, for the vertex flags, the tree's) own and releases the
    /// image, so that the tree built anew holds nothing that goes with it.
    void KeepLoadedArrays();
    /// Refuses meshes whose indices or vertices would be read out of range or are not finite.
    static bool CheckMesh(const KxSceneTriMesh& mesh);
    /// Everything that can refuse a build of `mesh` with these parameters, each refusal
    /// reported: a mesh out of range, a "scale" that leaves the float range, a conservative
    /// path without a tree file to take. `scale` receives the factor the build applies.
    bool BuildCanStart(const KxSceneTriMesh& mesh, const KxWParser& parser, float& scale) const;
    /// True when the build has a `.kdf` tree name and a scene name to save and map back under.
    bool CanSaveAndMapBack() const;
    /// The conservative path: save the tree just written, then map it back write-through.
    /// Fails without a `.kdf` tree name, whether the path was asked for or stands in for
    /// records that could not be allocated.
    BuildOutcome SaveAndMapBack();
    /// Makes the mapping of a conservatively built tree copy-on-write again.
    bool ReopenCopyOnWrite();
    /// Takes vertices and triangles from a `.kdf` scene file into own arrays.
    /// Refused, with the tree as it was, when a build of that geometry could not start.
    bool TakeSceneGeometry(const char* scene, const KxWParser& parser);
    /// Drops the material table, with the records it stands beside.
    void ForgetMaterials();

    kx::platform::FileView view_;           ///< the mapped file, while anything points into it
    kx::AlignedPtr<unsigned char> buffer_;  ///< the read file, while anything points into it
    std::size_t loadedBytes_ = 0;           ///< length of the view or buffer
    std::size_t trailerOffset_ = 0;         ///< where the trailer of the loaded file starts
    /// The node block and the record array that this tree allocated and has not released,
    /// null when none: Release frees these and nothing else.
    std::unique_ptr<void, kx::AlignedDeleter> ownNodeBlock_, ownRecords_;
    /// The vertex flags that KeepLoadedArrays took out of an image, while a load has not
    /// replaced them; whatever vertexFlags points at, only this block is ever released.
    std::unique_ptr<unsigned int[]> ownVertexFlags_;
    /// The triangles' materials beside the records, after GetMaterialPointers; they go with
    /// the records, since a tree built or loaded anew has other triangles.
    std::unique_ptr<KxWMaterial*[]> materialTable_;
    int materialCount_ = 0;  ///< entries of materialTable_
};

/// The kernels' statistics print: the kernels keep no statistics, so it prints nothing.
KX_API void StatPrintOut();
