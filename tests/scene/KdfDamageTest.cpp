// Damaged and truncated files are refused or load safely, and a refused file leaves the tree
// as it was; a failed write leaves the old file. Run under the address sanitizer, any read
// outside the file is reported.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>
#include <cstring>
#include <filesystem>

#include "kxtrace/scene/KdfFormat.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"
#include "SceneFixtures.h"

namespace {

using namespace scene_test;

/// Reads everything that a sound tree lets a reader reach, so that the sanitizer sees any
/// reference that leaves the file.
long TouchTree(const KxSceneKDTree& tree)
{
    long sum = 0;
    struct At {
        const KxKDTreeNode* node;
        int depth;
    };
    std::vector<At> stack = {{tree.nodeBlock, 0}};
    while (!stack.empty()) {
        At at = stack.back();
        stack.pop_back();
        EXPECT_LE(at.depth, kMaxTreeDepth);
        if (at.node->IsInner()) {
            if (at.node->HasMeta()) sum += MetaOf(at.node)->number;
            stack.push_back({at.node->Left(), at.depth + 1});
            stack.push_back({at.node->Right(), at.depth + 1});
        } else if (at.node->IsTriangleLeaf()) {
            sum += static_cast<long>(HeaderOf(at.node)->box[0]);
            for (int i = 0; i < at.node->LeafCount(); ++i) {
                int t = at.node->Items()[i];
                sum += static_cast<long>(tree.records[t].word[11]);
                if (tree.triIndices && tree.vertices)
                    for (int c = 0; c < 3; ++c) sum += static_cast<long>(tree.vertices[tree.triIndices[4 * t + c]].x);
                if (tree.faceNormals) sum += static_cast<long>(tree.faceNormals[t].x);
            }
        } else if (at.node->IsQuadLeaf()) {
            sum += static_cast<long>(tree.records[at.node->Items()[0]].quad.uMin);
        }
    }
    return sum;
}

/// Shades every triangle record and a miss as a tracer does: normals and texture
/// differentials of groups that all hit one record, and of mixed groups beside a miss.
float ShadeEveryRecord(const KxSceneKDTree& tree)
{
    float sum = 0;
    for (int t = -1; t < tree.triangleCount; ++t) {
        alignas(16) KxSSEIntersection hit[4] = {};
        alignas(16) KxSurfBlock surface = {};
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                hit[g].id[lane] = g < 2 || lane % 2 ? t : -1;
                hit[g].u[lane] = hit[g].v[lane] = 0.25f;
            }
        tree.NormalsBlock(surface, hit);
        tree.DiffUV(surface, hit);
        for (int g = 0; g < 4; ++g) sum += surface.normal[g].x[0] + surface.duv[g].dudx[1];
    }
    return sum;
}

class KdfDamage : public ::testing::Test {
protected:
    void SetUp() override
    {
        KxSceneKDTree tree;
        FillSlope(tree, 2);
        ASSERT_TRUE(tree.Build("slope", world_));
        ASSERT_TRUE(tree.Save(sound_.c_str(), "slope", true));
        bytes_ = ReadBytes(sound_.path);
        ASSERT_TRUE(keeper_.Load(sound_.c_str(), 1));
        keptNodes_ = keeper_.nodeBlock;
    }

    /// Loads `bytes` into the keeper in both modes, which must refuse them and keep its tree.
    void ExpectRefused(const std::vector<unsigned char>& bytes)
    {
        WriteBytes(damaged_.path, bytes);
        for (int mode : {1, 2}) {
            EXPECT_FALSE(keeper_.Load(damaged_.c_str(), mode)) << "mode " << mode;
            EXPECT_EQ(keeper_.nodeBlock, keptNodes_);
        }
    }

    /// Loads `bytes` into the keeper in both modes: either it is refused and the keeper still
    /// holds its tree, or it loads and every reference in it stays inside the file.
    void Probe(const std::vector<unsigned char>& bytes)
    {
        WriteBytes(damaged_.path, bytes);
        for (int mode : {1, 2}) {
            if (keeper_.Load(damaged_.c_str(), mode)) {
                TouchTree(keeper_);
                ShadeEveryRecord(keeper_);
                ASSERT_TRUE(keeper_.Load(sound_.c_str(), 1));
                keptNodes_ = keeper_.nodeBlock;
            } else {
                ASSERT_EQ(keeper_.nodeBlock, keptNodes_);
                ASSERT_EQ(keeper_.storage, KxSceneKDTree::Storage::kMapped);
            }
        }
    }

    KxWorld world_;
    ScratchFile sound_{"damage-sound.kdf"};
    ScratchFile damaged_{"damage-probe.kdf"};
    std::vector<unsigned char> bytes_;
    KxSceneKDTree keeper_;
    const KxKDTreeNode* keptNodes_ = nullptr;
};

TEST_F(KdfDamage, FileCutAtEveryLengthIsRefusedOrLoadsSafely)
{
    KdfObjectImage image;
    std::memcpy(&image, bytes_.data(), sizeof image);
    for (std::size_t length = 0; length < bytes_.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<unsigned char> cut(bytes_.begin(), bytes_.begin() + static_cast<long>(length));
        Probe(cut);
        // Everything short of the trailer is refused.
        if (length < image.trailerOffset) {
            WriteBytes(damaged_.path, cut);
            EXPECT_FALSE(keeper_.Load(damaged_.c_str(), 1));
        }
    }
}

TEST_F(KdfDamage, AnyDamagedOffsetCountOrIndexIsRefusedOrLoadsSafely)
{
    KdfObjectImage image;
    std::memcpy(&image, bytes_.data(), sizeof image);
    // Every word of the object image, the index section and the node block.
    std::vector<std::size_t> words;
    for (std::size_t at = 0; at < sizeof image; at += 4) words.push_back(at);
    for (std::size_t at = image.triIndices; at < image.triIndices + 4 * (std::size_t(image.triIndexCount) + 4); at += 4)
        words.push_back(at);
    for (std::size_t at = image.nodeBlock; at < image.nodeBlock + std::size_t(image.nodeBytes + image.itemBytes); at += 4)
        words.push_back(at);
    const uint32_t damage[] = {0, 1, 4, 16, 0xFFFFFFFF, 0x80000000, 0x7FFFFFF0, 0x00010000};
    for (std::size_t at : words)
        for (uint32_t d : damage) {
            SCOPED_TRACE(testing::Message() << "word at " << at << " := " << d);
            std::vector<unsigned char> bad = bytes_;
            std::memcpy(&bad[at], &d, sizeof d);
            Probe(bad);
            uint32_t plus;
            std::memcpy(&plus, &bytes_[at], sizeof plus);
            plus += d;
            std::memcpy(&bad[at], &plus, sizeof plus);
            Probe(bad);
        }
}

TEST_F(KdfDamage, FileWithoutItsNormalSectionIsRefused)
{
    // Shading reads a normal for every hit and the guard for every miss: without the section
    // the first shaded frame would read through a null pointer.
    std::vector<unsigned char> bad = bytes_;
    const uint32_t none = 0;
    std::memcpy(&bad[offsetof(KdfObjectImage, faceNormals)], &none, sizeof none);
    ExpectRefused(bad);
}

TEST_F(KdfDamage, SectionsThatOverlapAreRefused)
{
    // A loaded tree writes its guard normal, and later the records' material flags, into its
    // image: a normal or record section laid over the node block would rewrite nodes.
    KdfObjectImage image;
    std::memcpy(&image, bytes_.data(), sizeof image);
    for (const std::size_t field : {offsetof(KdfObjectImage, faceNormals), offsetof(KdfObjectImage, records)}) {
        SCOPED_TRACE(field);
        std::vector<unsigned char> bad = bytes_;
        std::memcpy(&bad[field], &image.nodeBlock, sizeof image.nodeBlock);
        ExpectRefused(bad);
    }
}

TEST_F(KdfDamage, FailedWriteKeepsTheOldFile)
{
    KxSceneKDTree bigger;
    FillSlope(bigger, 8);
    ASSERT_TRUE(bigger.Build("slope", world_));

    // The file-size limit makes the write fail halfway through.
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    bool saved = bigger.Save(sound_.c_str(), "slope", true);
    setrlimit(RLIMIT_FSIZE, &old);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(sound_.path), bytes_);
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_EQ(entry.path().filename().string().rfind(sound_.path + ".", 0), std::string::npos)
            << "left behind: " << entry.path();
    // A file that cannot be created at all fails the same way.
    EXPECT_FALSE(bigger.Save("no-such-folder/tree.kdf", "slope", true));
}

}  // namespace
