// The instanced object set against the same geometry baked into world space by hand and
// traced by brute force in double precision: distances, objects, records, occlusion, normals
// and barycentric differentials.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <random>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/traversal/KxSceneSolidDynamic.h"
#include "support/TestScenes.h"
#include "traversal/PacketLanes.h"

namespace {

using kxtest::Scene;
using kxtest::Triangle;

/// A rotation from an axis and an angle, as floats.
KxMatrix3f Rotation(KxVec3d axis, double angle)
{
    axis = axis * (1 / Length(axis));
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    const double m[9] = {c + axis.x * axis.x * k,          axis.x * axis.y * k - axis.z * s, axis.x * axis.z * k + axis.y * s,
                         axis.y * axis.x * k + axis.z * s, c + axis.y * axis.y * k,          axis.y * axis.z * k - axis.x * s,
                         axis.z * axis.x * k - axis.y * s, axis.z * axis.y * k + axis.x * s, c + axis.z * axis.z * k};
    KxMatrix3f r;
    for (int i = 0; i < 9; ++i) r.m[i] = static_cast<float>(m[i]);
    return r;
}

KxVec3d Apply(const KxMatrix3f& r, const KxVec3d& v)
{
    return {static_cast<double>(r.m[0]) * v.x + static_cast<double>(r.m[1]) * v.y + static_cast<double>(r.m[2]) * v.z,
            static_cast<double>(r.m[3]) * v.x + static_cast<double>(r.m[4]) * v.y + static_cast<double>(r.m[5]) * v.z,
            static_cast<double>(r.m[6]) * v.x + static_cast<double>(r.m[7]) * v.y + static_cast<double>(r.m[8]) * v.z};
}

KxVec3d Normalised(const KxVec3d& v) { return v * (1 / Length(v)); }

/// One baked triangle: world corners in double, the object and the record it came from.
struct Baked {
    KxVec3d a, b, c;
    int object, record;
};

/// Distance and corner weights (of a, b) of a ray and a triangle, edges moved by `margin`.
struct Crossing {
    double t = HUGE_VAL, wa = 0, wb = 0;
};

Crossing Cross(const KxVec3d& o, const KxVec3d& d, const Baked& tri, double margin)
{
    const KxVec3d e1 = tri.b - tri.a, e2 = tri.c - tri.a, p = Cross(d, e2);
    const double det = Dot(e1, p);
    if (std::fabs(det) < 1e-300) return {};
    const KxVec3d s = o - tri.a, q = Cross(s, e1);
    const double u = Dot(s, p) / det, v = Dot(d, q) / det, t = Dot(e2, q) / det;
    if (u < -margin || v < -margin || u + v > 1 + margin || t < 0) return {};
    return {t, 1 - u - v, u};
}

void RandomPacket(std::mt19937& random, KxSSEIBlock& block, bool commonOrigin, bool oneOctantPerGroup);

class Instances : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Object 0: a floor and a few loose triangles in world space. The shape that the other
        // objects share: random triangles around its own origin, with smooth vertex normals.
        floor_ = {{{-20, -20, -3}, {20, -20, -3}, {20, 20, -3}}, {{-20, -20, -3}, {20, 20, -3}, {-20, 20, -3}}};
        std::mt19937 random(5);
        std::uniform_real_distribution<float> near(-1, 1), far(-6, 6);
        for (int i = 0; i < 20; ++i) {
            const KxVec3f c{far(random), far(random), far(random)};
            floor_.push_back({c, c + KxVec3f{near(random), near(random), 0}, c + KxVec3f{0, near(random), near(random)}});
        }
        for (int i = 0; i < 80; ++i) {
            const KxVec3f c{near(random), near(random), near(random)};
            shape_.push_back({c, c + KxVec3f{0.5f * near(random), 0.5f * near(random), 0.5f * near(random)},
                              c + KxVec3f{0.5f * near(random), 0.5f * near(random), 0.5f * near(random)}});
        }
        world0_ = kxtest::BuildTree(floor_, worldOf0_);
        shared_ = kxtest::BuildTree(shape_, worldOfShape_);
        ASSERT_TRUE(world0_ && shared_);
        shared_->SetNVCnt(shared_->vertexCount);
        for (int v = 0; v < shared_->vertexCount; ++v) {
            const KxVec3f p = shared_->vertices[v];
            shared_->vertexNormals[v] = p * (1 / Length(p));
        }

        set_.AddObject(world0_.get());
        place_ = {{Rotation({1, 2, 3}, 0.7), {4, 0, 1}}, {Rotation({0, 0, 1}, 1.5707963), {-4, 2, 0}},
                  {Rotation({-2, 1, 0.5}, 2.9), {0, -4, -1}}};
        for (const auto& [r, t] : place_) set_.AddObject(shared_.get(), &r, &t);
        set_.TransformBB();
        Bake();
    }

    /// The set's geometry in world space: object 0 as it is, the others turned and moved.
    void Bake()
    {
        baked_.clear();
        for (int i = 0; i < static_cast<int>(floor_.size()); ++i)
            baked_.push_back({floor_[i].a.As<double>(), floor_[i].b.As<double>(), floor_[i].c.As<double>(), 0, i});
        for (int o = 1; o < set_.ObjectCount(); ++o) {
            const KxMatrix3f& r = *set_.m_rotations[o];
            const KxVec3d t = set_.m_translations[o]->As<double>();
            const auto place = [&](const KxVec3f& p) { return Apply(r, p.As<double>()) + t; };
            for (int i = 0; i < shared_->triangleCount; ++i) {
                const int* v = shared_->triIndices + 4 * i;
                baked_.push_back({place(shared_->vertices[v[0]]), place(shared_->vertices[v[1]]),
                                  place(shared_->vertices[v[2]]), o, i});
            }
        }
    }

    /// The nearest hit on the baked geometry: the distance bracketed between slightly widened
    /// and slightly shrunken triangles, and the triangle when it is certain (the same both
    /// ways, with no rival within the tolerance).
    struct Truth {
        double lo = HUGE_VAL, hi = HUGE_VAL;
        const Baked* triangle = nullptr;
        Crossing at;
    };

    Truth Nearest(const KxVec3f& o, const KxVec3f& d) const
    {
        Truth truth;
        const Baked* wide = nullptr;
        const Baked* narrow = nullptr;
        double rival = HUGE_VAL;
        for (const Baked& tri : baked_) {
            const Crossing w = Cross(o.As<double>(), d.As<double>(), tri, 1e-3);
            if (w.t < truth.lo) rival = truth.lo, truth.lo = w.t, wide = &tri;
            else rival = std::min(rival, w.t);
            const Crossing n = Cross(o.As<double>(), d.As<double>(), tri, -1e-3);
            if (n.t < truth.hi) truth.hi = n.t, narrow = &tri, truth.at = n;
        }
        if (wide == narrow && rival > truth.hi * (1 + 1e-3) + 1e-3) truth.triangle = narrow;
        return truth;
    }

    /// Whether the segment o + s d, s in [0, end), meets the baked geometry; false in
    /// `certain` when a crossing lies near an edge or the end.
    bool Blocked(const KxVec3f& o, const KxVec3f& d, float end, bool& certain) const
    {
        bool wide = false, narrow = false;
        for (const Baked& tri : baked_) {
            wide |= Cross(o.As<double>(), d.As<double>(), tri, 1e-3).t < static_cast<double>(end) * (1 + 1e-3);
            narrow |= Cross(o.As<double>(), d.As<double>(), tri, -1e-3).t < static_cast<double>(end) * (1 - 1e-3);
        }
        certain = wide == narrow;
        return narrow;
    }

    void ExpectNearest(const KxSSEIBlock& block, bool commonOrigin)
    {
        for (int g = 0; g < 4; ++g)
            for (int lane = 0; lane < 4; ++lane) {
                const KxVec3f o = kxtest::Lane(commonOrigin ? block.origin : block.group[g].org, lane);
                const Truth truth = Nearest(o, kxtest::Lane(block.group[g].dir, lane));
                const double t = static_cast<double>(block.hit[g].t[lane]);
                const int obj = block.hit[g].obj[lane];
                EXPECT_TRUE(obj >= 0 && obj < set_.ObjectCount()) << "obj " << obj;
                if (block.hit[g].t[lane] == FLT_MAX) {
                    EXPECT_TRUE(std::isinf(truth.hi)) << "a miss where the baked scene is hit";
                    EXPECT_EQ(block.hit[g].id[lane], -1);
                    EXPECT_EQ(obj, 0) << "a miss names object 0";
                    continue;
                }
                const double slack = 1e-4 * (1 + truth.lo);
                EXPECT_TRUE(t >= truth.lo - slack && t <= truth.hi + slack) << "group " << g << " lane " << lane;
                if (!truth.triangle) continue;
                EXPECT_EQ(obj, truth.triangle->object);
                EXPECT_EQ(block.hit[g].id[lane], truth.triangle->record);
            }
    }

    enum class Shadows { kPacket, kGroups, kOwnOrigins };

    /// Random occlusion packets: segments from group 0's origin ending at 1 (as a packet, or
    /// group by group), or from their own origins ending at 3, one lane left alone; returns
    /// the lanes checked.
    int ExpectOcclusion(Shadows form, int rounds)
    {
        const bool ownOrigins = form == Shadows::kOwnOrigins;
        int checked = 0;
        for (int round = 0; round < rounds; ++round) {
            alignas(16) KxSSEIBlock block;
            RandomPacket(random_, block, !ownOrigins, form == Shadows::kGroups);
            for (int g = 0; g < 4; ++g) {
                if (!ownOrigins) block.group[g].org = block.origin;
                for (int lane = 0; lane < 4; ++lane) block.hit[g].t[lane] = ownOrigins ? 3.0f : 1.0f;
            }
            block.hit[2].t[1] = 0;
            alignas(16) const KxSSEIBlock before = block;
            if (form == Shadows::kOwnOrigins)
                set_.IntersectAnyDiffOriginBlock(block);
            else if (form == Shadows::kPacket)
                set_.IntersectAnyBlock(block);
            else
                for (int g = 0; g < 4; ++g) set_.IntersectAny4x1(block, g);
            for (int g = 0; g < 4; ++g)
                for (int lane = 0; lane < 4; ++lane) {
                    const float end = before.hit[g].t[lane];
                    const bool occluded = block.hit[g].id[lane] != -1;
                    if (end == 0) {
                        EXPECT_FALSE(occluded);
                        continue;
                    }
                    EXPECT_EQ(occluded, block.hit[g].t[lane] == 0);
                    bool certain = false;
                    const bool want = Blocked(kxtest::Lane(block.group[ownOrigins ? g : 0].org, lane),
                                              kxtest::Lane(block.group[g].dir, lane), end, certain);
                    if (!certain) continue;
                    EXPECT_EQ(occluded, want) << "group " << g << " lane " << lane;
                    ++checked;
                }
        }
        return checked;
    }

    /// Keeps only the baked triangles of objects that `keep` admits.
    template <class Keep>
    void Only(Keep keep)
    {
        baked_.erase(std::remove_if(baked_.begin(), baked_.end(), [&](const Baked& b) { return !keep(b.object); }),
                     baked_.end());
    }

    Scene floor_, shape_;
    KxWorld worldOf0_, worldOfShape_;
    std::unique_ptr<KxSceneKDTree> world0_, shared_;
    std::vector<std::pair<KxMatrix3f, KxVec3f>> place_;
    KxSceneSolidDynamic set_;
    std::vector<Baked> baked_;
    std::mt19937 random_{41};
};

/// A packet of rays from near the origin, some axis-parallel with zero components of
/// either sign; the hit records preset with garbage objects.
void RandomPacket(std::mt19937& random, KxSSEIBlock& block, bool commonOrigin, bool oneOctantPerGroup)
{
    std::normal_distribution<float> n;
    std::uniform_real_distribution<float> u(-2, 2);
    kx::PresetHits(block);
    const KxVec3f eye{u(random), u(random), u(random) + 4};
    block.origin = kx::Splat(eye);
    for (int g = 0; g < 4; ++g) {
        const KxVec3f sign{n(random) < 0 ? -1.0f : 1.0f, n(random) < 0 ? -1.0f : 1.0f, n(random) < 0 ? -1.0f : 1.0f};
        for (int lane = 0; lane < 4; ++lane) {
            KxVec3f d{n(random), n(random), n(random)};
            if (oneOctantPerGroup) d = {sign.x * std::fabs(d.x), sign.y * std::fabs(d.y), sign.z * std::fabs(d.z)};
            if (random() % 6 == 0) d[static_cast<int>(random() % 3)] = random() % 2 ? 0.0f : -0.0f;
            kxtest::SetRay(block, 4 * g + lane, commonOrigin ? eye : eye + KxVec3f{u(random), u(random), u(random)},
                           d);
            block.hit[g].obj[lane] = 1000 + lane;
        }
    }
}

TEST_F(Instances, NearestHitsAreThoseOfTheBakedGeometryWithTheirObject)
{
    for (int round = 0; round < 150; ++round) {
        alignas(16) KxSSEIBlock block;
        RandomPacket(random_, block, true, false);
        set_.IntersectEyeBlock(block);
        {
            SCOPED_TRACE("eye packet");
            ExpectNearest(block, true);
        }
        RandomPacket(random_, block, false, false);
        set_.IntersectBlock(block);
        {
            SCOPED_TRACE("general packet");
            ExpectNearest(block, false);
        }
        RandomPacket(random_, block, true, true);
        for (int g = 0; g < 4; ++g) set_.IntersectEye4x1(block, g);
        {
            SCOPED_TRACE("eye groups");
            ExpectNearest(block, true);
        }
        RandomPacket(random_, block, false, true);
        for (int g = 0; g < 4; ++g) set_.Intersect4x1(block, g);
        {
            SCOPED_TRACE("general groups");
            ExpectNearest(block, false);
        }
    }
}

TEST_F(Instances, RaysComeBackAsTheCallerStoredThem)
{
    alignas(16) KxSSEIBlock block;
    RandomPacket(random_, block, false, false);
    alignas(16) KxSSEIBlock before = block;
    set_.IntersectBlock(block);
    set_.IntersectAnyDiffOriginBlock(block);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(std::memcmp(&before.group[g], &block.group[g], sizeof block.group[g]), 0) << g;
    }
}

TEST_F(Instances, SegmentsAreOccludedExactlyWhereTheBakedGeometryBlocksThem)
{
    EXPECT_GT(ExpectOcclusion(Shadows::kPacket, 150), 1500);
    EXPECT_GT(ExpectOcclusion(Shadows::kGroups, 150), 1500);
    EXPECT_GT(ExpectOcclusion(Shadows::kOwnOrigins, 150), 1500);
}

TEST_F(Instances, NormalsAndDifferentialsAreTurnedIntoTheWorld)
{
    // Vertex normals of the shared tree, interpolated at the baked hit and turned by R; and
    // the change of the corner weights along in-plane world steps.
    int checked = 0;
    for (int round = 0; round < 200; ++round) {
        alignas(16) KxSSEIBlock block;
        RandomPacket(random_, block, true, false);
        set_.IntersectEyeBlock(block);
        alignas(16) KxSurfBlock surface{};
        Truth expected[16];
        bool usable[16] = {};
        for (int r = 0; r < 16; ++r) {
            const int g = r / 4, lane = r % 4;
            expected[r] = Nearest(kxtest::Lane(block.origin, lane), kxtest::Lane(block.group[g].dir, lane));
            const Baked* want = expected[r].triangle;
            usable[r] = want && block.hit[g].id[lane] == want->record && block.hit[g].obj[lane] == want->object;
            if (!usable[r]) continue;
            // Steps along two edges of the baked triangle: in its plane, so exact.
            const KxVec3d ab = (want->b - want->a) * 0.01, ac = (want->c - want->a) * 0.02;
            kxtest::SetLane(surface.diff[g].dPdx, lane, {static_cast<float>(ab.x), static_cast<float>(ab.y), static_cast<float>(ab.z)});
            kxtest::SetLane(surface.diff[g].dPdy, lane, {static_cast<float>(ac.x), static_cast<float>(ac.y), static_cast<float>(ac.z)});
        }
        set_.NormalsBlock(surface, block.hit);
        set_.DiffUV(surface, block.hit);
        for (int r = 0; r < 16; ++r) {
            if (!usable[r]) continue;
            const int g = r / 4, lane = r % 4;
            const Baked& tri = *expected[r].triangle;
            KxVec3d n;
            if (tri.object == 0) {
                n = Normalised(Cross(tri.b - tri.a, tri.c - tri.a));
            } else {
                const int* v = shared_->triIndices + 4 * tri.record;
                const Crossing& at = expected[r].at;
                const KxVec3d local = shared_->vertexNormals[v[0]].As<double>() * at.wa +
                                      shared_->vertexNormals[v[1]].As<double>() * at.wb +
                                      shared_->vertexNormals[v[2]].As<double>() * (1 - at.wa - at.wb);
                n = Normalised(Apply(*set_.m_rotations[tri.object], local));
            }
            const KxVec3f got = kxtest::Lane(surface.normal[g], lane);
            // Face normals follow the winding; either way the direction must agree.
            EXPECT_NEAR(std::fabs(Dot(got.As<double>(), n)), 1.0, 2e-3) << "object " << tri.object;
            // One step along ab lowers the weight of a by 0.01 and raises that of b by 0.01.
            EXPECT_NEAR(surface.duv[g].dudx[lane], -0.01f, 2e-4f);
            EXPECT_NEAR(surface.duv[g].dvdx[lane], 0.01f, 2e-4f);
            EXPECT_NEAR(surface.duv[g].dudy[lane], -0.02f, 2e-4f);
            EXPECT_NEAR(surface.duv[g].dvdy[lane], 0.0f, 2e-4f);
            ++checked;
        }
    }
    EXPECT_GT(checked, 800);
}

TEST_F(Instances, MovedObjectsAreFoundWhereTheyNowStandAndFlagsHideThem)
{
    const KxMatrix3f turn = Rotation({0, 1, 0}, 0.4);
    const KxVec3f move{1, 1, -1};
    set_.SetRotation(2, &turn);
    set_.SetTranslation(2, &move);
    set_.SetRotation(7, &turn);  // no such object: nothing changes
    set_.TransformBB();
    Bake();
    for (int round = 0; round < 60; ++round) {
        alignas(16) KxSSEIBlock block;
        RandomPacket(random_, block, true, false);
        set_.IntersectEyeBlock(block);
        ExpectNearest(block, true);
    }

    // Object 1 hidden from every packet, object 3 from shadows only.
    set_.m_flags[1] = KxSceneSolidDynamic::kHidden;
    set_.m_flags[3] = KxSceneSolidDynamic::kCastsNoShadow;
    Only([](int object) { return object != 1; });
    for (int round = 0; round < 60; ++round) {
        alignas(16) KxSSEIBlock block;
        RandomPacket(random_, block, false, false);
        set_.IntersectBlock(block);
        ExpectNearest(block, false);
    }
    Only([](int object) { return object != 3; });
    EXPECT_GT(ExpectOcclusion(Shadows::kPacket, 60), 500);
    EXPECT_GT(ExpectOcclusion(Shadows::kOwnOrigins, 60), 500);
}

TEST(InstanceSet, WorldBoxesTransformsAndAnEmptySet)
{
    KxWorld world;
    auto tree = kxtest::BuildTree({{{0, 0, 0}, {1, 0, 0}, {0, 2, 3}}}, world);
    ASSERT_NE(tree, nullptr);
    tree->box = {{0, 0, 0}, {1, 2, 3}};
    KxSceneSolidDynamic set;
    EXPECT_EQ(set.AddObject(tree.get()), 0);
    const KxMatrix3f quarter{{0, -1, 0, 1, 0, 0, 0, 0, 1}};  // 90 degrees about z
    const KxVec3f shift{10, 0, 0};
    EXPECT_EQ(set.AddObject(tree.get(), &quarter, &shift), 1);
    set.TransformBB();
    EXPECT_EQ(*set.m_worldBoxes[0], tree->box);
    EXPECT_EQ(*set.m_worldBoxes[1], (TKxBox<float>{{8, 0, 0}, {10, 1, 3}}));

    // A local normal (1, 0, 0) turns into (0, 1, 0); a point goes to local space and back.
    KxVec3f n{1, 0, 0};
    set.TransformNormL2W_3f(1, n, n);
    EXPECT_EQ(n, (KxVec3f{0, 1, 0}));
    KxSSEVec3f p = kx::Splat({10.5f, 0.25f, 2}), local;
    set.TransformPointW2L(1, p, local);
    EXPECT_EQ(kxtest::Lane(local, 2), (KxVec3f{0.25f, -0.5f, 2}));

    // A rotation and a translation made without values are the identity and zero, whatever
    // the memory held before: the object then stands where its tree does.
    alignas(16) unsigned char rotationBytes[sizeof(KxMatrix3f)], shiftBytes[sizeof(KxVec3f)];
    std::memset(rotationBytes, 0x7f, sizeof rotationBytes);
    std::memset(shiftBytes, 0x7f, sizeof shiftBytes);
    const KxMatrix3f* still = new (rotationBytes) KxMatrix3f;
    const KxVec3f* stay = new (shiftBytes) KxVec3f;
    set.SetRotation(1, still);
    set.SetTranslation(1, stay);
    set.TransformBB();
    EXPECT_EQ(*set.m_worldBoxes[1], tree->box);
    set.SetRotation(1, &quarter);

    // InitMatrix zeroes translations and keeps rotations.
    set.InitMatrix();
    EXPECT_EQ(*set.m_translations[1], (KxVec3f{0, 0, 0}));
    EXPECT_EQ(set.m_rotations[1]->m[1], -1.0f);

    // Trees placed in the set directly get their records from InitMatrix, an identity
    // transform among them; a set destroyed before that releases what it has.
    KxSceneSolidDynamic placed, abandoned;
    for (KxSceneSolidDynamic* s : {&placed, &abandoned})
        for (int i = 0; i < 2; ++i) s->m_objects.push_back(tree.get());
    placed.InitMatrix();
    placed.TransformBB();
    EXPECT_EQ(placed.m_flags.count, 2);
    EXPECT_EQ(*placed.m_worldBoxes[1], tree->box);

    // An empty set hits nothing, and its normals of misses are (1, 0, 0).
    KxSceneSolidDynamic empty;
    alignas(16) KxSSEIBlock block;
    kx::PresetHits(block);
    for (int r = 0; r < 16; ++r) kxtest::SetRay(block, r, {0, 0, 0}, {1, 1, 1});
    empty.IntersectEyeBlock(block);
    empty.IntersectBlock(block);
    empty.IntersectAnyBlock(block);
    alignas(16) KxSurfBlock surface{};
    empty.NormalsBlock(surface, block.hit);
    for (int g = 0; g < 4; ++g) {
        EXPECT_EQ(block.hit[g].id[0], -1);
        EXPECT_EQ(kxtest::Lane(surface.normal[g], 1), (KxVec3f{1, 0, 0}));
    }
}

}  // namespace

namespace {

TEST(InstanceSet, NormalsThatCancelFallBackToTheTurnedFaceNormal)
{
    // Vertex normals of zero length everywhere: the face normal (0, 0, 1) stands in, turned
    // by a quarter turn about x into (0, -1, 0), for one hit and for a group of several.
    KxWorld world;
    auto tree = kxtest::BuildTree({{{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}}, {{1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}}, world);
    ASSERT_NE(tree, nullptr);
    tree->SetNVCnt(tree->vertexCount);
    for (int v = 0; v < tree->vertexCount; ++v) tree->vertexNormals[v] = {0, 0, 0};
    KxSceneSolidDynamic set;
    set.AddObject(tree.get());
    const KxMatrix3f quarter{{1, 0, 0, 0, 0, -1, 0, 1, 0}};
    const KxVec3f up{0, 5, 0};
    set.AddObject(tree.get(), &quarter, &up);
    set.TransformBB();

    alignas(16) KxSSEIBlock block;
    kx::PresetHits(block);
    block.origin = kx::Splat({0.1f, 9, 0.2f});
    for (int r = 0; r < 16; ++r)
        kxtest::SetLane(block.group[r / 4].dir, r % 4, {0.05f * static_cast<float>(r % 4 - 2), -1, 0.03f * static_cast<float>(r / 4)});
    set.IntersectEyeBlock(block);
    alignas(16) KxSurfBlock surface{};
    set.NormalsBlock(surface, block.hit);
    for (int r = 0; r < 16; ++r) {
        ASSERT_EQ(block.hit[r / 4].obj[r % 4], 1);
        const KxVec3f n = kxtest::Lane(surface.normal[r / 4], r % 4);
        EXPECT_NEAR(n.x, 0, 1e-6f);
        EXPECT_NEAR(std::fabs(n.y), 1, 1e-5f);
        EXPECT_NEAR(n.z, 0, 1e-6f);
    }
}

}  // namespace
