// Tree files: a one-triangle file against a byte table worked by hand, and the same tree
// built, mapped and read.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include <sys/mman.h>

#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"
#include "SceneFixtures.h"
#include "SceneFixtures.h"
#include "support/TestScenes.h"

namespace {

using namespace scene_test;

/// A little-endian byte image assembled word by word; every byte not set is zero.
struct ByteTable {
    std::vector<unsigned char> bytes;
    explicit ByteTable(std::size_t size) : bytes(size, 0) {}
    void Word(std::size_t offset, uint32_t w)
    {
        for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(w >> (8 * i));
    }
    void Float(std::size_t offset, float f) { Word(offset, std::bit_cast<uint32_t>(f)); }
    void Text(std::size_t offset, const char* text) { std::memcpy(&bytes[offset], text, std::strlen(text)); }
};

TEST(KdfFile, OneTriangleMatchesTheByteTable)
{
    KxWorld world;
    world.parser.programPath.clear();  // no program time stamp: the table stays fixed
    KxSceneKDTree tree;
    FillMesh(tree, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    auto* root = new KDTreeCell;
    MakeLeaf(*root, {0}, {{0, 0, 0}, {1, 1, 0}});
    ASSERT_EQ(TransformCells(tree, world, root), KxSceneKDTree::BuildOutcome::kInMemory);
    ScratchFile file("one-triangle.kdf");
    ASSERT_TRUE(tree.Save(file.c_str(), "tri", true));

    // Sections: vertices 320 (36 bytes, padded to 48), indices 368 (guard + one triangle),
    // node block 400 (16 node bytes + a 56-byte header and one index, padded to 80),
    // records 480, "pad " 528, normals 544 (guard + one, padded to 32), trailer 576.
    ByteTable t(748);
    t.Float(4, 0), t.Float(8, 0), t.Float(12, 0), t.Float(16, 1), t.Float(20, 1), t.Float(24, 0);
    t.Word(28, 1);              // triangles
    t.Word(32, 320), t.Word(36, 3);
    t.Word(40, 368), t.Word(44, 4);
    t.Word(56, 544), t.Word(60, 1);
    t.Word(96, 400), t.Word(100, 480);
    t.Word(272, 60), t.Word(276, 16), t.Word(280, 0);
    t.Word(300, 151), t.Word(312, 576);
    t.Float(332, 1);            // vertex 1 = (1, 0, 0)
    t.Float(348, 1);            // vertex 2 = (0, 1, 0)
    t.Word(384, 0), t.Word(388, 1), t.Word(392, 2);
    t.Word(400, 0xFFFFFFB8), t.Word(404, 1);   // leaf: list 72 bytes on, one triangle
    t.Float(416 + 28, -1.0f);                  // header: meta value -1
    t.Float(416 + 44, 1), t.Float(416 + 48, 1);  // header box max (1, 1, 0)
    t.Word(472, 0);                            // the list
    t.Word(480, 0x80000021);                   // v = 1, u = 0, k = 2, in the plane z = 0
    t.Float(500, 1.0f);                        // P2.v
    t.Float(504, 1), t.Float(508, -1), t.Float(512, 0), t.Float(516, -1), t.Float(520, 1);
    t.Word(524, 0xFFFFFFFF);                   // no colour
    t.Text(528, "pad ");
    t.Float(564, 1);                           // normal (0, 0, 1) after the zero guard
    t.Text(576, "KBAC"), t.Word(580, 320), t.Word(584, 4);
    t.Float(592, 0.25f), t.Float(596, 0.0002f), t.Float(604, 1.0f);
    const uint32_t params[28] = {1, 50, 6, std::bit_cast<uint32_t>(0.3f), std::bit_cast<uint32_t>(1e-6f), 0,
                                 std::bit_cast<uint32_t>(64.0f), 0, 150, 50, std::bit_cast<uint32_t>(0.2f), 0,
                                 std::bit_cast<uint32_t>(0.125f), std::bit_cast<uint32_t>(15.0f),
                                 std::bit_cast<uint32_t>(19.0f), 127, 0, 0, 0, 0, std::bit_cast<uint32_t>(1.0f),
                                 std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(1.0f), 0, 0, 0, 0,
                                 std::bit_cast<uint32_t>(-1.0f)};
    for (int i = 0; i < 28; ++i) t.Word(608 + 4 * i, params[i]);

    std::vector<unsigned char> written = ReadBytes(file.path);
    ASSERT_EQ(written.size(), t.bytes.size());
    for (std::size_t i = 0; i < written.size(); ++i) ASSERT_EQ(written[i], t.bytes[i]) << "byte " << i;
    // Saving wrote a zero guard; the tree in memory keeps (1, 0, 0).
    EXPECT_EQ(tree.faceNormals[-1], (KxVec3<float>{1, 0, 0}));
}

/// The node block, records and normals of a tree as bytes.
struct TreeBytes {
    std::vector<unsigned char> nodes, records, normals;
    explicit TreeBytes(const KxSceneKDTree& tree)
    {
        auto take = [](const void* p, std::size_t n) {
            const auto* b = static_cast<const unsigned char*>(p);
            return std::vector<unsigned char>(b, b + n);
        };
        nodes = take(tree.nodeBlock, std::size_t(tree.nodeBytes + tree.itemBytes));
        records = take(tree.records, 48 * std::size_t(tree.triangleCount + tree.quadsUsed));
        normals = take(tree.faceNormals - 1, 12 * std::size_t(tree.faceNormalCount + 1));
    }
    bool operator==(const TreeBytes&) const = default;
};

TEST(KdfFile, BuiltMappedAndReadTreesAgreeAndUseLeavesTheFileAlone)
{
    KxWorld world;
    KxSceneKDTree built;
    FillSlope(built, 6);
    ASSERT_TRUE(built.Build("slope", world));
    ScratchFile file("agree.kdf");
    ASSERT_TRUE(built.Save(file.c_str(), "slope", true));
    const std::vector<unsigned char> saved = ReadBytes(file.path);
    const TreeBytes expected(built);

    KxSceneKDTree mapped, read;
    mapped.world = read.world = &world;
    ASSERT_TRUE(mapped.Load(file.c_str(), 1));
    ASSERT_TRUE(read.Load(file.c_str(), 2));
    std::unique_ptr<KxSceneKDTree> copy(built.CopyIntoContinuousMemory(kKdfSaveMask, "slope", nullptr, true));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(mapped.storage, KxSceneKDTree::Storage::kMapped);
    EXPECT_EQ(read.storage, KxSceneKDTree::Storage::kRead);
    EXPECT_NE(mapped.imageSize, 0);
    EXPECT_EQ(read.imageSize, 0);
    for (const KxSceneKDTree* t : {&mapped, &read, copy.get()}) {
        EXPECT_TRUE(TreeBytes(*t) == expected);
        EXPECT_EQ(std::memcmp(&t->box, &built.box, sizeof built.box), 0);
        EXPECT_EQ(t->triangleCount, built.triangleCount);
        EXPECT_EQ(t->getWorld(), &world);
    }

    // Using the mapped tree writes into its private pages only.
    mapped.GetMaterialPointers();
    mapped.UpdateAttributes();
    mapped.records[0].tri.colour = 12345;
    mapped.vertices[0].x = 99;
    mapped.ReleaseAll();
    EXPECT_EQ(mapped.nodeBlock, nullptr);
    EXPECT_EQ(mapped.vertices, nullptr);
    EXPECT_EQ(mapped.vertexCount, 0);
    EXPECT_EQ(ReadBytes(file.path), saved);
}

// Once a build has finished, its quads live only in the records in memory: a save that is
// asked to build the records into the file must still write every quad, not a file cut short
// of its trailer.
TEST(KdfFile, QuadTreeSavedWithoutItsQuadArrayKeepsEveryQuad)
{
    KxWorld world;
    world.parser.AddSetting("quads");
    const auto built = kxtest::BuildTree(kxtest::Room(2, 4, 1), world);
    ASSERT_NE(built, nullptr);
    ASSERT_GT(built->quadsUsed, 0);
    ScratchFile fromMemory("quads-memory.kdf"), intoFile("quads-stream.kdf");
    ASSERT_TRUE(built->Save(fromMemory.c_str(), "room", true));
    ASSERT_TRUE(built->Save(intoFile.c_str(), "room", false));
    EXPECT_EQ(ReadBytes(intoFile.path), ReadBytes(fromMemory.path));
    KxSceneKDTree loaded;
    ASSERT_TRUE(loaded.Load(intoFile.c_str(), 2));
    EXPECT_EQ(loaded.quadsUsed, built->quadsUsed);
    EXPECT_TRUE(TreeBytes(loaded) == TreeBytes(*built));
}

TEST(KdfFile, ALoadedTreeIsSavedWithTheTrailerOfItsFile)
{
    // Built with quads and meta (options 7), loaded where neither is set and saved again: the
    // new file still tells the options of the build, so that loading it where they are set
    // warns of nothing. A file without a trailer is saved without one.
    KxWorld building, plain;
    building.parser.AddSetting("quads");
    building.parser.AddSetting("meta");
    ScratchFile file("own-trailer.kdf"), copy("own-trailer-copy.kdf"), bare("no-trailer.kdf");
    KxSceneKDTree built;
    FillSlope(built, 3);
    ASSERT_TRUE(built.Build(file.c_str(), "slope", building, 1));
    const std::vector<unsigned char> original = ReadBytes(file.path);
    const std::vector<unsigned char> trailer(original.end() - sizeof(KdfTrailer), original.end());
    ASSERT_EQ(trailer[8], 7);
    KdfObjectImage image;
    std::memcpy(&image, original.data(), sizeof image);
    WriteBytes(bare.path, std::vector<unsigned char>(original.begin(), original.begin() + image.trailerOffset));

    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        KxSceneKDTree loaded;
        loaded.world = &plain;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(loaded.Load(file.c_str(), mode));
        ASSERT_TRUE(loaded.Save(copy.c_str(), "slope", true));
        std::unique_ptr<KxSceneKDTree> inMemory(loaded.CopyIntoContinuousMemory(kKdfSaveMask, "slope", nullptr, true));
        testing::internal::GetCapturedStdout();
        std::vector<unsigned char> saved = ReadBytes(copy.path);
        ASSERT_EQ(saved.size(), original.size());
        EXPECT_TRUE(std::equal(trailer.begin(), trailer.end(), saved.end() - sizeof(KdfTrailer)));

        // The continuous copy is an image of the same file.
        ASSERT_NE(inMemory, nullptr);
        ASSERT_TRUE(inMemory->Save(copy.c_str(), "slope", true));
        EXPECT_EQ(ReadBytes(copy.path), saved);

        KxSceneKDTree again;
        again.world = &building;
        testing::internal::CaptureStdout();
        ASSERT_TRUE(again.Load(copy.c_str(), mode));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

        testing::internal::CaptureStdout();
        ASSERT_TRUE(loaded.Load(bare.c_str(), mode));
        ASSERT_TRUE(loaded.Save(copy.c_str(), "slope", true));
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(ReadBytes(copy.path).size(), image.trailerOffset);
        // Its records lie in the image and cannot be made again into a file.
        EXPECT_FALSE(loaded.Save(copy.c_str(), "slope", false));
    }
}

// A file is written only when it would load back: the loader refuses a file without the
// tree, without face normals, or with indices but not the vertices they name. A refused
// write leaves the file that was there as it was.
TEST(KdfFile, OnlySectionMasksThatLoadBackAreWritten)
{
    KxWorld world;
    KxSceneKDTree built;
    FillSlope(built, 3);
    ASSERT_TRUE(built.Build("slope", world));
    ScratchFile file("mask.kdf");
    const std::vector<unsigned char> before = {'o', 'l', 'd'};
    struct Case {
        int mask;
        bool loads;
    } cases[] = {{kKdfSaveMask, true}, {1 | kKdfFaceNormals | kKdfTree, true},
                 {1 | kKdfVertices | kKdfFaceNormals | kKdfTree, true},
                 {1 | kKdfTriIndices | kKdfFaceNormals | kKdfTree, false},
                 {kKdfVertices | kKdfTriIndices | kKdfTree, false}, {kKdfTree, false}, {kKdfFaceNormals, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        WriteBytes(file.path, before);
        testing::internal::CaptureStdout();
        const bool written = built.CopyIntoContinuousMemory(c.mask, "slope", file.c_str(), true) == &built;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(written, c.loads);
        if (!written) {
            EXPECT_EQ(ReadBytes(file.path), before);
            continue;
        }
        KxSceneKDTree loaded;
        ASSERT_TRUE(loaded.Load(file.c_str(), 2));
        EXPECT_TRUE(TreeBytes(loaded) == TreeBytes(built));
    }

    // A loaded tree cannot build its records into a file: refused as Save refuses it.
    KxSceneKDTree loaded;
    ASSERT_TRUE(built.Save(file.c_str(), "slope", true));
    ASSERT_TRUE(loaded.Load(file.c_str(), 1));
    ScratchFile again("mask-again.kdf");
    WriteBytes(again.path, before);
    EXPECT_FALSE(loaded.Save(again.c_str(), "slope", false));
    EXPECT_EQ(loaded.CopyIntoContinuousMemory(kKdfSaveMask, "slope", again.c_str(), false), nullptr);
    EXPECT_EQ(ReadBytes(again.path), before);
}

// Section offsets are 32 bits: a tree whose file would pass 4 GiB is refused before a byte
// is written, rather than saved with offsets that wrapped. The mesh of 360 million vertices
// stands in a reserved mapping of zero pages, which takes no memory until it is read.
TEST(KdfFile, AFilePastFourGibibytesIsRefused)
{
    KxWorld world;
    KxSceneKDTree built;
    FillSlope(built, 3);
    ASSERT_TRUE(built.Build("slope", world));
    ScratchFile file("huge.kdf");
    const std::vector<unsigned char> before = {'o', 'l', 'd'};
    WriteBytes(file.path, before);
    constexpr int kVertices = 360'000'000;
    const std::size_t bytes = sizeof(KxVec3<float>) * std::size_t{kVertices};
    void* zeros = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(zeros, MAP_FAILED);
    KxVec3<float>* const vertices = built.vertices;
    const int vertexCount = built.vertexCount;
    built.vertices = static_cast<KxVec3<float>*>(zeros), built.vertexCount = kVertices;
    testing::internal::CaptureStdout();
    const bool saved = built.Save(file.c_str(), "slope", true);
    const std::string said = testing::internal::GetCapturedStdout();
    built.vertices = vertices, built.vertexCount = vertexCount;
    munmap(zeros, bytes);
    EXPECT_FALSE(saved);
    EXPECT_NE(said.find("4 GiB"), std::string::npos) << said;
    EXPECT_EQ(ReadBytes(file.path), before);
    // The tree itself is untouched: with its own count it saves and loads back.
    ASSERT_TRUE(built.Save(file.c_str(), "slope", true));
    KxSceneKDTree loaded;
    ASSERT_TRUE(loaded.Load(file.c_str(), 2));
    EXPECT_TRUE(TreeBytes(loaded) == TreeBytes(built));
}

TEST(KdfFile, ExtensionsOtherThanKdfAreRefused)
{
    KxWorld world;
    KxSceneKDTree tree;
    FillSlope(tree, 1);
    ASSERT_TRUE(tree.Build("slope", world));
    for (const char* name : {"tree", "tree.kdt", "tree.kdf.bak", "dir.kdf/tree"}) {
        EXPECT_FALSE(tree.Save(name, "slope", true)) << name;
        EXPECT_FALSE(tree.Load(name, 1)) << name;
    }
    EXPECT_EQ(tree.storage, KxSceneKDTree::Storage::kBuilt);
}

}  // namespace
