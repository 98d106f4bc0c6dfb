// The mesh arrays: sizing with guards and ownership, face normals, and the normal lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "SceneFixtures.h"

namespace {

using scene_test::BytesInUse;

TEST(MeshSizing, GuardsAreWrittenAndBlocksKeptOrReleased)
{
    KxSceneTriMesh mesh;
    mesh.SetVICnt(8);
    ASSERT_NE(mesh.triIndices, nullptr);
    EXPECT_EQ(mesh.triIndexCount, 8);
    for (int i = -4; i < 0; ++i) EXPECT_EQ(mesh.triIndices[i], 0);
    mesh.triIndices[7] = 42;
    int* block = mesh.triIndices;
    mesh.SetVICnt(8);
    EXPECT_EQ(mesh.triIndices, block);
    EXPECT_EQ(mesh.triIndices[7], 42);
    mesh.SetVICnt(0);
    EXPECT_EQ(mesh.triIndices, nullptr);
    EXPECT_EQ(mesh.triIndexCount, 0);

    mesh.SetNCnt(3);
    EXPECT_EQ(mesh.faceNormalCount, 3);
    EXPECT_EQ(mesh.faceNormals[-1], (KxVec3<float>{1, 0, 0}));

    mesh.triIndexCount = 12;  // the count alone drives the three-quarter rule
    mesh.SetNVICnt(-1);
    EXPECT_EQ(mesh.normalIndexCount, 9);
    for (int i = -3; i < 0; ++i) EXPECT_EQ(mesh.normalIndices[i], 0);
    mesh.triIndexCount = 0;
}

/// Points one array of `mesh` into host memory, 16 floats into a block filled with 5s, and
/// sizes it: to its own count, which keeps pointer, count and contents, then to another
/// count, which replaces the pointer. The host's block is never written (no guard in front of
/// the array either) and never released; the address sanitizer reports a release.
template <class T>
void ExpectHostArrayKept(KxSceneTriMesh& mesh, T*& data, int& count, void (KxSceneTriMesh::*size)(int))
{
    alignas(64) static float host[64];
    std::fill(std::begin(host), std::end(host), 5.0f);
    T* const start = reinterpret_cast<T*>(host + 16);
    data = start;
    count = 3;
    (mesh.*size)(3);
    EXPECT_EQ(data, start);
    EXPECT_EQ(count, 3);
    (mesh.*size)(4);
    EXPECT_NE(data, start);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(std::all_of(std::begin(host), std::end(host), [](float f) { return f == 5.0f; }));
    (mesh.*size)(0);
}

TEST(MeshSizing, HostArraysKeepTheirCountAndAreNeverReleasedOrWritten)
{
    KxSceneTriMesh mesh;
    ExpectHostArrayKept(mesh, mesh.vertices, mesh.vertexCount, &KxSceneTriMesh::SetVCnt);
    ExpectHostArrayKept(mesh, mesh.triIndices, mesh.triIndexCount, &KxSceneTriMesh::SetVICnt);
    ExpectHostArrayKept(mesh, mesh.faceNormals, mesh.faceNormalCount, &KxSceneTriMesh::SetNCnt);
    ExpectHostArrayKept(mesh, mesh.texCoords, mesh.texCoordCount, &KxSceneTriMesh::SetTexVCnt);
    ExpectHostArrayKept(mesh, mesh.vertexNormals, mesh.vertexNormalCount, &KxSceneTriMesh::SetNVCnt);
    ExpectHostArrayKept(mesh, mesh.normalIndices, mesh.normalIndexCount, &KxSceneTriMesh::SetNVICnt);
    ExpectHostArrayKept(mesh, mesh.vertexColors, mesh.vertexColorCount, &KxSceneTriMesh::SetColVCnt);

    static KxVec3<float> hostVertices[4] = {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}};
    KxSceneTriMesh negative;
    negative.vertices = hostVertices;
    negative.vertexCount = -1;
    negative.SetVCnt(2);
    EXPECT_NE(negative.vertices, hostVertices);
    EXPECT_EQ(negative.vertexCount, 2);
}

/// What ends the mesh's hold on an array after the host has pointed it elsewhere.
enum class Release { kResize, kClearNormals, kDestructor };

/// 200 times: sizes one array of a new mesh to 300 elements, points it at the host's own
/// memory (16 floats into a static block of 5s, which the allocator never handed out), then
/// lets `release` end the mesh's hold on it: sizing it to 301, clearing the vertex normals, or
/// the destructor. True when the host's memory is as it was, the field no longer names it, and
/// the mesh's blocks went back: one kept per cycle would hold 240 KB at the least, while the
/// allocator's own caches of small pieces stay far below 64 KB. A release of the host's memory
/// aborts the process.
template <class T>
bool HostArrayOutlivesTheMesh(T* KxSceneTriMesh::*field, void (KxSceneTriMesh::*size)(int), Release release)
{
    alignas(64) static float host[16 + 3 * 301];
    std::fill(std::begin(host), std::end(host), 5.0f);
    T* const start = reinterpret_cast<T*>(host + 16);
    const std::size_t before = BytesInUse();
    for (int cycle = 0; cycle < 200; ++cycle) {
        KxSceneTriMesh mesh;
        (mesh.*size)(300);
        mesh.*field = start;
        if (release == Release::kResize) (mesh.*size)(301);
        if (release == Release::kClearNormals) mesh.ClearNormVert();
        if (release != Release::kDestructor && mesh.*field == start) return false;
    }
    return BytesInUse() < before + (64 << 10) &&
           std::all_of(std::begin(host), std::end(host), [](float f) { return f == 5.0f; });
}

TEST(MeshSizing, AHostArrayPointedAtAfterSizingIsLeftToTheHostAndTheMeshReleasesItsOwnBlock)
{
    using M = KxSceneTriMesh;
    auto every = [](Release r) {
        return HostArrayOutlivesTheMesh(&M::vertices, &M::SetVCnt, r) &&
               HostArrayOutlivesTheMesh(&M::triIndices, &M::SetVICnt, r) &&
               HostArrayOutlivesTheMesh(&M::faceNormals, &M::SetNCnt, r) &&
               HostArrayOutlivesTheMesh(&M::faceNormals, &M::SizeFaceNormals, r) &&
               HostArrayOutlivesTheMesh(&M::texCoords, &M::SetTexVCnt, r) &&
               HostArrayOutlivesTheMesh(&M::vertexNormals, &M::SetNVCnt, r) &&
               HostArrayOutlivesTheMesh(&M::normalIndices, &M::SetNVICnt, r) &&
               HostArrayOutlivesTheMesh(&M::vertexColors, &M::SetColVCnt, r);
    };
    auto normals = [] {
        return HostArrayOutlivesTheMesh(&M::vertexNormals, &M::SetNVCnt, Release::kClearNormals) &&
               HostArrayOutlivesTheMesh(&M::normalIndices, &M::SetNVICnt, Release::kClearNormals);
    };
    // In a child process: a release of the host's memory ends it.
    EXPECT_EXIT(std::exit(every(Release::kResize) ? 0 : 1), ::testing::ExitedWithCode(0), "") << "sized anew";
    EXPECT_EXIT(std::exit(every(Release::kDestructor) ? 0 : 1), ::testing::ExitedWithCode(0), "") << "destroyed";
    EXPECT_EXIT(std::exit(normals() ? 0 : 1), ::testing::ExitedWithCode(0), "") << "vertex normals cleared";
}

TEST(MeshSizing, FaceNormalsOfNoTrianglesKeepTheGuard)
{
    KxSceneTriMesh mesh;
    mesh.SizeFaceNormals(0);
    ASSERT_NE(mesh.faceNormals, nullptr);
    EXPECT_EQ(mesh.faceNormalCount, 0);
    EXPECT_EQ(mesh.faceNormals[-1], (KxVec3<float>{1, 0, 0}));
}

KxSceneTriMesh& OneTriangle(KxSceneTriMesh& mesh, KxVec3<float> a, KxVec3<float> b, KxVec3<float> c)
{
    mesh.SetVCnt(3);
    mesh.vertices[0] = a;
    mesh.vertices[1] = b;
    mesh.vertices[2] = c;
    mesh.SetVICnt(4);
    for (int i = 0; i < 4; ++i) mesh.triIndices[i] = i < 3 ? i : 0;
    mesh.triangleCount = 1;
    return mesh;
}

TEST(MeshNormals, FaceNormalsFollowTheWindingAndDegenerateOnesAreNotNumbers)
{
    KxSceneTriMesh mesh;
    OneTriangle(mesh, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}).EvaluateNT();
    EXPECT_EQ(mesh.faceNormals[0], (KxVec3<float>{0, 0, 1}));
    std::swap(mesh.triIndices[1], mesh.triIndices[2]);
    mesh.EvaluateNT();
    EXPECT_EQ(mesh.faceNormals[0], (KxVec3<float>{0, 0, -1}));

    KxSceneTriMesh flat;
    OneTriangle(flat, {0, 0, 0}, {0, 0, 0}, {0, 1, 0}).EvaluateNT();
    EXPECT_TRUE(std::isnan(flat.faceNormals[0].x));
}

/// Four hit records with the given ids in every lane of group g, barycentrics (u, v).
void SetGroup(KxSSEIntersection* hit, int g, int id, float u, float v)
{
    for (int lane = 0; lane < 4; ++lane) {
        hit[g].id[lane] = id;
        hit[g].u[lane] = u;
        hit[g].v[lane] = v;
        hit[g].t[lane] = 1;
    }
}

TEST(MeshNormals, MissesReadTheGuardOrKeepTheBlock)
{
    KxSceneTriMesh mesh;
    OneTriangle(mesh, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}).EvaluateNT();
    alignas(16) KxSSEIntersection hit[4];
    for (int g = 0; g < 4; ++g) SetGroup(hit, g, g % 2 ? -1 : 0, 0.25f, 0.25f);
    KxSurfBlock block;
    std::memset(static_cast<void*>(&block), 0x7f, sizeof block);

    // Face normals: a missed group gets (1, 0, 0).
    mesh.NormalsBlock(block, hit);
    EXPECT_EQ(block.normal[0].z[2], 1.0f);
    EXPECT_EQ(block.normal[1].x[3], 1.0f);
    EXPECT_EQ(block.normal[1].z[0], 0.0f);

    // Vertex normals: a missed group keeps its contents.
    mesh.SetNVCnt(3);
    mesh.vertexNormals[0] = {1, 0, 0};
    mesh.vertexNormals[1] = {0, 1, 0};
    mesh.vertexNormals[2] = {0, 0, 2};
    std::memset(static_cast<void*>(&block.normal), 0x7f, sizeof block.normal);
    SetGroup(hit, 0, 0, 1, 0);  // corner 0
    SetGroup(hit, 2, 0, 0, 0);  // corner 2, renormalised
    mesh.NormalsBlock(block, hit);
    EXPECT_NEAR(block.normal[0].x[0], 1, 1e-6);
    EXPECT_NEAR(block.normal[0].y[0], 0, 1e-6);
    EXPECT_NEAR(block.normal[2].z[1], 1, 1e-6);
    float untouched;
    std::memset(&untouched, 0x7f, sizeof untouched);
    EXPECT_EQ(block.normal[1].x[0], untouched);
}

}  // namespace
