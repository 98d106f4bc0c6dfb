// The compact-tree transform: the builder's cell tree becomes the node block, the records and
// the face normals of the tree object.
#include <climits>
#include <cstring>

#include "kxworld/KxWorld.h"
#include "kxtrace/common/MemoryShortage.h"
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

/// What a build that cannot hold its quads is refused with.
constexpr const char* kOccluderShortage = "not enough memory for all occluders";

/// The three quad passes. They run on one array that starts at about one record per four
/// cells and is regrown once per cycle when a pass finds it full; throws MemoryShortage when
/// memory stays short.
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
            if (capacity <= 32) throw MemoryShortage(kOccluderShortage);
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
        if (attempt > 1) throw MemoryShortage(kOccluderShortage);
        capacity *= 4;
    }
}

/// Face normals of a tree built in memory: triangles from their corners, used quads along
/// their flat axis. A tree without triangles still gets the guard. Throws MemoryShortage when
/// the array cannot be had.
void ComputeFaceNormals(KxSceneKDTree& tree)
{
    tree.SizeFaceNormals(tree.triangleCount + tree.quadsUsed);
    if (!tree.faceNormals) throw MemoryShortage("not enough memory for the face normals");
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
    const int heldNodeBytes = nodeBytes, heldItemBytes = itemBytes;
    nodeBytes = static_cast<int>(size.nodeBytes > INT_MAX ? INT_MAX : size.nodeBytes);
    itemBytes = static_cast<int>(size.itemBytes > INT_MAX ? INT_MAX : size.itemBytes);
    PrintMemoryReport();

    // The block and the records are had before the tree held so far is released, so that a
    // refusal leaves it as it was. The block's offsets are 31 bits: a larger tree cannot be
    // written. The records take one per triangle and at most one per quad leaf; without room
    // for them they go through the file, which needs a tree file to take them.
    auto refuse = [&] {
        nodeBytes = heldNodeBytes;
        itemBytes = heldItemBytes;
        return BuildOutcome::kFailed;
    };
    if (total > INT_MAX) {
        report("The tree needs %lld bytes of nodes and items, more than its offsets reach: the build is refused.\n",
               static_cast<long long>(total));
        return refuse();
    }
    kx::AlignedPtr<unsigned char> block =
        kx::MakeAligned<unsigned char>(static_cast<std::size_t>(total), kx::kCacheAlignment);
    if (!block) {
        report("Failed to allocate %lld bytes of memory in KxSceneKDTree::TransformTree: the build is refused.\n",
               static_cast<long long>(total));
        return refuse();
    }
    const bool conservative = Defined(world, "conservative");
    kx::AlignedPtr<TriAccel> ownRecords;
    if (!conservative)
        ownRecords = kx::MakeAligned<TriAccel>(
            static_cast<std::size_t>(triangleCount) + static_cast<std::size_t>(size.occluderBytes / 8),
            kx::kCacheAlignment);
    if (!conservative && !ownRecords && !CanSaveAndMapBack()) {
        report("no memory -- try to save kdf file\n");
        return refuse();
    }
    const int newNodeBytes = nodeBytes, newItemBytes = itemBytes;
    DropTree();
    // The tree built anew owns what it holds: nothing stays in a loaded image that a release
    // of it would take away, and the face normals, made anew below, go into a block of the
    // mesh's own rather than into the host's memory or an image of the same count. The
    // builder then reads the vertices where they now lie.
    KeepLoadedArrays();
    faceNormals = nullptr;
    faceNormalCount = 0;
    builder->view = BuilderView();
    nodeBytes = newNodeBytes;
    itemBytes = newItemBytes;
    // Zeroed, so that nothing of the heap reaches a stored tree.
    std::memset(block.get(), 0, static_cast<std::size_t>(total));
    nodeBlock = reinterpret_cast<KxKDTreeNode*>(block.get());
    ownNodeBlock_.reset(block.release());
    records = ownRecords.get();
    ownRecords_.reset(ownRecords.release());
    storage = Storage::kBuilt;

    try {
        return WriteTree(size);
    } catch (const std::bad_alloc& e) {
        // The tree held before is gone already; what was made of the new one goes too.
        report("The tree build is refused: %s.\n", ShortageText(e));
        ClearQuadMaps();
        FreeQuadRecords();
        builder->FreeBuilderTree();
        Release();
        return BuildOutcome::kFailed;
    }
}

KxSceneKDTree::BuildOutcome KxSceneKDTree::WriteTree(const CompactTreeSize& size)
{
    KDTreeCell* root = builder->root;

    // Quad occluders, only when there are flat occluder leaves.
    FreeQuadRecords();
    if (size.occluderBytes != 0) RunQuadPasses(*this, box, root);

    // Write pass.
    auto* bytes = reinterpret_cast<unsigned char*>(nodeBlock);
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
        outcome = SaveAndMapBack();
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

KxSceneKDTree::BuildOutcome KxSceneKDTree::SaveAndMapBack()
{
    if (!CanSaveAndMapBack()) {
        // Asked for or standing in for records that memory could not hold, the path needs a
        // file; without one the build is refused.
        report("no memory -- try to save kdf file\n");
        return BuildOutcome::kFailed;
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
