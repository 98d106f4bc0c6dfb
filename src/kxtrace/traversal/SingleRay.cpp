// The scalar walk of one ray. It repeats the one-ray eye kernel's arithmetic operation for
// operation in single lanes (same products, same association, same refined reciprocal), so
// a lone ray gets the answer that the packet kernel gives its lane 0, at a fraction of the
// work: no lane masks, no packet set-up, and its memory loads issued before they are needed.
#include "kxtrace/traversal/SingleRay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/TriAccel.h"

namespace kx {
namespace {

constexpr float kFltMax = 3.4028235e38f;

/// The packed compares' rule for a NaN: the second operand comes back.
inline float MaxLane(float a, float b)
{
    return a > b ? a : b;
}
inline float MinLane(float a, float b)
{
    return a < b ? a : b;
}

/// Fetches the cache lines of [p, p + bytes) into all levels ahead of use.
inline void Prefetch(const void* p, int bytes)
{
    const char* c = static_cast<const char*>(p);
    for (int offset = 0; offset < bytes; offset += 64) _mm_prefetch(c + offset, _MM_HINT_T0);
    _mm_prefetch(c + bytes - 1, _MM_HINT_T0);
}

/// The ray with what every node and record test reads.
struct Ray {
    float org[3];
    float dir[3];
    float inv[3];      ///< the clamped reciprocals of the packet kernels
    int nearChild[3];  ///< 1 where the direction's sign bit is set: the upper child comes first
};

Ray MakeRay(const float (&o)[3], const float (&d)[3])
{
    Ray ray;
    // The reciprocal is computed as the packet kernels compute it, so splits fall alike.
    alignas(16) float inv[4];
    RcpDirection(Float4(d[0], d[1], d[2], 1.0f)).Store(inv);
    for (int a = 0; a < 3; ++a) {
        ray.org[a] = o[a];
        ray.dir[a] = d[a];
        ray.inv[a] = inv[a];
        ray.nearChild[a] = std::signbit(d[a]) ? 1 : 0;
    }
    return ray;
}

/// The last few records tested: a record listed by neighbouring leaves is tested once.
struct Recent {
    int slot[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    unsigned next = 0;

    bool Seen(int record)
    {
        for (int s : slot)
            if (s == record) return true;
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

    /// The entry distance into a leaf box, when the ray enters it before its current hit;
    /// else false. Both faces follow the direction's signs.
    bool EntersBefore(const float (&box)[6]) const
    {
        float tnear = 0, tfar = kFltMax;
        for (int a = 0; a < 3; ++a) {
            const float toMin = (box[a] - ray.org[a]) * ray.inv[a];
            const float toMax = (box[3 + a] - ray.org[a]) * ray.inv[a];
            tnear = MaxLane(tnear, ray.nearChild[a] ? toMax : toMin);
            tfar = MinLane(tfar, ray.nearChild[a] ? toMin : toMax);
        }
        return tnear < hit.t && tnear <= tfar;
    }

    /// The exact test: inside when the three edge values share a sign, zeros counting as
    /// either; the distance divides by the refined estimate of 1 / nd. A NaN fails the take.
    void Triangle(int record)
    {
        const TriAccelTriangle& r = records[record].tri;
        const float* o = ray.org;
        const float* d = ray.dir;
        const int k = r.K(), u = r.U(), v = r.V();
        const float num = r.AxisAligned() ? r.d - o[k] : r.d - ((r.nu * o[u] + o[k]) + r.nv * o[v]);
        const float nd = r.AxisAligned() ? d[k] : (r.nu * d[u] + r.nv * d[v]) + d[k];
        const float hu = d[u] * num + (o[u] - r.pu) * nd;
        const float hv = d[v] * num + (o[v] - r.pv) * nd;
        const float lambda = r.e1v * hu - r.e1u * hv;
        const float mu = r.e0u * hv - r.e0v * hu;
        const float rest = (nd - lambda) - mu;
        const bool inside = (lambda >= 0 && mu >= 0 && rest >= 0) || (lambda <= 0 && mu <= 0 && rest <= 0);
        if (!inside) return;
        const float r0 = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(nd)));
        const float t = num * ((r0 + r0) - (nd * r0) * r0);
        if (t >= 0 && t < hit.t) hit = {t, record};
    }

    /// A rectangle in the plane X[k] = position, bounds included; the quad already taken is
    /// not tested again.
    void Quad(int record)
    {
        if (record == hit.id) return;
        const TriAccelQuad& q = records[record].quad;
        const float t = (q.position - ray.org[q.k]) * ray.inv[q.k];
        const float pu = ray.org[q.u] + t * ray.dir[q.u];
        const float pv = ray.org[q.v] + t * ray.dir[q.v];
        const bool onRectangle = pu >= q.uMin && pu <= q.uMax && pv >= q.vMin && pv <= q.vMax;
        if (onRectangle && t >= 0 && t < hit.t) hit = {t, record};
    }

    /// A triangle leaf: its records are fetched together while the box is tested, so their
    /// misses overlap instead of following one another.
    void Triangles(const KxKDTreeNode* leaf)
    {
        const int32_t* items = leaf->Items();
        const int n = leaf->LeafCount();
        for (int i = 0; i < n; ++i) Prefetch(records + items[i], sizeof(TriAccel));
        if (!EntersBefore(HeaderOf(leaf)->box)) return;
        for (int i = 0; i < n; ++i)
            if (!recent.Seen(items[i])) Triangle(items[i]);
    }

    void Leaf(const KxKDTreeNode* leaf)
    {
        if (leaf->IsQuadLeaf())
            Quad(leaf->Items()[0]);
        else if (leaf->IsTriangleLeaf())
            Triangles(leaf);
    }
};

/// Starts loading what the walk reads first on reaching `node`: the child pair of an inner
/// node, the header and list of a triangle leaf. The node itself sits in the pair just read,
/// so looking at it costs nothing; a far child popped later then finds its first miss paid.
inline void FetchAhead(const KxKDTreeNode* node)
{
    if (node->IsInner())
        _mm_prefetch(reinterpret_cast<const char*>(node->Children()), _MM_HINT_T0);
    else if (node->IsTriangleLeaf())
        Prefetch(HeaderOf(node), static_cast<int>(sizeof(LeafHeader)) + 4 * node->LeafCount());
}

/// Front to back from `node` within [tnear, tfar]: one child when the split lies outside the
/// interval, else the near child now and the far one pushed. A pushed subtree is entered
/// only while it begins before the current hit.
void Walk(Search& s, HandleKDTree node, float tnear, float tfar)
{
    struct Entry {
        float tnear, tfar;
        HandleKDTree node;
    };
    Entry stack[kMaxTreeDepth + 1];
    int depth = 0;
    const Ray& ray = s.ray;

    for (;;) {
        while (node->IsInner()) {
            const int a = node->Axis();
            const float t = (node->Split() - ray.org[a]) * ray.inv[a];
            const int nearChild = ray.nearChild[a];
            const KxKDTreeNode* pair = node->Children();
            const bool nearOnly = tfar < t, farOnly = tnear > t;
            if (nearOnly || farOnly) {
                // An empty interval satisfies both; the packet walk's choice for that case is
                // the far child for rays towards -a and the near one otherwise.
                const bool far = nearChild ? farOnly : !nearOnly;
                node = pair + (nearChild ^ static_cast<int>(far));
            } else {
                const KxKDTreeNode* farNode = pair + (nearChild ^ 1);
                FetchAhead(farNode);
                stack[depth++] = {std::max(t, tnear), tfar, farNode};
                tfar = std::min(tfar, t);
                node = pair + nearChild;
            }
        }
        s.Leaf(node);
        for (;;) {
            if (depth == 0) return;
            const Entry& entry = stack[--depth];
            if (entry.tnear < s.hit.t) {
                tnear = entry.tnear, tfar = entry.tfar, node = entry.node;
                break;
            }
        }
    }
}

}  // namespace

SingleRayHit TraceSingleRay(const KxSceneKDTree& tree, const float (&origin)[3], const float (&direction)[3])
{
    Search s{tree.records, MakeRay(origin, direction), {}, {}};
    if (!tree.Root()) return s.hit;

    // All geometry lies in the scene box: a ray that leaves the tree's cells would otherwise
    // visit every boundary leaf it passes. Products in the order of the packet walk's clip.
    const TKxBox<float> box = tree.SearchBox();
    float tnear = 0, tfar = kFltMax;
    for (int a = 0; a < 3; ++a) {
        const bool negative = s.ray.nearChild[a];
        const float lo = negative ? box.max[a] : box.min[a];
        const float hi = negative ? box.min[a] : box.max[a];
        tnear = std::max(tnear, (lo - origin[a]) * s.ray.inv[a]);
        tfar = std::min(tfar, (hi - origin[a]) * s.ray.inv[a]);
    }
    if (!(tnear <= tfar)) return s.hit;
    Walk(s, tree.Root(), tnear, tfar);
    return s.hit;
}

}  // namespace kx
