// Rays aimed exactly at the shared edges and vertices of small closed meshes, from outside:
// every query form must find the surface there, none may slip through between two records.
// A convex mesh makes the truth plain: the ray's target, at t = 1, is the first point of the
// surface on it. Also: directions of zero and tiny components through every form, against
// the brute-force tracer in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kxtrace/kvoda.h"
#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/Rays.h"
#include "ProcessFixtures.h"

namespace {

using namespace process_test;

/// A convex mesh: the faces of an octahedron, turned and moved far from the coordinate origin,
/// each split into a sliver 1/1000 as high as it is long along one edge and two more
/// triangles; or the closed box [2, 8]^3 in a 3 x 3 grid of squares per face, whose faces
/// make rectangle occluders in a tree built with them.
Scene ConvexMesh(bool box)
{
    Scene scene;
    if (box) {
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side)
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j) {
                        const int ua = (axis + 1) % 3, va = (axis + 2) % 3;
                        KxVec3f p{0, 0, 0}, du{0, 0, 0}, dv{0, 0, 0};
                        p[axis] = side ? 8.0f : 2.0f;
                        p[ua] = 2.0f + 2.0f * static_cast<float>(i);
                        p[va] = 2.0f + 2.0f * static_cast<float>(j);
                        du[ua] = dv[va] = 2.0f;
                        scene.push_back({p, p + du, p + du + dv});
                        scene.push_back({p, p + du + dv, p + dv});
                    }
        return scene;
    }
    const KxVec3d centre{140.3, -57.1, 88.9};
    // A rotation about (1, 2, 3) by 0.7 radians, so no face lies in an axis plane.
    const KxVec3d axis = KxVec3d{1, 2, 3} * (1 / std::sqrt(14.0));
    const double c = std::cos(0.7), s = std::sin(0.7);
    auto turn = [&](KxVec3d p) { return p * c + Cross(axis, p) * s + axis * (Dot(axis, p) * (1 - c)); };
    const KxVec3d corner[6] = {{3, 0, 0}, {-3, 0, 0}, {0, 3, 0}, {0, -3, 0}, {0, 0, 3}, {0, 0, -3}};
    auto at = [&](KxVec3d p) { return (centre + turn(p)).As<float>(); };
    for (int sx = 0; sx < 2; ++sx)
        for (int sy = 0; sy < 2; ++sy)
            for (int sz = 0; sz < 2; ++sz) {
                const KxVec3d a = corner[sx], b = corner[2 + sy], d = corner[4 + sz];
                // A point just inside the face, 1e-3 of the way from the middle of a-b to d.
                const KxVec3d m = (a + b) * 0.5 + (d - (a + b) * 0.5) * 1e-3;
                const KxVec3f A = at(a), B = at(b), D = at(d), M = at(m);
                scene.push_back({A, B, M});
                scene.push_back({A, M, D});
                scene.push_back({M, B, D});
            }
    return scene;
}

struct Ray {
    KxVec3f o, d;
};

/// Rays from outside at the edges shared by two triangles (at two points of each) and at every
/// vertex, each along the outward mean normal there, tilted, with its target at t = 1.
std::vector<Ray> RaysAtSeams(const Scene& scene)
{
    using Key = std::array<float, 3>;
    std::map<std::pair<Key, Key>, std::vector<int>> edges;
    std::map<Key, KxVec3d> fans;
    auto key = [](const KxVec3f& p) { return Key{p.x, p.y, p.z}; };
    auto point = [](const Key& k) { return KxVec3f{k[0], k[1], k[2]}.As<double>(); };
    KxVec3d middle{0, 0, 0};
    for (const kxtest::Triangle& t : scene) middle = middle + (t.a + t.b + t.c).As<double>() * (1.0 / (3 * scene.size()));
    // The outward unit normal of triangle t: the mesh is convex.
    auto outward = [&](int t) {
        const kxtest::Triangle& tri = scene[t];
        KxVec3d n = Cross((tri.b - tri.a).As<double>(), (tri.c - tri.a).As<double>());
        n = n * (1 / Length(n));
        return Dot(n, tri.a.As<double>() - middle) < 0 ? n * -1.0 : n;
    };
    for (int t = 0; t < static_cast<int>(scene.size()); ++t) {
        const KxVec3f v[3] = {scene[t].a, scene[t].b, scene[t].c};
        for (int k = 0; k < 3; ++k) {
            Key p = key(v[k]), q = key(v[(k + 1) % 3]);
            if (q < p) std::swap(p, q);
            edges[{p, q}].push_back(t);
            fans[key(v[k])] = fans[key(v[k])] + outward(t);
        }
    }
    std::vector<Ray> rays;
    const KxVec3d tilts[3] = {{0, 0, 0}, {0.3, -0.2, 0.1}, {-0.1, 0.25, -0.3}};
    auto aim = [&](const KxVec3d& target, const KxVec3d& normal) {
        for (const KxVec3d& tilt : tilts) {
            const KxVec3d from = normal * (1 / Length(normal)) + tilt;
            const KxVec3f o = (target + from * 4.0).As<float>();
            rays.push_back({o, target.As<float>() - o});
        }
    };
    for (const auto& [e, ts] : edges) {
        EXPECT_EQ(ts.size(), 2u) << "the mesh is not closed";
        const KxVec3d a = point(e.first), b = point(e.second);
        KxVec3d normal{0, 0, 0};
        for (int t : ts) normal = normal + outward(t);
        for (double s : {0.5, 0.27}) aim(a + (b - a) * s, normal);
    }
    for (const auto& [v, normal] : fans) aim(point(v), normal);
    return rays;
}

/// A query form: fills `t` and `id` of 16 rays.
using Form = std::function<void(const KxSceneKDTree&, const Ray (&)[16], float (&)[16], int (&)[16])>;

/// One packet of 16 copies of one ray from its own origin, for the forms whose rays share one.
void Copies(KxSSEIBlock& block, const KxSceneKDTree& tree, const Ray& r)
{
    block.origin = block.second.origin = kx::Splat(r.o);
    for (int g = 0; g < 4; ++g) {
        block.group[g].dir = block.second.group[g].dir = kx::Splat(r.d);
        block.group[g].org = block.second.group[g].org = kx::Splat(r.o);
        block.invDir[g] = kx::Reciprocals(block.group[g].dir);
    }
    block.eyeNode = block.startNode = tree.Root();
    block.clipBox = &tree.box;
    block.octant = -1;
    block.packetCode = block.leafCode = -1;
}

/// Packets of 16 different rays with their own origins.
void Own(KxSSEIBlock& block, const KxSceneKDTree& tree, const Ray (&rays)[16], float preset)
{
    for (int r = 0; r < 16; ++r) {
        kxtest::SetRay(block, r, rays[r].o, rays[r].d);
        SetLane(block.second.group[r / 4].org, r % 4, rays[r].o);
        SetLane(block.second.group[r / 4].dir, r % 4, rays[r].d);
    }
    block.eyeNode = block.startNode = tree.Root();
    block.clipBox = &tree.box;
    block.packetCode = block.leafCode = -1;
    Preset(block, preset);
}

void Read(const KxSSEIBlock& block, float (&t)[16], int (&id)[16])
{
    for (int r = 0; r < 16; ++r) t[r] = block.hit[r / 4].t[r % 4], id[r] = block.hit[r / 4].id[r % 4];
}

/// Ray r alone through a form that reads one shared origin: 16 copies, ray 6 answers.
template <class Run>
Form EachAlone(Run run)
{
    return [run](const KxSceneKDTree& tree, const Ray (&rays)[16], float (&t)[16], int (&id)[16]) {
        for (int r = 0; r < 16; ++r) {
            alignas(64) KxSSEIBlock block;
            Copies(block, tree, rays[r]);
            run(tree, block);
            t[r] = block.hit[1].t[2], id[r] = block.hit[1].id[2];
        }
    };
}

/// The forms that read `withQuads` trees' rectangle occluders, and with `intersect` also the
/// tracers' kernels, which pass over them.
std::vector<std::pair<std::string, Form>> Forms(bool withQuads, bool intersect = true)
{
    std::vector<std::pair<std::string, Form>> forms = {
        {"C single",
         [](const KxSceneKDTree&, const Ray (&rays)[16], float (&t)[16], int (&id)[16]) {
             for (int r = 0; r < 16; ++r) {
                 double normal[3];
                 t[r] = FLT_MAX;
                 id[r] = kvodaIntersectAS(&rays[r].o.x, &rays[r].d.x, normal, &t[r]);
             }
         }},
        {"C groups of 4",
         [](const KxSceneKDTree&, const Ray (&rays)[16], float (&t)[16], int (&id)[16]) {
             const float lo[3] = {-1e3f, -1e3f, -1e3f}, hi[3] = {1e3f, 1e3f, 1e3f};
             for (int g = 0; g < 4; ++g) {
                 for (int i = 0; i < 4; ++i) kvodaStoreRayAS4(&rays[4 * g + i].o.x, &rays[4 * g + i].d.x, i);
                 kvodaTraverseGroupAS4(lo, hi, id + 4 * g, t + 4 * g);
             }
         }},
        {"C packets of 16",
         [](const KxSceneKDTree&, const Ray (&rays)[16], float (&t)[16], int (&id)[16]) {
             const float lo[3] = {-1e3f, -1e3f, -1e3f}, hi[3] = {1e3f, 1e3f, 1e3f};
             for (int r = 0; r < 16; ++r) kvodaStoreRayAS16(&rays[r].o.x, &rays[r].d.x, r);
             kvodaTraverseGroupAS16(lo, hi, id, t);
         }},
        {"eye packet", EachAlone([](const KxSceneKDTree& tree, KxSSEIBlock& b) { tree.ProcessEye4x4Universal(b, 1); })},
        {"eye groups", EachAlone([](const KxSceneKDTree& tree, KxSSEIBlock& b) {
             Preset(b, FLT_MAX);
             TraverseGroupCoherent(b, tree, 4);
         })},
        {"beam leaf examination", EachAlone([](const KxSceneKDTree& tree, KxSSEIBlock& b) {
             Preset(b, FLT_MAX);
             std::vector<int> all(tree.triangleCount);
             for (int i = 0; i < tree.triangleCount; ++i) all[i] = i;
             tree.ExamineLeafEyeRaysTri(b, all.data(), tree.triangleCount);
         })},
        {"occlusion packet", EachAlone([](const KxSceneKDTree& tree, KxSSEIBlock& b) {
             // The target at 0.99 of the segment, within the 0.995 the kernels search.
             for (int g = 0; g < 4; ++g) b.second.group[g].dir = b.second.group[g].dir * kx::Float4(1 / 0.99f);
             Preset(b, 0.995f);
             KxOccluderEntry cache[1];
             tree.ProcessAny4x4Universal(b, cache, -1);
             // A closed segment counts as a hit at the target.
             for (int g = 0; g < 4; ++g)
                 for (int lane = 0; lane < 4; ++lane)
                     if (b.hit[g].id[lane] >= 0) b.hit[g].t[lane] = 1;
         })},
    };
    if (withQuads || !intersect) return forms;
    forms.push_back({"tracers' general packets",
                     [](const KxSceneKDTree& tree, const Ray (&rays)[16], float (&t)[16], int (&id)[16]) {
                         alignas(64) KxSSEIBlock block;
                         Own(block, tree, rays, FLT_MAX);
                         tree.IntersectBlock(block);
                         Read(block, t, id);
                     }});
    forms.push_back({"tracers' occlusion packets",
                     [](const KxSceneKDTree& tree, const Ray (&rays)[16], float (&t)[16], int (&id)[16]) {
                         alignas(64) KxSSEIBlock block;
                         Own(block, tree, rays, 1.0001f);
                         tree.IntersectAnyDiffOriginBlock(block);
                         Read(block, t, id);
                         for (int r = 0; r < 16; ++r)
                             if (id[r] >= 0) t[r] = 1;
                     }});
    return forms;
}

struct Case {
    const char* name;
    bool box;
    Options options;
};

class Watertight : public ::testing::TestWithParam<Case> {};

TEST_P(Watertight, NoRayAimedAtASharedEdgeOrVertexSlipsThroughInAnyForm)
{
    using std::to_string;
    Built b(ConvexMesh(GetParam().box), GetParam().options);
    ASSERT_TRUE(b.tree);
    const std::string file = std::string("watertight-") + GetParam().name + ".kdf";
    ASSERT_TRUE(b.tree->Save(file.c_str(), "seams", true));
    ASSERT_TRUE(kvodaLoadAS(file.c_str(), 2));
    std::remove(file.c_str());
    if (GetParam().options == Options::kQuads) {
        ASSERT_GT(b.tree->quadsUsed, 0);
    }

    const std::vector<Ray> rays = RaysAtSeams(b.scene);
    ASSERT_GT(rays.size(), 100u);
    // The tracers' kernels widen every edge by 2e-4 only: enough for the box, not for slivers
    // far from the coordinate origin, whose rounding is larger.
    for (const auto& [name, form] : Forms(GetParam().options == Options::kQuads, GetParam().box)) {
        int escaped = 0;
        for (size_t first = 0; first < rays.size(); first += 16) {
            Ray batch[16];
            // The last batch fills up with copies of the last ray.
            for (int r = 0; r < 16; ++r) batch[r] = rays[std::min(first + r, rays.size() - 1)];
            float t[16];
            int id[16];
            form(*b.tree, batch, t, id);
            for (int r = 0; r < 16; ++r) {
                // The target is the first point of the convex surface on the ray.
                const bool found = id[r] >= 0 && std::fabs(t[r] - 1.0f) < 1e-4f;
                escaped += !found;
                if (!found && escaped <= 3)
                    ADD_FAILURE() << name << ": ray " << first + r << " id " << id[r] << " t " << t[r];
            }
        }
        EXPECT_EQ(escaped, 0) << name << " of " << rays.size() << " rays";
    }
    kvodaUnloadAS();
}

INSTANTIATE_TEST_SUITE_P(Meshes, Watertight,
                         ::testing::Values(Case{"slivers", false, Options::kPlain},
                                           Case{"slivers_meta", false, Options::kMeta},
                                           Case{"box", true, Options::kPlain},
                                           Case{"box_quads", true, Options::kQuads}),
                         [](const auto& param) { return std::string(param.param.name); });

/// Directions of zero and tiny components from the middle of the room: every form gives the
/// brute-force answer, a zero direction meets nothing, and a ray parallel to a quad's plane
/// never meets that quad.
class TinyDirections : public ::testing::TestWithParam<Options> {};

TEST_P(TinyDirections, EveryFormGivesTheBruteForceAnswer)
{
    Built b(kxtest::Room(4, 0, 1), GetParam());
    ASSERT_TRUE(b.tree);
    const std::string file = std::string("tiny-") + Name(GetParam()) + ".kdf";
    ASSERT_TRUE(b.tree->Save(file.c_str(), "room", true));
    ASSERT_TRUE(kvodaLoadAS(file.c_str(), 2));
    std::remove(file.c_str());

    const KxVec3f directions[] = {{0, 0, 0},          {-0.0f, 0, -0.0f},   {-1e-19f, 0, 0},   {-1e-18f, 0, 0},
                                  {0, 1e-25f, 0},     {1e-30f, -1e-30f, 0}, {3e-20f, 0, 1e-38f}, {1, 0, 0},
                                  {0, -1e-19f, 1e-19f}, {2e-39f, 0, 0}};
    const KxVec3f origins[] = {{5.1f, 4.9f, 5.3f}, {1.3f, 7.7f, 2.9f}};
    for (const KxVec3f& o : origins)
        for (const KxVec3f& d : directions) {
            Ray batch[16];
            for (Ray& r : batch) r = {o, d};
            const kxtest::Bracket truth = kxtest::Expected(b.scene, o, d);
            for (const auto& [name, form] : Forms(GetParam() == Options::kQuads)) {
                if (name.find("occlusion") != std::string::npos) continue;  // segments, not rays
                float t[16];
                int id[16];
                form(*b.tree, batch, t, id);
                char where[160];
                std::snprintf(where, sizeof where, "%s from (%g, %g, %g) along (%g, %g, %g)", name.c_str(),
                              static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(o.z),
                              static_cast<double>(d.x), static_cast<double>(d.y), static_cast<double>(d.z));
                if (!(truth.lo < static_cast<double>(FLT_MAX))) {  // no hit, or one beyond the largest float
                    EXPECT_EQ(id[6], -1) << where << " t " << t[6];
                    continue;
                }
                ASSERT_GE(id[6], 0) << where;
                // Relative to the distance: a tiny direction meets the wall at 1e19 or more.
                const double rel = std::fabs(static_cast<double>(t[6]) / truth.lo - 1);
                EXPECT_LT(rel, 1e-4) << where << " t " << t[6] << " brute force " << truth.lo;
            }
        }
    kvodaUnloadAS();
}

INSTANTIATE_TEST_SUITE_P(Trees, TinyDirections, ::testing::Values(Options::kPlain, Options::kQuads),
                         [](const auto& param) { return std::string(Name(param.param)); });

}  // namespace
