// The estimates a map gives against brute force over its photons in double precision: the
// caustic estimate of the 50 nearest, and a control point's value from the 100 nearest of its
// own slot.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "kxtrace/scene/KxSceneTriMesh.h"
#include "kxtrace/gi/KxTracerGI.h"
#include "kxtrace/gi/PhotonStorage.h"

namespace {

using namespace kx::gi;

/// One triangle 0..10 x 0..10 in the z = 0 plane, with its normal.
struct Plane {
    KxSceneTriMesh mesh;
    Plane()
    {
        mesh.SetVCnt(3);
        mesh.SetVICnt(4);
        mesh.vertices[0] = {0, 0, 0}, mesh.vertices[1] = {10, 0, 0}, mesh.vertices[2] = {0, 10, 0};
        for (int c = 0; c < 4; ++c) mesh.triIndices[c] = c < 3 ? c : 0;
        mesh.triangleCount = 1;
        mesh.EvaluateNT();
    }
};

/// n photons on the triangle's front, with power (i, 1, 0) for photon i; the first `stack`
/// all at one point with power (7, 1, 0), so that which of them a search keeps does not matter.
std::vector<PhotonItem> PhotonsOnPlane(int n, int stack)
{
    std::mt19937 random(2);
    std::uniform_real_distribution<float> where(0, 5);
    std::vector<PhotonItem> photons(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        PhotonItem& p = photons[static_cast<std::size_t>(i)];
        p = {};
        p.x = i < stack ? 1 : where(random), p.y = i < stack ? 1 : where(random), p.z = 0;
        p.power[0] = i < stack ? 7.0f : static_cast<float>(i), p.power[1] = 1;
    }
    return photons;
}

/// The brute-force estimate at q: the k nearest within the radius, their power summed with
/// weight `weightOf(found, farthest squared distance)`; 0 below 2 found.
template <class WeightOf>
std::array<double, 3> BruteForce(const std::vector<PhotonItem>& photons, const float (&q)[3], int k, WeightOf weightOf)
{
    std::vector<std::pair<double, const PhotonItem*>> near;
    for (const PhotonItem& p : photons) {
        const double dx = double(p.x) - double(q[0]), dy = double(p.y) - double(q[1]), dz = double(p.z) - double(q[2]);
        if (dx * dx + dy * dy + dz * dz < 1e8) near.push_back({dx * dx + dy * dy + dz * dz, &p});
    }
    std::sort(near.begin(), near.end(), [](auto& a, auto& b) { return a.first < b.first; });
    if (near.size() > static_cast<std::size_t>(k)) near.resize(static_cast<std::size_t>(k));
    std::array<double, 3> out{0, 0, 0};
    if (near.size() < 2) return out;
    const double w = weightOf(static_cast<int>(near.size()), near.back().first);
    for (auto& [d2, p] : near)
        for (int c = 0; c < 3; ++c) out[static_cast<std::size_t>(c)] += double(p->power[c]) * w;
    return out;
}

TEST(PhotonStorage, CausticEstimateSumsTheFiftyNearest)
{
    Plane plane;
    for (int n : {1, 2, 30, 3000}) {
        PhotonStorage<PhotonItem> map;
        map.Size(plane.mesh, 2, kOneTree);
        const std::vector<PhotonItem> photons = PhotonsOnPlane(n, n / 3);
        map.buffers[0].assign(photons.begin(), photons.begin() + n / 2);
        map.buffers[1].assign(photons.begin() + n / 2, photons.end());
        map.bufferCount = {n / 2, n - n / 2};
        map.MergeIntoOneTree();
        ASSERT_EQ(map.photonCount, n);
        for (const std::array<float, 3>& q : {std::array<float, 3>{1, 1, 0}, {2.5f, 3, 0.5f}, {40, 40, 0}}) {
            const float p[3] = {q[0], q[1], q[2]};
            float got[3];
            map.EstimateNearestPhotons(p, got, 1);
            const auto want = BruteForce(photons, p, 50, [](int, double d2) { return 1 / (d2 + 1); });
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(double(got[c]), want[static_cast<std::size_t>(c)], 1e-4 * (1 + want[static_cast<std::size_t>(c)]));
        }
        float none[3];
        map.EstimateNearestPhotons({1, 1, 0}, none, 5);  // no query record for that thread
        EXPECT_EQ(none[0], 0.0f);
    }
}

TEST(PhotonStorage, ControlPointValuesComeFromTheirSlotsNearestPhotons)
{
    Plane plane;
    PhotonStorage<PhotonItem> map;
    map.Size(plane.mesh, 1, kSlotControlPoints);
    std::vector<PhotonItem> photons = PhotonsOnPlane(600, 0);
    for (PhotonItem& p : photons) p.triangle = 0, p.side = 0;
    map.buffers[0] = photons;
    map.bufferCount = {600};
    map.SortIntoSlots();
    EXPECT_EQ(map.slotFirst, (std::vector<int>{0, -1}));
    map.BuildSlotPhotonTrees(0);
    map.PlaceControlPoints();
    map.BuildSlotControlPoints(0);
    for (int i = 0; i < map.slotControlPointCount[0]; i += 997) {
        const ControlPoint& cp = map.points[static_cast<std::size_t>(i)];
        const float p[3] = {cp.x, cp.y, cp.z};
        const auto want = BruteForce(photons, p, 100, [](int found, double) { return 1.0 / (found + 1); });
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(double(cp.value[c]), want[static_cast<std::size_t>(c)], 1e-4 * (1 + want[static_cast<std::size_t>(c)]));
        // The lookup at a control point's own position finds it.
        float value[3];
        map.ControlPointValue(0, p, value, 0);
        EXPECT_EQ(value[0], cp.value[0]);
    }
    // The back has no photons: its points exist, with value 0.
    const ControlPoint& back = map.points[static_cast<std::size_t>(map.slotControlPointFirst[1])];
    EXPECT_EQ(back.value[1], 0.0f);
    EXPECT_EQ(map.slotControlPointNodes[1].size(), 3 * static_cast<std::size_t>(map.slotControlPointCount[1]));
}

// Instance i of m builds the control-point trees and values of the slots s with
// s mod m = i - 1 only; together the instances value every point from its own slot.
TEST(PhotonStorage, InstancesBuildTheControlPointsOfTheirOwnSlots)
{
    Plane plane;
    PhotonStorage<PhotonItem>& map = ProcessPhotonMaps().MainPhotonMap;
    map.Size(plane.mesh, 2, kSlotControlPoints);
    std::vector<PhotonItem> photons = PhotonsOnPlane(400, 0);
    std::vector<PhotonItem> ofSide[2];
    for (std::size_t i = 0; i < photons.size(); ++i) {
        photons[i].triangle = 0, photons[i].side = static_cast<std::uint8_t>(i % 2);
        ofSide[i % 2].push_back(photons[i]);
    }
    map.buffers[0] = photons;
    map.bufferCount = {400, 0};
    map.SortIntoSlots();
    map.BuildSlotPhotonTrees(0);
    map.BuildSlotPhotonTrees(1);
    map.PlaceControlPoints();

    std::unique_ptr<KxTracerGI> first(static_cast<KxTracerGI*>(KxTracerGI::Create()));
    std::unique_ptr<KxTracerGI> second(static_cast<KxTracerGI*>(KxTracerGI::Create()));
    first->SetInterleave(1, 2);
    second->SetInterleave(2, 2);
    second->BuildControlPoints(nullptr);
    EXPECT_TRUE(map.slotControlPointNodes[0].empty()) << "slot 0 belongs to instance 1";
    EXPECT_EQ(map.points[0].value[1], 0.0f);
    EXPECT_FALSE(map.slotControlPointNodes[1].empty());
    first->BuildControlPoints(nullptr);

    for (std::size_t slot = 0; slot < 2; ++slot)
        for (int i = 0; i < map.slotControlPointCount[slot]; i += 499) {
            const ControlPoint& cp = map.points[static_cast<std::size_t>(map.slotControlPointFirst[slot] + i)];
            const float p[3] = {cp.x, cp.y, cp.z};
            const auto want = BruteForce(ofSide[slot], p, 100, [](int found, double) { return 1.0 / (found + 1); });
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(double(cp.value[c]), want[c], 1e-4 * (1 + want[c])) << "slot " << slot << " point " << i;
        }
    map.Release();
}

}  // namespace
