#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "scene/QuadTestSupport.h"

namespace {

/// A quad [x0, x1] x [y0, y1] in the plane z = 0.
QuadRecord Quad(float x0, float y0, float x1, float y1, int key = -1, int used = 1)
{
    QuadRecord q{};
    q.flatAxis = 2;
    q.plane = 0;
    q.boxMin[0] = x0, q.boxMin[1] = y0, q.boxMin[2] = 0;
    q.boxMax[0] = x1, q.boxMax[1] = y1, q.boxMax[2] = 0;
    q.used = used;
    q.materialKey = key;
    return q;
}

/// A tree holding the given quads, with a world of two materials for the keys 0 and 1.
struct MergeScene {
    KxSceneKDTree tree;
    KxWorld world;

    explicit MergeScene(const std::vector<QuadRecord>& quads)
    {
        kxtest::AssignMaterials(world, {0, 1});
        tree.world = &world;
        EXPECT_TRUE(tree.ReserveQuadRecords(static_cast<int>(quads.size()) + 1));
        for (const QuadRecord& q : quads) tree.quadRecords[tree.quadRecordCount++] = q;
    }
    std::vector<QuadRecord> Merged()
    {
        MergeQuads(tree, 0);
        return {tree.quadRecords, tree.quadRecords + tree.quadRecordCount};
    }
};

/// The key of the quads that cover the point, -2 when none does, -3 when quads of two keys do.
int CoverAt(const std::vector<QuadRecord>& quads, float x, float y)
{
    int key = -2;
    for (const QuadRecord& q : quads) {
        if (!(q.boxMin[0] <= x && x <= q.boxMax[0] && q.boxMin[1] <= y && y <= q.boxMax[1])) continue;
        key = key == -2 || key == q.materialKey ? q.materialKey : -3;
    }
    return key;
}

// A wall of unit squares, 'a' and 'b' for two materials, '.' for an opening: merging keeps
// exactly the covered squares covered, with their own material, and every opening open.
TEST(QuadMerge, MergedQuadsCoverExactlyTheWallAndKeepItsOpenings)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;  // row 0 at y = 0
        int most;                       // at most this many quads after merging
    };
    const Case cases[] = {
        {"solid", {"aaaa", "aaaa", "aaaa"}, 1},
        {"window", {"aaaaaa", "aa..aa", "aaaaaa", "aaaaaa"}, 4},
        {"door", {"aa.aaa", "aa.aaa", "aaaaaa"}, 3},
        {"two materials", {"aabbb", "aabbb", "aabbb"}, 2},
        {"checker strip", {"abab", "abab"}, 4},
        {"ragged", {"aaa.", "aaaa", ".aaa", "aa.a"}, 8},
    };
    for (const Case& c : cases) {
        std::vector<QuadRecord> input;
        for (std::size_t y = 0; y < c.rows.size(); ++y)
            for (std::size_t x = 0; x < c.rows[y].size(); ++x)
                if (c.rows[y][x] != '.')
                    input.push_back(Quad(float(x), float(y), float(x + 1), float(y + 1), c.rows[y][x] - 'a'));
        MergeScene scene(input);
        std::vector<QuadRecord> merged = scene.Merged();
        EXPECT_LE(merged.size(), static_cast<std::size_t>(c.most)) << c.name;
        for (std::size_t y = 0; y < c.rows.size(); ++y)
            for (std::size_t x = 0; x < c.rows[y].size(); ++x) {
                int want = c.rows[y][x] == '.' ? -2 : c.rows[y][x] - 'a';
                for (float dx : {0.25f, 0.5f, 0.75f})
                    for (float dy : {0.25f, 0.5f, 0.75f})
                        EXPECT_EQ(CoverAt(merged, float(x) + dx, float(y) + dy), want)
                            << c.name << " at " << x << "," << y;
            }
    }
}

TEST(QuadMerge, TexturesJoinOnlyWhenTheyContinueEachOther)
{
    // A column along y whose texture t runs on from quad to quad; a jump of 0.01 breaks it.
    for (float jump : {0.0f, 0.01f}) {
        std::vector<QuadRecord> column;
        for (int i = 0; i < 3; ++i) {
            QuadRecord q = Quad(0, float(i), 1, float(i + 1), 0);
            float t0 = float(i) + (i > 0 ? jump : 0);
            q.texRect[0] = 0, q.texRect[1] = t0, q.texRect[2] = 1, q.texRect[3] = float(i + 1);
            column.push_back(q);
        }
        MergeScene scene(column);
        std::vector<QuadRecord> merged = scene.Merged();
        if (jump == 0) {
            ASSERT_EQ(merged.size(), 1u);
            EXPECT_EQ(merged[0].Box(), kxtest::Box(0, 0, 0, 1, 3, 0));
            EXPECT_EQ(merged[0].texRect[1], 0.0f);
            EXPECT_EQ(merged[0].texRect[3], 3.0f);
        } else {
            EXPECT_EQ(merged.size(), 3u);
        }
    }
}

TEST(QuadMerge, AnLIsReCutIntoTwoRectangles)
{
    // a under the left half of b, c under its right half but shorter: c moves into b.
    MergeScene scene({Quad(0, 0, 1, 1), Quad(0, 1, 2, 2), Quad(1, 0.5f, 2, 1)});
    std::vector<QuadRecord> merged = scene.Merged();
    ASSERT_EQ(merged.size(), 2u);
    for (float x = 0.05f; x < 2; x += 0.1f)
        for (float y = 0.05f; y < 2; y += 0.1f)
            EXPECT_EQ(CoverAt(merged, x, y) == -1, x < 1 || y > 0.5f) << x << "," << y;
}

TEST(QuadMerge, CleanupDropsUnusedAndContainedQuads)
{
    struct Case {
        const char* name;
        std::vector<QuadRecord> quads;
        std::size_t left;
    };
    const Case cases[] = {
        {"unused", {Quad(0, 0, 1, 1, -1, 0), Quad(5, 5, 6, 6)}, 1},
        {"identical", {Quad(0, 0, 1, 1), Quad(0, 0, 1, 1)}, 1},
        {"inside another", {Quad(0, 0, 4, 4), Quad(1, 1, 2, 2)}, 1},
        // The survivor of a merge carries its own mark: an unused one goes, with what it absorbed.
        {"absorbed by an unused quad", {Quad(0, 0, 1, 1), Quad(0, 1, 1, 2, -1, 0)}, 0},
        {"other planes stay", {Quad(0, 0, 1, 1), Quad(0, 0, 1, 1, 0)}, 2},
    };
    for (const Case& c : cases) {
        std::vector<QuadRecord> quads = c.quads;
        if (std::string(c.name) == "other planes stay") {
            quads[1].plane = quads[1].boxMin[2] = quads[1].boxMax[2] = 1;
        }
        MergeScene scene(quads);
        EXPECT_EQ(scene.Merged().size(), c.left) << c.name;
    }
}

TEST(QuadMerge, TextureRectanglesContinueUpToWholeRepeats)
{
    QuadRecord a = Quad(0, 0, 1, 1), b = Quad(0, 1, 1, 2);
    const float ta[4] = {0.25f, 0.5f, 0.75f, 1.5f};
    struct Case {
        float tb[4];
        bool joins;
        float joined[4];
    };
    const Case cases[] = {
        {{0.25f, 1.5f, 0.75f, 2.5f}, true, {0.25f, 0.5f, 0.75f, 2.5f}},   // t continues
        {{2.25f, 3.5f, 2.75f, 4.5f}, true, {2.25f, 0.5f, 2.75f, 2.5f}},   // two repeats over in s and t
        {{0.25f, 1.51f, 0.75f, 2.5f}, false, {}},                        // a jump along t
        {{0.75f, 0.5f, 1.25f, 1.5f}, true, {0.25f, 0.5f, 1.25f, 1.5f}},   // s continues instead
    };
    for (const Case& c : cases) {
        std::copy(ta, ta + 4, a.texRect);
        std::copy(c.tb, c.tb + 4, b.texRect);
        EXPECT_EQ(MergeQuadTextureRects(a, b), c.joins) << c.tb[0] << " " << c.tb[1];
        for (int i = 0; i < 4 && c.joins; ++i) EXPECT_FLOAT_EQ(b.texRect[i], c.joined[i]) << i;
    }
}

}  // namespace
