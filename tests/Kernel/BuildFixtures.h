#pragma once
// Meshes, a builder set up as a build from a world sets it up, and a walk of the cell tree
// that checks a build against the geometry itself.
#include <array>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace build_test {

/// Vertices and triangles (three corner indices each) of a test mesh.
struct Mesh {
    std::vector<KxVec3<float>> vertices;
    std::vector<std::array<int, 3>> triangles;

    /// Adds a triangle with three new vertices.
    void Add(const KxVec3<float>& a, const KxVec3<float>& b, const KxVec3<float>& c)
    {
        int first = static_cast<int>(vertices.size());
        vertices.push_back(a);
        vertices.push_back(b);
        vertices.push_back(c);
        triangles.push_back({first, first + 1, first + 2});
    }
    /// Adds the two triangles of the quadrilateral a b c d.
    void AddQuad(const KxVec3<float>& a, const KxVec3<float>& b, const KxVec3<float>& c, const KxVec3<float>& d)
    {
        Add(a, b, c);
        Add(a, c, d);
    }
    /// Adds the twelve triangles of the box's surface, normals pointing out.
    void AddBox(const KxVec3<float>& lo, const KxVec3<float>& hi);
};

/// A closed 10-unit room: six walls of two triangles each (the z = 0 wall first), normals
/// pointing out.
inline Mesh Room()
{
    Mesh room;
    room.AddBox({0, 0, 0}, {10, 10, 10});
    return room;
}

/// The flat soup of the generated scenes: `triangles` random triangles over as many random
/// points of one plane, overlapping each other everywhere.
Mesh FlatSoup(int triangles, unsigned seed);

/// Starts the process-wide builder state from zero and restores it, with the intersection
/// tolerance that every build sets, when it ends: tests leave the process as they found it.
class FreshProcessState {
public:
    FreshProcessState() : saved_(BuilderProcess()), tolerance_(BuilderTolerance())
    {
        BuilderProcess() = BuilderProcessState{};
    }
    ~FreshProcessState()
    {
        BuilderProcess() = saved_;
        BuilderTolerance() = tolerance_;
    }
    FreshProcessState(const FreshProcessState&) = delete;
    FreshProcessState& operator=(const FreshProcessState&) = delete;

private:
    BuilderProcessState saved_;
    double tolerance_;
};

/// Sends std::cout into a string for the lifetime of the capture.
class CoutCapture {
public:
    CoutCapture() : old_(std::cout.rdbuf(text_.rdbuf())) {}
    ~CoutCapture() { std::cout.rdbuf(old_); }
    std::string Text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

/// A tree object holding a mesh, its world and a builder over it, set up as a build from a
/// world sets them up (defaults, quads bit, mesh, scene box).
class TreeBuild {
public:
    KxSceneKDTree tree;
    KxWorld world;
    KDTreeBuilder builder;
    FreshProcessState fresh;

    explicit TreeBuild(const Mesh& mesh, const std::vector<std::string>& settings = {});
    /// Runs BuildTree; the cell tree stays for inspection. Returns what went to std::cout.
    std::string Run(const char* name = "test");
};

/// What a walk of the cell tree finds.
struct TreeCensus {
    int innerNodes = 0, nonEmptyLeaves = 0, emptyLeaves = 0, occluderLeaves = 0;
    int leafEntries = 0, depthSum = 0, maxDepth = 0;
    double emptyVolume = 0;
};
TreeCensus Census(const KDTreeCell& root, const TKxBox<double>& rootBox);

/// Every sample point of every listed triangle (corners, edge midpoints, centroid, a few
/// interior points, in double precision) reaches a leaf that lists the triangle and whose
/// box holds the point; an occluder leaf counts when its box holds the point. Returns the
/// failures as text, empty when there are none.
std::string ContainmentFailures(const TreeBuild& build, const std::vector<int>& triangles);
/// The same below any cell of the tree.
std::string ContainmentFailures(const KDTreeCell& top, const KxSceneTriMesh& mesh, const std::vector<int>& triangles);

/// All triangle indices 0..n-1.
std::vector<int> AllTriangles(int n);

}  // namespace build_test
