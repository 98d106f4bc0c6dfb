#pragma once
#include <cstdint>

#include "kxtrace/common/Export.h"
#include "kxtrace/scene/KxSceneTriMesh.h"

class KxWorld;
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
};
