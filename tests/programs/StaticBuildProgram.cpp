// A program that builds trees while the program starts and ends, before its main function and
// after it: a host may keep its scene in a global object. It is linked against the engine's
// static archive, where the order in which units start is the link order, so its own
// constructors run before any of the engine's. Exits 0 when every build gives the tree of
// the mesh.
#include <cstdio>
#include <cstdlib>

#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace {

/// Builds a unit square in the plane z = 0, as two triangles that form a rectangle occluder,
/// and a triangle standing up at x = 0, with "quads"; false unless the tree holds the three
/// triangles and their face normals.
bool BuildThreeTriangles(const char* when)
{
    static const KxVec3<float> corners[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}};
    static const int triangles[][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
    KxWorld world;
    world.parser.AddSetting("quads");
    KxSceneKDTree tree;
    tree.SetVCnt(5);
    for (int i = 0; i < 5; ++i) tree.vertices[i] = corners[i];
    tree.SetVICnt(12);
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 4; ++c) tree.triIndices[4 * t + c] = c < 3 ? triangles[t][c] : 0;
    tree.triangleCount = 3;
    bool built = tree.Build("static", world) && tree.nodeBlock && tree.records && tree.faceNormals &&
                 tree.faceNormals[0] == KxVec3<float>{0, 0, 1} && tree.faceNormals[2] == KxVec3<float>{1, 0, 0};
    if (!built) std::printf("failed: the build %s\n", when);
    return built;
}

/// Made before anything of the engine, so destroyed after the engine's own end-of-program
/// work: its build runs last of all.
struct BuildsAtEnd {
    ~BuildsAtEnd()
    {
        if (!BuildThreeTriangles("at the end of the program")) std::_Exit(1);
    }
} buildsAtEnd;

/// The build of a host whose scene is a global object.
struct BuildsAtStart {
    bool built = BuildThreeTriangles("before main");
} buildsAtStart;

}  // namespace

int main()
{
    bool during = BuildThreeTriangles("in main");
    return buildsAtStart.built && during ? 0 : 1;
}
