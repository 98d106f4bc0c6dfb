// The scalar walk of one ray. Its triangle and quad tests are the packet kernels' own,
// instantiated for one lane, and its reciprocals theirs, so a lone ray gets the answer that
// the one-ray eye kernel gives its lane 0, at a fraction of the work: no lane masks, no
// packet set-up, one product per node and a leaf's records fetched together.
#include "kxtrace/traversal/SingleRay.h"

#include <cmath>
#include <cstdint>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/traversal/HitRules.h"
#include "kxtrace/traversal/Prefetch.h"
#include "kxtrace/traversal/Rays.h"
#include "kxtrace/traversal/TriangleTest.h"

namespace kx {
namespace {

constexpr float kFltMax = 3.4028235e38f;
constexpr int32_t kNodeBytes = sizeof(KxKDTreeNode);

/// What a node step reads of the ray on the split's axis, on one 8-byte row.
struct SplitTerms {
    float org;
    float inv;
};

/// The ray with what every node and record test reads.
struct Ray {
    SplitTerms split[3];
    int32_t nearOffset[3];  ///< byte offset of the child met first within a pair
    float org[3];
    float dir[3];
    float inv[3];      ///< the clamped reciprocals of the packet kernels
    int nearChild[3];  ///< 1 where the direction's sign bit is set: the upper child comes first
};

Ray MakeRay(const float (&o)[3], const float (&d)[3])
{
    Ray ray;
    // The reciprocals are the packet kernels' own, so splits fall alike.
    const KxSSEVec3f lanes = Reciprocals({Float4(d[0]), Float4(d[1]), Float4(d[2])});
    const float inv[3] = {lanes.x[0], lanes.y[0], lanes.z[0]};
    for (int a = 0; a < 3; ++a) {
        ray.org[a] = o[a];
        ray.dir[a] = d[a];
        ray.inv[a] = inv[a];
        ray.nearChild[a] = std::signbit(d[a]) ? 1 : 0;
        ray.split[a] = {o[a], inv[a]};
        ray.nearOffset[a] = ray.nearChild[a] * kNodeBytes;
    }
    return ray;
}

/// The part [tnear, tfar] of the ray that lies in the subtree at `node`.
struct Cell {
    const KxKDTreeNode* node;
    float tnear, tfar;
};

/// The last few records tested: a record listed by neighbouring leaves is tested once.
struct Recent {
    alignas(16) int slot[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    unsigned next = 0;

    bool Seen(int record)
    {
        const Int4 r(record);
        if (Any((Int4::Load(slot) == r) | (Int4::Load(slot + 4) == r))) return true;
        slot[next++ & 7] = record;
        return false;
    }
};

/// The walk's state: the ray and the nearest hit so far.
struct Search {
    const TriAccel* records;
    Ray ray;
    SingleRayHit hit;
    Recent recent;
    const KxVec3<float>* normals;  ///< the tree's face normals, or null
    int normalCount;

    /// Takes a nearer hit. Its face normal is what the caller reads next, so its line starts
    /// loading now, while the walk finishes.
    void Take(float t, int record)
    {
        hit = {t, record};
        if (record < normalCount) Prefetch(normals + record);
    }

    /// Whether the ray enters a leaf box before its current hit; the entry and exit faces
    /// follow the direction's signs. A NaN distance fails its compare, so it narrows nothing.
    bool EntersBefore(const float (&box)[6]) const
    {
        float tnear = 0, tfar = kFltMax;
        for (int a = 0; a < 3; ++a) {
            const float toMin = (box[a] - ray.org[a]) * ray.inv[a];
            const float toMax = (box[3 + a] - ray.org[a]) * ray.inv[a];
            const float in = ray.nearChild[a] ? toMax : toMin, out = ray.nearChild[a] ? toMin : toMax;
            tnear = in > tnear ? in : tnear;
            tfar = out < tfar ? out : tfar;
        }
        return tnear < hit.t && tnear <= tfar;
    }

    /// The Process kernels' test of a triangle, for one ray; a NaN distance fails the take.
    void Triangle(int record)
    {
        const TriangleTerms<float> r(records[record].tri);
        const TriangleHitsOf<float> found = TestTriangleExact(r, TermsOfOrigin(r, ray.org), ray.dir);
        if (found.inside && found.t >= 0 && found.t < hit.t) Take(found.t, record);
    }

    /// A rectangle in the plane X[k] = position, bounds included; the quad already taken is
    /// not tested again.
    void Quad(int record)
    {
        if (record == hit.id) return;
        const QuadCrossingOf<float> c = CrossQuad<float>(records[record].quad, ray.org, ray.dir);
        if (c.onRectangle && c.t >= 0 && c.t < hit.t) Take(c.t, record);
    }

    /// A triangle leaf: its records are fetched together while the box is tested, so their
    /// misses overlap instead of following one another.
    void Triangles(const KxKDTreeNode* leaf)
    {
        const int32_t* items = leaf->Items();
        const int n = leaf->LeafCount();
        PrefetchRecords(records, items, n);
        if (!EntersBefore(HeaderOf(leaf)->box)) return;
        for (int i = 0; i < n; ++i)
            if (!recent.Seen(items[i])) Triangle(items[i]);
    }

    void Leaf(const KxKDTreeNode* leaf)
    {
        if (leaf->IsTriangleLeaf())
            Triangles(leaf);
        else if (leaf->IsQuadLeaf())
            Quad(leaf->Items()[0]);
    }

    /// Walks the subtree of `cell` front to back over its [tnear, tfar]. The stack holds one
    /// entry per inner node on a path, so the tree's depth limit bounds it.
    void Walk(Cell cell)
    {
        Cell stack[kMaxTreeDepth + 1];
        int depth = 0;
        for (;;) {
            // Descend. The split lies at t along the ray: the near child holds the part
            // [tnear, min(t, tfar)] when t >= tnear, the far child [t, tfar] when t <= tfar.
            const KxKDTreeNode* node = cell.node;
            while (node->IsInner()) {
                const int axis = node->Axis();
                const SplitTerms& x = ray.split[axis];
                const float t = (node->Split() - x.org) * x.inv;
                const char* pair = reinterpret_cast<const char*>(node->Children());
                // The walk waits on one line per level. What both children lead to (a pair
                // or an item list) is asked for as soon as this pair is here, so a wrongly
                // guessed side, or a pop of the far child later, finds its line on the way.
                // Pairs are written in preorder: a run of left children lies in the lines
                // right after this pair.
                Prefetch(pair + 64);
                Prefetch(pair + 128);
                PrefetchEntry(reinterpret_cast<const KxKDTreeNode*>(pair));
                PrefetchEntry(reinterpret_cast<const KxKDTreeNode*>(pair) + 1);
                const int nearOffset = ray.nearOffset[axis];
                const KxKDTreeNode* nearNode = reinterpret_cast<const KxKDTreeNode*>(pair + nearOffset);
                const KxKDTreeNode* farNode = reinterpret_cast<const KxKDTreeNode*>(pair + (nearOffset ^ kNodeBytes));
                // Only the child taken is a branch. Whether the far child waits on the stack
                // is as likely as not, so it is counted rather than guessed: the entry is
                // written every time and kept when both children are met. A NaN t (from a
                // NaN origin) meets neither child: the far one is taken, nothing is pushed.
                const int reachesNear = t >= cell.tnear, reachesFar = t <= cell.tfar;
                const float nearEnd = t < cell.tfar ? t : cell.tfar;
                stack[depth] = {farNode, t, cell.tfar};
                depth += reachesNear & reachesFar;
                cell.tfar = reachesNear ? nearEnd : cell.tfar;
                node = reachesNear ? nearNode : farNode;
            }
            Leaf(node);

            // Entries lower in the stack start farther along the ray: once the top one
            // begins at or past the hit, no subtree left can hold a nearer one.
            if (depth == 0 || !(stack[depth - 1].tnear < hit.t)) return;
            cell = stack[--depth];
        }
    }
};

}  // namespace

SingleRayHit TraceSingleRay(const KxSceneKDTree& tree, const float (&origin)[3], const float (&direction)[3])
{
    Search s{tree.records, MakeRay(origin, direction), {}, {}, tree.faceNormals,
             tree.faceNormals ? tree.faceNormalCount : 0};
    if (!tree.Root()) return s.hit;

    // All geometry lies in the scene box: a ray that leaves the tree's cells would otherwise
    // visit every boundary leaf it passes. The entry face of each axis is picked by the
    // direction's sign as an index, not a branch: the signs of random rays defeat a guess.
    const TKxBox<float> box = tree.SearchBox();
    const KxVec3<float>* const corners[2] = {&box.min, &box.max};
    Cell root{tree.Root(), 0, kFltMax};
    for (int a = 0; a < 3; ++a) {
        const float lo = (*corners[s.ray.nearChild[a]])[a];
        const float hi = (*corners[s.ray.nearChild[a] ^ 1])[a];
        root.tnear = std::max(root.tnear, (lo - origin[a]) * s.ray.inv[a]);
        root.tfar = std::min(root.tfar, (hi - origin[a]) * s.ray.inv[a]);
    }
    if (!(root.tnear <= root.tfar)) return s.hit;
    s.Walk(root);
    return s.hit;
}

}  // namespace kx
