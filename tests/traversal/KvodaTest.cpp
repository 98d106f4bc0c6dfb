// The flat C interface on a tree saved to a .kdf file and loaded back: every query form
// against the brute-force tracer, the store calls' bounds, the state after an unload, the
// plot printers' exact text, and a program written in C that does the same.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kxtrace/kvoda.h"
#include "ProcessFixtures.h"

namespace {

using namespace process_test;

/// A file in the working directory named after the running test, removed afterwards.
struct ScratchFile {
    std::string path;
    // Names of parameterised tests contain a slash, as in Suite test "Foo/Bar", which would point
    // into a directory that need not exist; the body turns each slash into a dash, so the file is
    // "Foo-Bar-room.kdf" and every instantiation has its own.
    explicit ScratchFile(const char* name)
        : path(std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" + name)
    {
        for (char& c : path)
            if (c == '/') c = '-';
        // A file left by an aborted run goes first, so a later load can only see what this test
        // saved. The result is ignored because the file is usually absent.
        std::remove(path.c_str());
    }
    ~ScratchFile() { std::remove(path.c_str()); }
};

// The built tree stays in memory as the reference for scene, box and ids, while the queries go to
// the copy loaded from the file. Loading is left to each test, since the tests differ in the mode
// they pass.
class Kvoda : public ::testing::TestWithParam<Options> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(room_.tree);
        ASSERT_TRUE(room_.tree->Save(file_.path.c_str(), "room", true));
    }
    // The C interface takes no handle, so a loaded tree would outlive its test and answer the next
    // one's queries. TearDown also runs after a failed assertion, and before the members are
    // destroyed, so the unload comes before the file is deleted.
    void TearDown() override { kvodaUnloadAS(); }

    Built room_{kxtest::Room(4, 200, 7), GetParam()};
    ScratchFile file_{"room.kdf"};
    RayMaker rays_{23};
};

TEST_P(Kvoda, SingleRaysGetTheNearestHitAndTheNegatedFaceNormal)
{
    // The second load follows without an unload between, so it also checks that a load replaces
    // the tree already held. The ray generator runs on, and the two modes see different rays.
    for (const int mode : {2, 0}) {
        ASSERT_TRUE(kvodaLoadAS(file_.path.c_str(), mode)) << mode;
        for (int round = 0; round < 400; ++round) {
            const KxVec3f o = rays_.Point(), d = rays_.Direction(round);
            // Neither start value can be a real answer: no component of a unit normal is 7 and no
            // hit distance is negative. Any write on a miss therefore shows.
            double normal[3] = {7, 7, 7};
            float distance = -1;
            const int id = kvodaIntersectAS(&o.x, &d.x, normal, &distance);
            const kxtest::Bracket e = kxtest::Expected(room_.scene, o, d);
            if (id < 0) {
                // A miss is accepted only if the brute-force bracket has no finite upper end; a
                // finite one means that there was a triangle to find.
                EXPECT_TRUE(std::isinf(e.hi)) << round;
                EXPECT_EQ(distance, -1) << "a miss writes no distance";
                EXPECT_EQ(normal[0], 7) << "a miss writes no normal";
                continue;
            }
            EXPECT_TRUE(e.Admits(distance)) << round;
            const KxVec3d n{normal[0], normal[1], normal[2]};
            EXPECT_NEAR(Length(n), 1.0, 1e-5);
            // Ids below triangleCount index the scene's triangles in their original order. Ids
            // from there on name quads, which have no scene triangle to compare with and are
            // looked up in the tree's records.
            if (id < room_.tree->triangleCount) {
                const kxtest::Triangle& t = room_.scene[id];
                // The cross product is as long as twice the triangle's area, hence the division
                // below, which leaves the cosine. For corners (0,0,0), (1,0,0), (0,1,0) the face
                // is (0,0,1), and the normal must be (0,0,-1) to give -1.
                const KxVec3d face = Cross((t.b - t.a).As<double>(), (t.c - t.a).As<double>());
                EXPECT_NEAR(Dot(n, face) / Length(face), -1.0, 1e-4) << "the normal is the face's, negated";
            } else {
                // A quad's normal lies along its plane axis.
                EXPECT_NEAR(std::fabs(n[room_.tree->records[id].quad.k]), 1.0, 1e-5);
            }
        }
    }
}

TEST_P(Kvoda, GroupsAndPacketsGetTheNearestHitOfEveryRay)
{
    ASSERT_TRUE(kvodaLoadAS(file_.path.c_str(), 0));
    const TKxBox<float>& box = room_.tree->box;
    for (int round = 0; round < 200; ++round) {
        KxVec3f o[16], d[16];
        for (int i = 0; i < 16; ++i) o[i] = rays_.Point(), d[i] = rays_.Direction(round + i);
        int ids[16];
        float distances[16];
        // The arrays are captured by reference and each traverse overwrites them, so the check has
        // to run before the next traverse. It also ties the two outputs together: an id is
        // negative exactly when the distance is FLT_MAX.
        auto expect = [&](int n, bool commonOrigin, const char* form) {
            for (int i = 0; i < n; ++i) {
                const KxVec3f from = commonOrigin ? o[0] : o[i];
                const kxtest::Bracket e = kxtest::Expected(room_.scene, from, d[i]);
                EXPECT_TRUE(e.Admits(distances[i])) << form << " round " << round << " ray " << i;
                EXPECT_EQ(ids[i] < 0, distances[i] == FLT_MAX) << form;
            }
        };
        for (int i = 0; i < 4; ++i) kvodaStoreRayAS4(&o[i].x, &d[i].x, i);
        kvodaTraverseGroupAS4(&box.min.x, &box.max.x, ids, distances);
        expect(4, false, "AS4");
        // Each eye ray is stored with an origin of its own, yet the check below uses o[0] for all
        // four: the group has one origin, the one stored with ray 0.
        for (int i = 0; i < 4; ++i) kvodaStoreRayASEye4(&o[i].x, &d[i].x, i);
        kvodaTraverseGroupASEye4(&box.min.x, &box.max.x, ids, distances);
        expect(4, true, "Eye4");
        for (int i = 0; i < 16; ++i) kvodaStoreRayAS16(&o[i].x, &d[i].x, i);
        kvodaTraverseGroupAS16(&box.min.x, &box.max.x, ids, distances);
        expect(16, false, "AS16");

        // Stores outside the group are ignored: the same traverse gives the same answers.
        int again[16];
        float againDistances[16];
        const KxVec3f far{100, 100, 100};
        // Valid slots are 0 to 15 here and 0 to 3 in the groups of four, so -1, 16 and 4 lie just
        // outside. The repeated traverse stores nothing anew and so relies on the 16 rays
        // outlasting the first traverse; ids still holds that one's answers.
        for (const int i : {-1, 16, 1000}) kvodaStoreRayAS16(&far.x, &far.x, i);
        for (const int i : {-1, 4}) kvodaStoreRayAS4(&far.x, &far.x, i), kvodaStoreRayASEye4(&far.x, &far.x, i);
        kvodaTraverseGroupAS16(&box.min.x, &box.max.x, again, againDistances);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(again[i], ids[i]);
    }
}

TEST_P(Kvoda, AfterAnUnloadEveryQueryMissesAndNoPointerIsHandedOut)
{
    ASSERT_TRUE(kvodaLoadAS(file_.path.c_str(), 2));
    float* vertices = nullptr;
    int* indices = nullptr;
    float* normals = nullptr;
    int vertexCount = 0, triangleCount = 0, normalCount = 0;
    kvoda_pointers(&vertices, &vertexCount, &indices, &triangleCount, &normals, &normalCount);
    ASSERT_EQ(triangleCount, static_cast<int>(room_.scene.size()));
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_GE(normalCount, triangleCount);
    const kxtest::Triangle& t = room_.scene[5];
    // Each triangle takes four ints, the corners first, and each vertex three floats. Triangle 5
    // starts at entry 20, so entry 21 is corner b and entry 22 corner c. The comparison is exact
    // because saving and loading must not change a coordinate.
    EXPECT_EQ(vertices[3 * indices[4 * 5 + 1] + 0], t.b.x);
    EXPECT_EQ(vertices[3 * indices[4 * 5 + 2] + 2], t.c.z);

    kvodaUnloadAS();
    // The variables still hold the values from before the unload, so the call has to overwrite
    // them with nulls and zeros rather than return early.
    kvoda_pointers(&vertices, &vertexCount, &indices, &triangleCount, &normals, &normalCount);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(normals, nullptr);
    EXPECT_EQ(vertexCount + triangleCount + normalCount, 0);
    const float o[3] = {5, 5, 5}, d[3] = {1, 0.2f, 0.1f};
    double normal[3] = {7, 7, 7};
    float distance = -1;
    EXPECT_EQ(kvodaIntersectAS(o, d, normal, &distance), -1);
    EXPECT_EQ(distance, -1);
    int ids[16];
    float distances[16];
    for (int i = 0; i < 16; ++i) kvodaStoreRayAS16(o, d, i);
    // Unlike the single-ray query, which leaves its outputs untouched on a miss, a group query
    // fills every slot, even with no tree loaded. The box arguments are just a valid address, both
    // ends being the same point.
    kvodaTraverseGroupAS16(o, o, ids, distances);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(ids[i], -1);
        EXPECT_EQ(distances[i], FLT_MAX);
    }
    EXPECT_FALSE(kvodaLoadAS("missing-file.kdf", 2));
}

// The room at other sizes, saved and loaded back: the groups of 4 and 16 take every hit
// that lies beyond the same share of the scene as at unit size, so a ray meets at 1e-5 of the
// size what it meets at unit size, at 1e-5 of the distance. Hits nearer than 1e-5 in
// absolute terms are most of a small room's.
TEST(KvodaAtEverySize, GroupsFindTheHitsOfTheUnitRoomAtItsScale)
{
    const Scene unit = kxtest::Room(4, 200, 7);
    for (const float scale : {1e-5f, 1e12f}) {
        SCOPED_TRACE(scale);
        Scene scaled = unit;
        for (kxtest::Triangle& t : scaled) t = {t.a * scale, t.b * scale, t.c * scale};
        Built room(scaled, Options::kPlain);
        ASSERT_TRUE(room.tree);
        ScratchFile file("room.kdf");
        ASSERT_TRUE(room.tree->Save(file.path.c_str(), "room", true));
        ASSERT_TRUE(kvodaLoadAS(file.path.c_str(), 0));
        const TKxBox<float>& box = room.tree->box;
        RayMaker rays(29);
        int wrong = 0, near = 0;
        for (int round = 0; round < 100; ++round) {
            KxVec3f o[16], d[16], from[16];
            for (int i = 0; i < 16; ++i) {
                o[i] = rays.Point(), d[i] = rays.Direction(round + i);
                // With unit directions the ray parameter is a distance. Only origins and triangles
                // are scaled, so a hit at 2 in the unit room must come back as 2e-5 at scale 1e-5.
                d[i] = d[i] * (1 / Length(d[i]));
                from[i] = o[i] * scale;
            }
            int ids[16];
            float distances[16];
            auto check = [&](int n) {
                for (int i = 0; i < n; ++i) {
                    // Brute force runs on the unit room with the unscaled origin, which keeps the
                    // reference free of rounding at extreme sizes; the answer is scaled back to
                    // meet it.
                    const kxtest::Bracket e = kxtest::Expected(unit, o[i], d[i]);
                    near += e.lo * static_cast<double>(scale) < 1e-5;
                    // The miss marker must not be divided: at 1e-5 it would overflow to infinity,
                    // and at 1e12 it would become about 3.4e26 and pass for a distance.
                    const float found = distances[i] == FLT_MAX ? FLT_MAX : distances[i] / scale;
                    wrong += !e.Admits(found);
                }
            };
            for (int i = 0; i < 4; ++i) kvodaStoreRayAS4(&from[i].x, &d[i].x, i);
            kvodaTraverseGroupAS4(&box.min.x, &box.max.x, ids, distances);
            check(4);
            for (int i = 0; i < 16; ++i) kvodaStoreRayAS16(&from[i].x, &d[i].x, i);
            kvodaTraverseGroupAS16(&box.min.x, &box.max.x, ids, distances);
            check(16);
        }
        kvodaUnloadAS();
        // The total is 100 rounds of 4 + 16 rays. Failures are counted and reported once per
        // scale, with the near hits as a hint to the cause.
        EXPECT_EQ(wrong, 0) << "of 2000 rays, " << near << " with a hit nearer than 1e-5";
    }
}

TEST(KvodaWithoutGeometry, AFileWithoutVerticesHandsOutNoneAndStillAnswers)
{
    Built room(kxtest::Room(4, 100, 3), Options::kPlain);
    // Save has to see this parameter, so it is added before the call; the tree in memory keeps its
    // vertices.
    room.world.parser.AddParm(nullptr, "nogeometry", "");
    ScratchFile file("bare.kdf");
    ASSERT_TRUE(room.tree->Save(file.path.c_str(), "room", true));
    ASSERT_TRUE(kvodaLoadAS(file.path.c_str(), 2));
    // The pointers start out valid and the counts at -1, so the nulls and zero expected below can
    // only come from the call.
    float* vertices = &room.tree->vertices->x;
    int* indices = room.tree->triIndices;
    float* normals = nullptr;
    int vertexCount = -1, triangleCount = -1, normalCount = -1;
    kvoda_pointers(&vertices, &vertexCount, &indices, &triangleCount, &normals, &normalCount);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(vertexCount, 0);
    // The triangle count is still reported although the index pointer is null, so a caller has to
    // test the pointer and not the count.
    EXPECT_EQ(triangleCount, static_cast<int>(room.scene.size()));

    RayMaker rays(31);
    for (int round = 0; round < 50; ++round) {
        const KxVec3f o = rays.Point(), d = rays.Direction(round);
        double normal[3];
        float distance = FLT_MAX;
        const int id = kvodaIntersectAS(&o.x, &d.x, normal, &distance);
        const kxtest::Bracket e = kxtest::Expected(room.scene, o, d);
        EXPECT_TRUE(id < 0 ? std::isinf(e.hi) : e.Admits(distance)) << round;
    }
    kvodaUnloadAS();
}

TEST(KvodaC, AProgramWrittenInCLoadsQueriesAndUnloadsAnEmptyRoom)
{
    for (Options options : {Options::kPlain, Options::kQuads, Options::kMeta}) {
        Built empty(kxtest::Room(4, 0, 1), options);
        ScratchFile file((std::string(Name(options)) + ".kdf").c_str());
        ASSERT_TRUE(empty.tree->Save(file.path.c_str(), "room", true));
        const std::string output = file.path + ".out";
        // The program runs as a process of its own with the file as its argument, and reports
        // through its exit status. Its output goes to a side file, which ScratchFile does not know
        // about and which is removed by hand.
        const std::string command = std::string(KX_KVODA_C_PROGRAM) + " " + file.path + " > " + output;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::remove(output.c_str());
    }
}

// The name returned here becomes the part after the slash in the test's name, and through it part
// of the scratch file's name, so it has to differ between the options.
INSTANTIATE_TEST_SUITE_P(Trees, Kvoda, ::testing::Values(Options::kPlain, Options::kQuads, Options::kMeta),
                         [](const auto& param) { return std::string(Name(param.param)); });

TEST(KvodaPrint, PlotScriptsOfARayAndOfTrianglesWithTheirFlatAxis)
{
    const float o[3] = {1, 2, 3}, d[3] = {0.5f, -1, 0};
    ::testing::internal::CaptureStdout();
    kvoda_print_ray(o, d, 0);
    // The text is compared whole, with its tab and padding: each coordinate fills 14 characters
    // with seven decimals, and a minus sign takes the place of one space.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "s0 = 0; s1 = 0.000000; clf; hold on\n"
              "o = [     1.0000000,     2.0000000,     3.0000000];\t"
              "d = [     0.5000000,    -1.0000000,     0.0000000];\n"
              "plot3([o(1)+s0*d(1),o(1)+s1*d(1)],[o(2)+s0*d(2),o(2)+s1*d(2)],[o(3)+s0*d(3),o(3)+s1*d(3)],'g');\n");

    // The tail holds the id passed in, 4, and in parentheses the axis along which the corners have
    // no extent, or -1. The text is not a format string, so both percent signs are expected in the
    // output.
    const struct {
        float v[9];
        const char* tail;
    } cases[] = {
        {{0, 0, 1, 1, 0, 1, 0, 1, 1}, "%% 4\t(2)\n"},   // in the plane z = 1
        {{0, 2, 0, 1, 2, 0, 0, 2, 1}, "%% 4\t(1)\n"},   // in the plane y = 2
        {{3, 0, 0, 3, 1, 0, 3, 0, 1}, "%% 4\t(0)\n"},   // in the plane x = 3
        {{0, 0, 0, 1, 0, 1, 0, 1, 2}, "%% 4\t(-1)\n"},  // no extent is zero
    };
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        kvoda_print_tri(4, c.v, 1, 0.5f, 0);
        const std::string line = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(line.substr(0, 6), "patch(");
        EXPECT_NE(line.find("[1.000000,0.500000,0.000000],'FaceAlpha',0.5); "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - std::string(c.tail).size()), c.tail) << line;
    }
    ::testing::internal::CaptureStdout();
    // Nine different values show any mix-up in the order: the output lists all x (0, 3, 6), then
    // all y (1, 4, 7), then all z (2, 5, 8). Each axis has extent 6, hence the -1.
    const float v[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    kvoda_print_tri(9, v, 0, 0, 1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "patch([     0.0000000,     3.0000000,     6.0000000],[     1.0000000,     4.0000000,     7.0000000],"
              "[     2.0000000,     5.0000000,     8.0000000],[0.000000,0.000000,1.000000],'FaceAlpha',0.5); "
              "%% 9\t(-1)\n");
}

}  // namespace
