/*
 * Feeds a test mesh to the tree builder and judges the cell tree it leaves by walking that tree,
 * apart from the builder's own statistics. A TreeBuild copies the mesh into its tree, hands the
 * settings to its world and points the builder at the result; Run then builds and returns the
 * printout. Census and the containment check read the finished cells, so they need a Run first.
 * The census derives cell boxes from the split planes, whereas the containment check tests points
 * against the boxes stored in the leaves.
 */
#include "BuildFixtures.h"

#include <algorithm>
#include <sstream>

#include "../../examples/GeneratedScene.h"

namespace build_test {

void Mesh::AddBox(const KxVec3<float>& lo, const KxVec3<float>& hi)
{
    // Each argument picks lo (0) or hi (1) on its axis: p(1, 0, 1) is {hi.x, lo.y, hi.z}. The
    // corner order of each quad below sets the direction of its normals, so reordering corners can
    // turn a face inward.
    auto p = [&](int x, int y, int z) { return KxVec3<float>{x ? hi.x : lo.x, y ? hi.y : lo.y, z ? hi.z : lo.z}; };
    AddQuad(p(0, 0, 0), p(0, 1, 0), p(1, 1, 0), p(1, 0, 0));  // z min, facing -z
    AddQuad(p(0, 0, 1), p(1, 0, 1), p(1, 1, 1), p(0, 1, 1));  // z max
    AddQuad(p(0, 0, 0), p(1, 0, 0), p(1, 0, 1), p(0, 0, 1));  // y min
    AddQuad(p(0, 1, 0), p(0, 1, 1), p(1, 1, 1), p(1, 1, 0));  // y max
    AddQuad(p(0, 0, 0), p(0, 0, 1), p(0, 1, 1), p(0, 1, 0));  // x min
    AddQuad(p(1, 0, 0), p(1, 1, 0), p(1, 1, 1), p(1, 0, 1));  // x max
}

Mesh FlatSoup(int triangles, unsigned seed)
{
    const generated_scene::Mesh soup = generated_scene::MakeFlatSoup(triangles, seed);
    Mesh mesh;
    mesh.vertices = soup.vertices;
    for (std::size_t t = 0; t < soup.materials.size(); ++t)
        mesh.triangles.push_back({soup.corners[3 * t], soup.corners[3 * t + 1], soup.corners[3 * t + 2]});
    return mesh;
}

TreeBuild::TreeBuild(const Mesh& mesh, const std::vector<std::string>& settings)
{
    int n = static_cast<int>(mesh.triangles.size());
    tree.SetVCnt(static_cast<int>(mesh.vertices.size()));
    std::copy(mesh.vertices.begin(), mesh.vertices.end(), tree.vertices);
    tree.SetVICnt(4 * n);
    // Four index slots per triangle, the last one 0: triangle 2 fills slots 8 to 11.
    // ContainmentFailures reads the corners back with the same stride.
    for (int t = 0; t < n; ++t)
        for (int c = 0; c < 4; ++c) tree.triIndices[4 * t + c] = c < 3 ? mesh.triangles[t][c] : 0;
    tree.triangleCount = n;
    tree.box = TKxBox<float>::Empty();
    for (const KxVec3<float>& v : mesh.vertices) tree.box.Grow(v);

    // The settings go in before the quads flag below, which is read from the same parser.
    for (const std::string& s : settings) world.parser.AddSetting(s);
    builder.mesh = &tree;
    builder.view = tree.BuilderView();
    builder.quads = world.parser.Defined("quads", 2) ? 1 : 0;
}

std::string TreeBuild::Run(const char* name)
{
    CoutCapture capture;
    builder.BuildTree(name, world);
    return capture.Text();
}

namespace {

void Walk(const KDTreeCell& cell, const TKxBox<double>& box, int depth, TreeCensus& c)
{
    if (!cell.IsLeaf()) {
        c.innerNodes += 1;
        TKxBox<double> left = box, right = box;
        // Both halves share the split plane: a box from 0 to 10 split at 4 gives 0..4 and 4..10,
        // so the leaf volumes add up to the root's.
        left.max[cell.axis] = right.min[cell.axis] = cell.split;
        Walk(cell.children[0], left, depth + 1, c);
        Walk(cell.children[1], right, depth + 1, c);
        return;
    }
    // Depth is summed over leaves only, empty ones included, with the root at 0.
    c.depthSum += depth;
    c.maxDepth = std::max(c.maxDepth, depth);
    if (cell.count == 0) {
        KxVec3<double> e = box.Extent();
        c.emptyLeaves += 1;
        c.emptyVolume += e.x * e.y * e.z;
        return;
    }
    c.nonEmptyLeaves += 1;
    bool occluder = cell.occluderAxis != -1;
    c.occluderLeaves += occluder;
    // An occluder leaf counts as one entry, whatever its count says.
    c.leafEntries += occluder ? 1 : cell.count;
}

bool Holds(const TKxBox<float>& box, const KxVec3<double>& p)
{
    // Bounds are inclusive and there is no tolerance; widening float to double is exact, so the
    // comparison adds no rounding.
    for (int a = 0; a < 3; ++a)
        if (p[a] < static_cast<double>(box.min[a]) || p[a] > static_cast<double>(box.max[a])) return false;
    return true;
}

bool Lists(const KDTreeCell& leaf, int t)
{
    if (leaf.count == 0 || !leaf.list) return false;
    return std::find(leaf.list, leaf.list + leaf.count, t) != leaf.list + leaf.count;
}

/// A point on a split plane may belong to either side.
bool Reaches(const KDTreeCell& cell, const KxVec3<double>& p, int t)
{
    // For an occluder leaf the box test alone decides, and its list is not searched.
    if (cell.IsLeaf()) return Holds(cell.box, p) && (cell.occluderAxis != -1 || Lists(cell, t));
    double s = cell.split, x = p[cell.axis];
    return (x <= s && Reaches(cell.children[0], p, t)) || (x >= s && Reaches(cell.children[1], p, t));
}

}  // namespace

TreeCensus Census(const KDTreeCell& root, const TKxBox<double>& rootBox)
{
    TreeCensus c;
    Walk(root, rootBox, 0, c);
    return c;
}

std::string ContainmentFailures(const TreeBuild& build, const std::vector<int>& triangles)
{
    return ContainmentFailures(*build.builder.root, build.tree, triangles);
}

std::string ContainmentFailures(const KDTreeCell& top, const KxSceneTriMesh& mesh, const std::vector<int>& triangles)
{
    // Weights of corners 0 and 1; corner 2 gets the remainder, so {0, 0} is corner 2 itself and
    // {0.1, 0.7} leaves it 0.2.
    static const double kWeights[][2] = {{1, 0},   {0, 1},           {0, 0},     {0.5, 0.5}, {0, 0.5},
                                         {0.5, 0}, {1. / 3, 1. / 3}, {0.1, 0.7}, {0.8, 0.15}};
    std::ostringstream failures;
    int reported = 0;
    for (int t : triangles) {
        KxVec3<double> c[3];
        TKxBox<double> bounds = TKxBox<double>::Empty();
        for (int k = 0; k < 3; ++k) {
            c[k] = mesh.vertices[mesh.triIndices[4 * t + k]].As<double>();
            bounds.Grow(c[k]);
        }
        for (const auto& w : kWeights) {
            // Rounding may carry the weighted sum past the triangle's own bounds (off the
            // plane of an axis-aligned triangle): clamp it back.
            KxVec3<double> p = c[0] * w[0] + c[1] * w[1] + c[2] * (1 - w[0] - w[1]);
            for (int a = 0; a < 3; ++a) p[a] = std::clamp(p[a], bounds.min[a], bounds.max[a]);
            if (Reaches(top, p, t)) continue;
            // Only the first ten failures are written out, but all are counted: twelve give ten
            // lines and then the total.
            if (reported++ < 10) failures << "triangle " << t << " point (" << p.x << "," << p.y << "," << p.z << ")\n";
        }
    }
    if (reported > 10) failures << reported << " failures in all\n";
    return failures.str();
}

std::vector<int> AllTriangles(int n)
{
    std::vector<int> all(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = i;
    return all;
}

}  // namespace build_test
