// Building from a world and from files: refused meshes, the empty mesh, rebuilding one object,
// the conservative path, the memory report and the stored options.
#include <gtest/gtest.h>

#include <vector>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

#include <sys/stat.h>

#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "kxtrace/scene/TriAccel.h"
#include "SceneFixtures.h"

namespace {

using namespace scene_test;
using Outcome = KxSceneKDTree::BuildOutcome;

TEST(TreeBuild, MeshesWithBadIndicesOrCoordinatesAreRefused)
{
    KxWorld world;
    struct Damage {
        const char* what;
        int index;
        float coordinate;
    } damages[] = {{"index past the end", 3, 0}, {"negative index", -1, 0},
                   {"NaN vertex", 0, std::numeric_limits<float>::quiet_NaN()},
                   {"infinite vertex", 0, std::numeric_limits<float>::infinity()},
                   {"vertex beyond finite records", 0, -1e21f}};
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        KxSceneKDTree tree;
        FillMesh(tree, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
        tree.triIndices[1] = d.index == 0 ? 1 : d.index;
        tree.vertices[2].y = d.index == 0 ? d.coordinate : 1.0f;
        EXPECT_EQ(tree.BuildFromWorld("bad", world), Outcome::kFailed);
        EXPECT_EQ(tree.nodeBlock, nullptr);
        EXPECT_FALSE(tree.Build("bad", "bad", world, 1));
    }

    // A vertex count without vertices is refused, not read.
    KxSceneKDTree counted;
    counted.vertexCount = 5;
    EXPECT_EQ(counted.BuildFromWorld("counted", world), Outcome::kFailed);

    // A scale that carries a vertex past the float range refuses the mesh untouched.
    KxWorld scaling;
    scaling.parser.AddSetting("scale=1e38");
    KxSceneKDTree tree;
    FillMesh(tree, {{0, 0, 0}, {1, 0, 0}, {0, 10, 0}}, {{0, 1, 2}});
    EXPECT_EQ(tree.BuildFromWorld("scaled", scaling), Outcome::kFailed);
    EXPECT_EQ(tree.nodeBlock, nullptr);
    EXPECT_EQ(tree.vertices[2].y, 10.0f);
}

TEST(TreeBuild, ARefusedBuildKeepsTheTreeInMemoryAndItsFile)
{
    // A tree built in memory and one mapped from its file; every refusal must leave both
    // trees usable as they were, their file as it was and a missing file missing.
    KxWorld world;
    ScratchFile file("kept.kdf"), missing("never-written.kdf"), scene("kept-scene.kdf");
    KxSceneKDTree built, mapped;
    FillSlope(built, 2);
    ASSERT_TRUE(built.Build(file.c_str(), "slope", world, 1));
    ASSERT_TRUE(built.Save(scene.c_str(), "slope", true));
    const std::vector<unsigned char> bytes = ReadBytes(file.path);
    FillSlope(mapped, 2);
    ASSERT_TRUE(mapped.Build(file.c_str(), "slope", world, 1));
    ASSERT_EQ(mapped.storage, KxSceneKDTree::Storage::kMapped);

    KxWorld scaled, scaledFar, conservative;
    scaled.parser.AddSetting("scale=3e38");  // carries x = 2 past the float range
    scaledFar.parser.AddSetting("scale=3e18");  // carries x = 2 past where records are finite
    conservative.parser.AddSetting("conservative");
    // The conservative path needs a `.kdf` tree name to save and map back under.
    ScratchFile otherKind("never-written.kdt");
    struct Refusal {
        const char* what;
        KxWorld& world;
        bool badIndex;
        const char* scene;
        const ScratchFile& tree;
    } refusals[] = {{"index 9999", world, true, "slope", missing},
                    {"scale 3e38", scaled, false, "slope", missing},
                    {"scale 3e38 on a tree-file scene", scaled, false, scene.c_str(), missing},
                    {"scale 3e18", scaledFar, false, "slope", missing},
                    {"conservative without a tree file", conservative, false, "slope", otherKind}};
    for (KxSceneKDTree* tree : {&built, &mapped}) {
        const KxKDTreeNode* nodes = tree->nodeBlock;
        const TriAccel* records = tree->records;
        const KxSceneKDTree::Storage storage = tree->storage;
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(r.what);
            const int kept = tree->triIndices[1];
            if (r.badIndex) tree->triIndices[1] = 9999;
            EXPECT_EQ(tree->BuildFromWorld(r.scene, r.world), Outcome::kFailed);
            EXPECT_FALSE(tree->Build(r.tree.c_str(), r.scene, r.world, 0));
            tree->triIndices[1] = kept;
            EXPECT_EQ(tree->nodeBlock, nodes);
            EXPECT_EQ(tree->records, records);
            EXPECT_EQ(tree->storage, storage);
            EXPECT_EQ(tree->vertices[8].x, 2.0f);
            EXPECT_FALSE(std::ifstream(r.tree.path).good());
            EXPECT_EQ(ReadBytes(file.path), bytes);
        }
    }
}

TEST(TreeBuild, EmptyMeshBuildsSavesAndLoadsWithTheGuardNormal)
{
    KxWorld world;
    KxSceneKDTree tree;
    ScratchFile file("empty.kdf");
    ASSERT_TRUE(tree.Build(file.c_str(), "empty", world, 1));
    EXPECT_EQ(tree.nodeBytes, 16);
    EXPECT_EQ(tree.nodeBlock[0].word0, KxKDTreeNode::kEmptyLeaf);
    ASSERT_NE(tree.faceNormals, nullptr);
    EXPECT_EQ(tree.faceNormals[-1], (KxVec3<float>{1, 0, 0}));
    EXPECT_EQ(tree.box, TKxBox<float>::Empty());

    KxSceneKDTree loaded;
    loaded.world = &world;
    ASSERT_TRUE(loaded.Load(file.c_str(), 1));
    EXPECT_EQ(loaded.faceNormals[-1], (KxVec3<float>{1, 0, 0}));
    EXPECT_EQ(loaded.box, TKxBox<float>::Empty());
}

TEST(TreeBuild, RebuildingOneObjectGivesTheBytesOfAFreshOne)
{
    KxWorld world;
    ScratchFile again("rebuilt.kdf"), fresh("fresh.kdf"), loaded("loaded-rebuilt.kdf");
    KxSceneKDTree reused;
    FillSlope(reused, 2);
    ASSERT_TRUE(reused.Build("slope", world));
    FillSlope(reused, 7);
    ASSERT_TRUE(reused.Build("slope", world));
    ASSERT_TRUE(reused.Save(again.c_str(), "slope", true));

    KxSceneKDTree first;
    FillSlope(first, 7);
    ASSERT_TRUE(first.Build("slope", world));
    ASSERT_TRUE(first.Save(fresh.c_str(), "slope", true));
    EXPECT_EQ(ReadBytes(again.path), ReadBytes(fresh.path));

    // A tree loaded from a file builds again from the mesh arrays that lie in its image.
    KxSceneKDTree fromFile;
    fromFile.world = &world;
    ASSERT_TRUE(fromFile.Load(fresh.c_str(), 1));
    ASSERT_TRUE(fromFile.Build("slope", world));
    EXPECT_EQ(fromFile.storage, KxSceneKDTree::Storage::kBuilt);
    ASSERT_TRUE(fromFile.Save(loaded.c_str(), "slope", true));
    EXPECT_EQ(ReadBytes(loaded.path), ReadBytes(fresh.path));
}

/// The unit normal of the slope z = x / 4 + y / 8, in double precision.
KxVec3<float> SlopeNormal()
{
    const double length = std::sqrt(0.25 * 0.25 + 0.125 * 0.125 + 1.0);
    return {static_cast<float>(-0.25 / length), static_cast<float>(-0.125 / length), static_cast<float>(1.0 / length)};
}

/// The normals that NormalsBlock gives a packet whose 16 rays hit triangle `t`, or missed
/// for -1, lane by lane.
std::vector<KxVec3<float>> ShadedNormals(const KxSceneKDTree& tree, int t)
{
    alignas(16) KxSSEIntersection hit[4] = {};
    for (KxSSEIntersection& group : hit)
        for (int lane = 0; lane < 4; ++lane) {
            group.id[lane] = t;
            group.u[lane] = group.v[lane] = 0.25f;
        }
    KxSurfBlock surface;
    std::memset(static_cast<void*>(&surface), 0, sizeof surface);
    tree.NormalsBlock(surface, hit);
    std::vector<KxVec3<float>> normals;
    for (const KxSSEVec3f& n : surface.normal)
        for (int lane = 0; lane < 4; ++lane) normals.push_back({n.x[lane], n.y[lane], n.z[lane]});
    return normals;
}

// A tree loaded from its file and built again, here with "scale" 2, owns everything it holds:
// releasing the file's image afterwards, which a user may do once the tree no longer stands
// for that file, takes nothing from it, whether the file was mapped or read.
TEST(TreeBuild, ATreeBuiltAgainAfterALoadKeepsItsArraysWhenTheImageIsReleased)
{
    KxWorld world;
    ScratchFile file("image.kdf");
    {
        KxSceneKDTree source;
        FillSlope(source, 3);  // 16 vertices and 18 triangles
        ASSERT_TRUE(source.Build("slope", world));
        ASSERT_TRUE(source.Save(file.c_str(), "slope", true));
    }
    // Vertex flags, texture coordinates and colours, 16 each, put before the trailer: Save
    // stores none of them, but a file may hold them.
    std::vector<unsigned char> bytes = ReadBytes(file.path);
    KdfObjectImage image;
    std::memcpy(&image, bytes.data(), sizeof image);
    std::vector<unsigned char> extra;
    auto append = [&extra, &image](uint32_t& offset, int32_t& count, auto value) {
        offset = image.trailerOffset + static_cast<uint32_t>(extra.size());
        count = 16;
        for (int i = 0; i < 16; ++i) {
            const auto v = value(i);
            extra.insert(extra.end(), reinterpret_cast<const unsigned char*>(&v),
                         reinterpret_cast<const unsigned char*>(&v) + sizeof v);
        }
    };
    append(image.vertexFlags, image.vertexFlagCount, [](int i) { return 100u + unsigned(i); });
    append(image.texCoords, image.texCoordCount, [](int i) { return std::array<float, 2>{float(i), -float(i)}; });
    append(image.vertexColors, image.vertexColorCount,
           [](int i) { return std::array<float, 3>{float(i), float(2 * i), float(3 * i)}; });
    bytes.insert(bytes.begin() + image.trailerOffset, extra.begin(), extra.end());
    image.trailerOffset += static_cast<uint32_t>(extra.size());
    std::memcpy(bytes.data(), &image, sizeof image);
    WriteBytes(file.path, bytes);

    KxSceneKDTree slope;
    FillSlope(slope, 3);
    KxWorld scaled;
    scaled.parser.AddSetting("scale=2");

    for (int mode : {1, 2}) {
        SCOPED_TRACE(mode);
        KxSceneKDTree tree;
        ASSERT_TRUE(tree.Load(file.c_str(), mode));
        ASSERT_TRUE(tree.Build("slope", scaled));
        tree.ReleaseAll();

        // The rebuilt tree's face normals, through shading as a tracer reads them.
        ASSERT_EQ(tree.faceNormalCount, 18);
        ASSERT_NE(tree.faceNormals, nullptr);
        for (int t : {0, 7, 17})
            for (const KxVec3<float>& n : ShadedNormals(tree, t)) {
                EXPECT_NEAR(n.x, SlopeNormal().x, 1e-6f) << t;
                EXPECT_NEAR(n.y, SlopeNormal().y, 1e-6f) << t;
                EXPECT_NEAR(n.z, SlopeNormal().z, 1e-6f) << t;
            }
        for (const KxVec3<float>& n : ShadedNormals(tree, -1)) EXPECT_EQ(n, (KxVec3<float>{1, 0, 0}));

        // The mesh, scaled by the build, and what the file carried beside it.
        ASSERT_EQ(tree.vertexCount, 16);
        ASSERT_EQ(tree.triIndexCount, 72);
        ASSERT_TRUE(tree.vertices && tree.triIndices);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(tree.vertices[i], slope.vertices[i] * 2.0f) << i;
        EXPECT_TRUE(std::equal(slope.triIndices - 4, slope.triIndices + 72, tree.triIndices - 4));
        ASSERT_EQ(tree.texCoordCount, 16);
        ASSERT_EQ(tree.vertexColorCount, 16);
        ASSERT_EQ(tree.vertexFlagCount, 16);
        ASSERT_TRUE(tree.texCoords && tree.vertexColors && tree.vertexFlags);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(tree.texCoords[2 * i + 1], -float(i));
            EXPECT_EQ(tree.vertexColors[3 * i + 2], float(3 * i));
            EXPECT_EQ(tree.vertexFlags[i], 100u + unsigned(i));
        }
    }
}

// The build makes the face normals in a block of the mesh's own, even where the host has
// pointed them at an array of its own of the very count the build needs.
TEST(TreeBuild, TheFaceNormalsOfABuildNeverGoIntoTheHostsArray)
{
    KxWorld world;
    KxSceneKDTree tree;
    FillSlope(tree, 3);
    std::vector<KxVec3<float>> host(19, KxVec3<float>{5, 5, 5});
    tree.faceNormals = host.data() + 1;
    tree.faceNormalCount = 18;
    ASSERT_TRUE(tree.Build("slope", world));
    EXPECT_TRUE(std::all_of(host.begin(), host.end(), [](const KxVec3<float>& n) { return n == KxVec3<float>{5, 5, 5}; }));
    ASSERT_NE(tree.faceNormals, host.data() + 1);
    ASSERT_EQ(tree.faceNormalCount, 18);
    for (int t = 0; t < 18; ++t) EXPECT_NEAR(tree.faceNormals[t].z, SlopeNormal().z, 1e-6f);
}

/// How a tree comes to hold, or to name, the node block and records that it ends with.
enum class Blocks { kRecordsOfAMesh, kRecordsAfterRelease, kHostRecords, kHostNodeBlock };

/// 20 times: a new tree over a slope of 200 triangles gets its blocks as `blocks` says and is
/// destroyed, after a Release for the host's node block. True when the host's memory (a static
/// block of 5s, which the allocator never handed out) is as it was and the tree's own blocks
/// went back: one record array kept per cycle would hold 190 KB, while the allocator's own
/// caches of small pieces stay far below 64 KB. A release of the host's memory aborts.
bool TreeReleasesOnlyItsOwnBlocks(Blocks blocks)
{
    alignas(64) static unsigned char host[4096];
    std::fill(std::begin(host), std::end(host), 5);
    KxWorld world;
    testing::internal::CaptureStdout();
    const std::size_t before = BytesInUse();
    for (int cycle = 0; cycle < 20; ++cycle) {
        KxSceneKDTree tree;
        FillSlope(tree, 10);
        if (blocks == Blocks::kRecordsOfAMesh && !tree.CreateTriAccel()) return false;
        if (blocks == Blocks::kRecordsOfAMesh) continue;
        if (!tree.Build("slope", world)) return false;
        if (blocks == Blocks::kRecordsAfterRelease) {
            tree.Release();
            if (!tree.CreateTriAccel()) return false;
        }
        if (blocks == Blocks::kHostRecords) tree.records = reinterpret_cast<TriAccel*>(host);
        if (blocks == Blocks::kHostNodeBlock) {
            tree.nodeBlock = reinterpret_cast<KxKDTreeNode*>(host);
            tree.Release();
            if (tree.nodeBlock || tree.records) return false;
        }
    }
    testing::internal::GetCapturedStdout();
    return BytesInUse() < before + (64 << 10) && std::all_of(std::begin(host), std::end(host), [](unsigned char b) { return b == 5; });
}

// The tree releases the node block and the records that it allocated, and nothing else: the
// records that CreateTriAccel makes for a tree without a built block are its own too, and
// memory of the host's that a built tree's fields were pointed at is left to the host.
TEST(TreeBuild, ATreeReleasesTheBlocksItAllocatedAndOnlyThose)
{
    // In a child process: a release of the host's memory ends it.
    for (Blocks blocks : {Blocks::kRecordsOfAMesh, Blocks::kRecordsAfterRelease, Blocks::kHostRecords, Blocks::kHostNodeBlock})
        EXPECT_EXIT(std::exit(TreeReleasesOnlyItsOwnBlocks(blocks) ? 0 : 1), ::testing::ExitedWithCode(0), "")
            << static_cast<int>(blocks);
}

/// The file built for the slope through Build(tree, scene, ...), with the given settings.
std::vector<unsigned char> BuildFile(const char* path, std::initializer_list<const char*> settings)
{
    KxWorld world;
    KxWMaterial red;
    red.red = 1, red.green = 0.5f, red.blue = 0;
    world.AddMaterial(red);
    for (const char* s : settings) world.parser.AddSetting(s);
    KxSceneKDTree tree;
    FillSlope(tree, 5);
    const std::vector<int> allRed(static_cast<size_t>(tree.triangleCount), 0);
    world.AddObject(allRed.data(), tree.triangleCount);
    EXPECT_TRUE(tree.Build(path, "slope", world, 1));
    EXPECT_EQ(tree.records[0].tri.colour, 0xFF7F00);
    EXPECT_EQ(tree.faceNormals[-1], (KxVec3<float>{1, 0, 0}));
    return ReadBytes(path);
}

TEST(TreeBuild, ConservativeAndOrdinaryBuildsWriteTheSameFileButForTheNormalPadding)
{
    ScratchFile ordinaryFile("ordinary.kdf"), conservativeFile("conservative.kdf");
    std::vector<unsigned char> ordinary = BuildFile(ordinaryFile.c_str(), {});
    std::vector<unsigned char> conservative = BuildFile(conservativeFile.c_str(), {"conservative"});
    ASSERT_EQ(ordinary.size(), conservative.size());

    KdfObjectImage image;
    std::memcpy(&image, ordinary.data(), sizeof image);
    std::size_t normalsEnd = image.faceNormals + 12 * (std::size_t(image.faceNormalCount) + 1);
    for (std::size_t i = 0; i < ordinary.size(); ++i) {
        if (i >= normalsEnd && i < image.trailerOffset) continue;
        ASSERT_EQ(ordinary[i], conservative[i]) << "byte " << i;
    }
    // The guard normal is zero in both files.
    for (std::size_t i = image.faceNormals; i < image.faceNormals + 12; ++i) EXPECT_EQ(conservative[i], 0);
}

TEST(TreeBuild, ConservativePathWithoutATreeFileFailsTheBuild)
{
    KxWorld world;
    world.parser.AddSetting("conservative");
    KxSceneKDTree tree;
    FillSlope(tree, 2);
    EXPECT_FALSE(tree.Build("no-such-folder/tree.kdf", "slope", world, 1));
    EXPECT_EQ(tree.nodeBlock, nullptr);

    // Without a tree file of the right kind the path cannot be taken: the build fails and
    // the process goes on.
    testing::internal::CaptureStdout();
    EXPECT_EQ(tree.BuildFromWorld("slope", world), Outcome::kFailed);
    EXPECT_FALSE(tree.Build("tree.kdt", "slope", world, 1));
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("no memory -- try to save kdf file\n"), std::string::npos);
    EXPECT_EQ(tree.nodeBlock, nullptr);
    EXPECT_EQ(tree.records, nullptr);
}

TEST(TreeBuild, AKdfSceneLendsOnlyItsGeometryAndMissingScenesFail)
{
    KxWorld world;
    ScratchFile scene("scene-source.kdf"), tree("scene-tree.kdf");
    {
        KxSceneKDTree source;
        FillSlope(source, 3);
        ASSERT_TRUE(source.Build(scene.c_str(), "slope", world, 1));
    }
    std::vector<unsigned char> sceneBytes = ReadBytes(scene.path);
    KxWorld scaling;
    scaling.parser.AddSetting("scale=2");
    KxSceneKDTree built;
    ASSERT_TRUE(built.Build(tree.c_str(), scene.c_str(), scaling, 1));
    EXPECT_EQ(built.triangleCount, 18);
    EXPECT_EQ(built.box.max.x, 6.0f);
    EXPECT_TRUE(scaling.parser.Defined("keep", 2));
    EXPECT_EQ(ReadBytes(scene.path), sceneBytes);
    // Loading the tree the scene gave keeps it as well, so that a later build agrees.
    KxWorld loading;
    KxSceneKDTree loaded;
    ASSERT_TRUE(loaded.Build(tree.c_str(), scene.c_str(), loading, 1));
    EXPECT_TRUE(loading.parser.Defined("keep", 2));

    KxSceneKDTree orphan;
    EXPECT_FALSE(orphan.Build("orphan.kdf", "missing-scene.kdf", world, 1));
    EXPECT_FALSE(orphan.Build("orphan.kdf", nullptr, world, 1));
}

TEST(TreeBuild, AKdfSceneIsCopiedIntoTheTreesOwnArraysWhateverTheHostsArraysHold)
{
    KxWorld world;
    ScratchFile scene("scene-source.kdf");
    {
        KxSceneKDTree source;
        FillSlope(source, 3);  // 16 vertices and 72 indices; the box reaches (3, 3, 1.125)
        ASSERT_TRUE(source.Build(scene.c_str(), "slope", world, 1));
    }
    // The host's own arrays: a slope twice as large and turned over, with the scene's counts
    // and with fewer.
    for (int n : {3, 2}) {
        SCOPED_TRACE(n);
        KxSceneKDTree shape;
        FillSlope(shape, n);
        std::vector<KxVec3<float>> vertices(shape.vertices, shape.vertices + shape.vertexCount);
        for (KxVec3<float>& v : vertices) v = v * 2.0f;
        std::vector<int> indices(shape.triIndices, shape.triIndices + shape.triIndexCount);
        for (std::size_t t = 0; t < indices.size(); t += 4) std::swap(indices[t + 1], indices[t + 2]);
        const std::vector<KxVec3<float>> hostVertices = vertices;
        const std::vector<int> hostIndices = indices;

        KxSceneKDTree host;
        host.vertices = vertices.data();
        host.vertexCount = shape.vertexCount;
        host.triIndices = indices.data();
        host.triIndexCount = shape.triIndexCount;
        host.triangleCount = shape.triangleCount;
        ScratchFile tree("scene-tree-" + std::to_string(n) + ".kdf");
        ASSERT_TRUE(host.Build(tree.c_str(), scene.c_str(), world, 1));
        EXPECT_EQ(host.triangleCount, 18);
        EXPECT_EQ(host.box.max, (KxVec3<float>{3, 3, 1.125f}));
        EXPECT_NE(host.vertices, vertices.data());
        EXPECT_NE(host.triIndices, indices.data());
        EXPECT_TRUE(vertices == hostVertices);
        EXPECT_TRUE(indices == hostIndices);
    }
}

TEST(TreeBuild, QuadsSnapNearlyAxisAlignedTrianglesUnlessKept)
{
    // A 10 x 10 triangle with z = 5, 5, 5.00001 (r = 1e-6) in a scene of similar size, and a
    // vertex elsewhere that shares the odd z value.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        KxWorld world;
        world.parser.AddSetting("quads");
        if (keep) world.parser.AddSetting("keep");
        KxSceneKDTree tree;
        FillMesh(tree, {{0, 0, 5}, {10, 0, 5}, {0, 10, 5.00001f}, {3, 3, 5.00001f}, {3, 8, 0}, {8, 3, 0}},
                 {{0, 1, 2}, {3, 4, 5}});
        testing::internal::CaptureStdout();
        ASSERT_TRUE(tree.Build("snap", world));
        std::string text = testing::internal::GetCapturedStdout();
        EXPECT_EQ(tree.vertices[2].z, keep ? 5.00001f : 5.0f);
        EXPECT_EQ(tree.vertices[3].z, keep ? 5.00001f : 5.0f);
        EXPECT_EQ(tree.vertices[4].z, 0.0f);
        EXPECT_EQ(text.find("vertices snapped to the grid") != std::string::npos, !keep);
    }
}

TEST(TreeBuild, HostVertexNormalsSurviveALoadWhenTheyFit)
{
    KxWorld world;
    ScratchFile file("normals.kdf");
    KxSceneKDTree built;
    FillSlope(built, 2);
    ASSERT_TRUE(built.Build(file.c_str(), "slope", world, 1));

    // One vertex normal per vertex of the stored mesh: kept, and Build without a scene drops them.
    for (int count : {9, 8}) {
        SCOPED_TRACE(count);
        KxSceneKDTree host;
        host.world = &world;
        host.SetNVCnt(count);
        for (int i = 0; i < count; ++i) host.vertexNormals[i] = {0, 0, 1};
        ASSERT_TRUE(host.Load(file.c_str(), 1));
        EXPECT_EQ(host.vertexNormals != nullptr, count == 9);
        ASSERT_TRUE(host.Build(file.c_str(), "slope", world, 1));
        EXPECT_EQ(host.vertexNormals != nullptr, count == 9);
        ASSERT_TRUE(host.Build(file.c_str(), nullptr, world, 1));
        EXPECT_EQ(host.vertexNormals, nullptr);
    }
}

TEST(TreeBuild, MemoryReportCountsTrianglesAndPrintsDefaultFloats)
{
    KxSceneKDTree tree;
    tree.triangleCount = 3000;
    tree.nodeBytes = 16;
    tree.itemBytes = 0;
    std::cout << std::fixed;  // the host's format must not leak into the report
    testing::internal::CaptureStdout();
    tree.PrintMemoryReport();
    std::string text = testing::internal::GetCapturedStdout();
    std::cout << std::defaultfloat;
    EXPECT_NE(text.find("Triangle Accel Data = 3000 (144000)\n"), std::string::npos);
    EXPECT_NE(text.find("ACCEL SIZE          = 140.625 KB\n"), std::string::npos);
    EXPECT_NE(text.find("Normals             = 0 (0)\n"), std::string::npos);
    EXPECT_NE(text.find("BSP SIZE            = 0.015625 KB\n"), std::string::npos);
    EXPECT_NE(text.find("TOTAL SIZE          = 187.516 KB\n"), std::string::npos);
}

TEST(TreeBuild, StoredOptionsAreComparedOnLoad)
{
    KxWorld plain, withQuads;
    withQuads.parser.AddSetting("quads");
    ScratchFile file("options.kdf");
    KxSceneKDTree tree;
    FillSlope(tree, 2);
    ASSERT_TRUE(tree.Build(file.c_str(), "slope", withQuads, 1));

    KxSceneKDTree loaded;
    loaded.world = &plain;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loaded.Load(file.c_str(), 1));
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("Different critical options:\nquads: 0 in executable; 1 in file\n"), std::string::npos);
    EXPECT_NE(text.find("Correctness of results is not guaranteed."), std::string::npos);

    // A file that ends at its trailer offset has no version information and still loads.
    std::vector<unsigned char> bytes = ReadBytes(file.path);
    KdfObjectImage image;
    std::memcpy(&image, bytes.data(), sizeof image);
    bytes.resize(image.trailerOffset);
    WriteBytes(file.path, bytes);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loaded.Load(file.c_str(), 2));
    text = testing::internal::GetCapturedStdout();
    EXPECT_NE(text.find("The loaded tree has no version information (old format).\n"), std::string::npos);

    // A different texture option refuses the file and keeps the tree.
    const TriAccel* before = loaded.records;
    bytes = ReadBytes(file.path);
    KdfTrailer trailer{};
    std::memcpy(trailer.magic, "KBAC", 4);
    trailer.imageBytes = 320;
    trailer.options = 0;
    bytes.insert(bytes.end(), reinterpret_cast<unsigned char*>(&trailer),
                 reinterpret_cast<unsigned char*>(&trailer) + sizeof trailer);
    WriteBytes(file.path, bytes);
    EXPECT_FALSE(loaded.Load(file.c_str(), 1));
    EXPECT_EQ(loaded.records, before);
}

TEST(TreeBuild, TreeInfoShowsTheStoredTrailer)
{
    // The trailer keeps the build's scale, expansion, options and parameters, and the time of
    // the program that wrote it; "treeinfo" prints them all on loading.
    KxWorld world;
    for (const char* setting : {"quads", "scale=2", "expand=0.5", "nbins=64"}) world.parser.AddSetting(setting);
    ScratchFile file("info.kdf");
    KxSceneKDTree tree;
    FillSlope(tree, 2);
    ASSERT_TRUE(tree.Build(file.c_str(), "slope", world, 1));

    struct stat program {};
    ASSERT_EQ(stat(world.parser.programPath.c_str(), &program), 0);
    time_t written = static_cast<time_t>(static_cast<uint32_t>(program.st_mtime));
    const std::string rule(40, '=');
    const std::string expected = rule + "\nTree was created by executable from\n" + std::ctime(&written) +
                                 "with the following parameters:\n\naccuracy scale = 0.250000\nmodel scale = 2\n"
                                 "triangle expansion ratio = 0.5\nquads are used\nmetaoccluders are not used\n"
                                 "textures are not supported\n\nworst_cost_delta = 0.3;\n";

    world.parser.AddSetting("treeinfo");
    KxSceneKDTree loaded;
    loaded.world = &world;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(loaded.Load(file.c_str(), 1));
    std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.substr(0, expected.size()), expected);
    EXPECT_NE(text.find("nbins = 64;\nencourage_perfect_splits = 0;\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 40), rule);
}

}  // namespace
