// The compact-tree transform: the builder's cell tree becomes the node block, the records and
// the face normals of the tree object.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/platform/Clock.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxCompactTree.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxMetaOccluders.h"
#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"

namespace {

/// Seconds between two readings of the time-stamp counter.
struct PassTimer {
    uint64_t start = kx::platform::ReadTimeStampCounter();
    double Seconds() const
    {
        return static_cast<double>(kx::platform::ReadTimeStampCounter() - start) / kx::platform::TimeStampFrequency();
    }
};

bool Defined(const KxWorld* world, const char* key) { return world && world->parser.Defined(key, 2); }

/// The three quad passes. They run on one array that starts at about one record per four
/// cells and is regrown once per cycle when a pass finds it full.
void RunQuadPasses(KxSceneKDTree& tree, const TKxBox<float>& box, KDTreeCell* root)
{
    int capacity = tree.nodeBytes >> 4;
    for (;;) {
        // Allocation: halve the ask until memory is found. The ask converges on 32 records;
        // when even that cannot be had, the occluders cannot be built.
        int attempt = 0;
        tree.FreeQuadRecords();
        for (;;) {
            ++attempt;
            capacity = capacity / 2 + 16;
            if (tree.ReserveQuadRecords(capacity)) break;
            if (capacity <= 32) {
                report("\nnot enough memory for all occluders\n");
                std::exit(1);
            }
        }

        bool full = false;
        PassTimer natural;
        full = !FindNaturalQuads(tree);
        report("%i\tnatural:\t%.5f s\n", tree.quadRecordCount, natural.Seconds());
        if (!full) {
            PassTimer found;
            for (int i = 0; i < tree.quadRecordCount; ++i) RegisterQuad(tree.quadRecords, i);
            full = !CollectOccluderQuads(tree, box, root);
            ClearQuadMaps();
            report("%i\tfound:\t\t%.5f s\n", tree.quadRecordCount, found.Seconds());
        }
        if (!full) {
            PassTimer merged;
            MergeQuads(tree, 0);
            report("%i\tmerged:\t\t%.5f s\n", tree.quadRecordCount, merged.Seconds());
            // The write pass numbers the quads that leaves meet; every quad starts unused.
            for (int i = 0; i < tree.quadRecordCount; ++i) RegisterQuad(tree.quadRecords, i);
            return;
        }
        if (attempt > 1) {
            report("\nnot enough memory for all occluders\n");
            std::exit(1);
        }
        capacity *= 4;
    }
}

/// Face normals of a tree built in memory: triangles from their corners, used quads along
/// their flat axis. A tree without triangles still gets the guard.
void ComputeFaceNormals(KxSceneKDTree& tree)
{
    tree.SizeFaceNormals(tree.triangleCount + tree.quadsUsed);
    tree.faceNormalCount = tree.triangleCount;
    tree.EvaluateNT(tree.faceNormals);
    for (int i = 0; i < tree.quadRecordCount; ++i) {
        const QuadRecord& quad = tree.quadRecords[i];
        if (quad.used != 0) tree.faceNormals[tree.triangleCount + quad.number] = QuadNormal(quad);
    }
    tree.faceNormalCount = tree.triangleCount + tree.quadsUsed;
}

}  // namespace

bool KxSceneKDTree::TransformTree() { return Transform() == BuildOutcome::kInMemory; }

KxSceneKDTree::BuildOutcome KxSceneKDTree::Transform()
{
    KDTreeCell* root = builder->root;

    // Plane occluders.
    root->MetaValue() = -1.0f;
    root->metaBox = nullptr;
    root->number = 0;
    if (Defined(world, "meta")) {
        int counter = 1;
        BuildMetaOccluders(*this, 0, counter, box, root, root, 0, 0);
    }

    // Size pass; the report sees the item bytes before the reserve for quad items.
    CompactTreeSize size;
    ComputeTreeSize(root, size);
    int64_t total = size.nodeBytes + size.itemBytes + size.occluderBytes;
    nodeBytes = static_cast<int>(size.nodeBytes > INT_MAX ? INT_MAX : size.nodeBytes);
    itemBytes = static_cast<int>(size.itemBytes > INT_MAX ? INT_MAX : size.itemBytes);
    PrintMemoryReport();

    // The block. Zeroed, so that nothing of the heap reaches a stored tree.
    void* block = total <= INT_MAX ? kx::AlignedAlloc(static_cast<std::size_t>(total), kx::kCacheAlignment) : nullptr;
    if (!block) {
        std::printf("Failed to allocate %lld bytes of memory in KxSceneKDTree::TransformTree\n",
                    static_cast<long long>(total));
        std::fflush(stdout);
        std::exit(1);
    }
    std::memset(block, 0, static_cast<std::size_t>(total));
    nodeBlock = static_cast<KxKDTreeNode*>(block);
    ownNodeBlock_.reset(block);
    storage = Storage::kBuilt;

    // Quad occluders, only when there are flat occluder leaves.
    FreeQuadRecords();
    if (size.occluderBytes != 0) RunQuadPasses(*this, box, root);

    // Write pass.
    auto* bytes = static_cast<unsigned char*>(block);
    unsigned char* pairCursor = bytes + 16;
    unsigned char* itemCursor = bytes + nodeBytes;
    quadsUsed = 0;
    WriteCompactTree(*this, box, *root, *nodeBlock, itemCursor, pairCursor);
    ClearQuadMaps();
    builder->FreeBuilderTree();
    itemBytes = static_cast<int>(itemCursor - (bytes + nodeBytes));

    // Records and normals in memory, or the conservative path through the file.
    BuildOutcome outcome = BuildOutcome::kSavedAndLoaded;
    const bool conservative = Defined(world, "conservative");
    if (!conservative && CreateTriAccel(nullptr)) {
        ComputeFaceNormals(*this);
        report("quads = %i\n\n", quadsUsed);
        outcome = BuildOutcome::kInMemory;
    } else {
        outcome = SaveAndMapBack(conservative);
    }

    FreeQuadRecords();
    if (outcome == BuildOutcome::kFailed) Release();
    if (outcome != BuildOutcome::kFailed && size.occluderBytes != 0) {
        MarkOccluderQuads(*this, nodeBlock);
        PrepareQuadTextures(*this, nodeBlock);
    }
    return outcome;
}

bool KxSceneKDTree::CanSaveAndMapBack() const
{
    return treeFileName && sceneFileName && HasKdfExtension(treeFileName);
}

KxSceneKDTree::BuildOutcome KxSceneKDTree::SaveAndMapBack(bool requested)
{
    if (!CanSaveAndMapBack()) {
        report("no memory -- try to save kdf file\n");
        // A parameter is no reason to end the host's process: only a real shortage is.
        if (requested) return BuildOutcome::kFailed;
        std::exit(1);
    }
    report("using conservative memory management\n");
    // The records are built straight into the file; the mapping writes through, so that the
    // quad marks, textures and colours that follow reach the file as well.
    if (!Save(treeFileName, sceneFileName, false)) {
        report("The tree could not be saved to %s.\n", treeFileName);
        return BuildOutcome::kFailed;
    }
    if (!LoadMapped(treeFileName, kx::platform::FileView::Access::kWriteThrough, false)) {
        report("The saved tree %s could not be mapped back.\n", treeFileName);
        return BuildOutcome::kFailed;
    }
    return BuildOutcome::kSavedAndLoaded;
}

bool KxSceneKDTree::ReopenCopyOnWrite()
{
    // The file is complete: map it again copy-on-write, so that use of the tree and its
    // in-memory guard normal never reach it.
    if (!LoadMapped(treeFileName, kx::platform::FileView::Access::kCopyOnWrite, false)) {
        report("The saved tree %s could not be mapped back.\n", treeFileName);
        return false;
    }
    return true;
}
