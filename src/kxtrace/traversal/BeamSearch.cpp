// Beam entry-point search: the cell walk with a tile's beam (a common origin and four corner
// rays), finding the deepest node under which every leaf the beam reaches lies, so that the
// tile's packets start there instead of at the root. On the way, planar occluders that block
// the whole beam (a quad, or the slab of a plane occluder record) end the search early or
// cut off what lies behind them.
//
// The walk keeps two lists in step: the path of nodes where the first descent split the beam
// (candidates for the entry node) and the far children still to visit. Once a first leaf is
// reached, each later reached leaf moves the candidate up to the path node whose far side it
// came from, and what was pushed below that node need not be visited any more.
#include <algorithm>

#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/traversal/FrustumWalk.h"

using namespace kx;

namespace {

/// Where the corner rays meet the two faces of a slab c - e <= n.p <= c + e: the distances
/// ta, tb and the points ta d, tb d relative to the origin.
struct SlabCrossing {
    Float4 ta, tb;
    KxSSEVec3f pa, pb;

    /// Lanes where one face lies behind the origin (the sign bit, so -0 too).
    Mask4 Behind() const { return SignMask(ta) | SignMask(tb); }
    /// Both faces lie behind every corner: the origin is outside the slab and every corner
    /// turns away from it, so every ray between the corners does too and none meets it.
    bool BehindEveryCorner() const { return All(Far() < Float4::Zero()); }
    Float4 Far() const { return Max(ta, tb); }
    Float4 Near() const { return Min(ta, tb); }
};

SlabCrossing CrossSlab(const float (&normal)[3], float c, float e, const KxSSEVec3f& o, const KxSSEVec3f& d)
{
    const Float4 nx(normal[0]), ny(normal[1]), nz(normal[2]);
    // A beam parallel to the slab gets huge distances of one sign, not NaN.
    const Float4 r = RcpDirection(nx * d.x + ny * d.y + nz * d.z);
    const Float4 offset = (Float4(c) - (nx * o.x + ny * o.y + nz * o.z)) * r;
    SlabCrossing s;
    s.ta = offset - Float4(e) * r;
    s.tb = offset + Float4(e) * r;
    s.pa = d * s.ta;
    s.pb = d * s.tb;
    return s;
}

/// Some of the eight crossing points lie on the inner side of each face of the box: the slab
/// may meet the box (the test is conservative; a flat box counts).
bool SlabMeetsBox(const SlabCrossing& s, const float (&lo)[3], const float (&hi)[3])
{
    for (int a = 0; a < 3; ++a) {
        const Float4 min(lo[a]), max(hi[a]);
        if (None((s.pa[a] >= min) | (s.pb[a] >= min)) || None((s.pa[a] <= max) | (s.pb[a] <= max))) return false;
    }
    return true;
}

/// All eight crossing points lie inside the box: the beam crosses the slab within it.
bool SlabInsideBox(const SlabCrossing& s, const float (&lo)[3], const float (&hi)[3])
{
    for (int a = 0; a < 3; ++a) {
        const Float4 min(lo[a]), max(hi[a]);
        if (!All((min <= s.pa[a]) & (s.pa[a] <= max) & (min <= s.pb[a]) & (s.pb[a] <= max))) return false;
    }
    return true;
}

/// The faces of a box relative to the beam's origin.
struct RelativeBox {
    float lo[3], hi[3];

    RelativeBox(const float* min, const float* max, const float (&origin)[3])
    {
        for (int a = 0; a < 3; ++a) lo[a] = min[a] - origin[a], hi[a] = max[a] - origin[a];
    }
    RelativeBox(const TKxBox<float>& box, const float (&origin)[3]) : RelativeBox(&box.min.x, &box.max.x, origin) {}
};

/// The relative rounding allowed between a mirrored ray's start and the mirror's plane.
constexpr float kStartTolerance = 1e-4f;

/// What a plane occluder test decided.
enum class MetaOutcome { kPlain, kSkip, kCover };

/// The search's state and the visitor of the cell walk.
class BeamSearch : public CellVisitor {
public:
    struct Entry {
        HandleKDTree node;
        TKxBox<float> box;
    };

    BeamSearch(const KxSceneKDTree& tree, const KxSSEVec3f& origin, const KxSSEVec3f& dirs, const KxSSEVec3f& inv,
               HandleKDTree start, bool reflected, Float4 startDistance, int ignore)
        : tree_(tree), o_(origin), d_(dirs), inv_(inv), start_(start), reflected_(reflected),
          clearlyBefore_(startDistance * Float4(1 - kStartTolerance)),
          clearlyAfter_(startDistance * Float4(1 + kStartTolerance)), ignore_(ignore)
    {
        origin_[0] = origin.x[0], origin_[1] = origin.y[0], origin_[2] = origin.z[0];
        for (int a = 0; a < 3; ++a) {
            negative_[a] = SignBits(dirs[a]) & 1;
            // The reciprocal that enters a box first, for an entry distance no ray can beat.
            firstInv_[a] = negative_[a] ? HorizontalMax(inv[a])[0] : HorizontalMin(inv[a])[0];
        }
    }

    /// The distance limit of the corner rays: FLT_MAX until a cover stops them earlier.
    Float4 limit = Float4(3.4028235e38f);
    int code = 1;
    bool stopped = false;           ///< a plane occluder covered the beam in the first descent
    HandleKDTree stopNode = nullptr;
    TKxBox<float> stopBox{};
    bool limitChanged = false;      ///< FindSubtree hands the corner distances back

    // Cell-walk hooks.
    CellStep Inner(HandleKDTree node, const TKxBox<float>& cell);
    bool StartsBeyond(Float4 t) const { return reflected_ && All(t < clearlyBefore_); }
    void Straddle(HandleKDTree node, const TKxBox<float>& cell)
    {
        if (firstDescent_) path_[ns_++] = {node, cell};
        ++depth_;
        ++nf_;
    }
    bool Leaf(HandleKDTree node, const TKxBox<float>& cell);
    void Empty(HandleKDTree) { Skipped(); }
    bool Resume(const TKxBox<float>& cell);

    /// The entry node and, for an inner one, its box.
    HandleKDTree Result(TKxBox<float>& outBox) const;

private:
    void Skipped();
    void Reached(HandleKDTree node);
    bool TriangleLeaf(HandleKDTree node, const TKxBox<float>& cell);
    void QuadLeaf(HandleKDTree node);
    MetaOutcome InnerMeta(HandleKDTree node, const TKxBox<float>& cell, Float4& far);
    MetaOutcome LeafMeta(HandleKDTree node, const TKxBox<float>& cell, Float4& far);
    bool BeamMeetsBox(const TKxBox<float>& box) const;
    bool EntersBeforeLimit(const TKxBox<float>& box) const;
    void Cover(Float4 far);

    const KxSceneKDTree& tree_;
    const KxSSEVec3f& o_;
    const KxSSEVec3f& d_;
    const KxSSEVec3f& inv_;
    HandleKDTree start_;
    bool reflected_;
    // Where each corner ray begins (0, or where it leaves the mirror), widened both ways: the
    // mirror's own plane, or a plane occluder made from its triangles, lies at the start
    // within rounding and must neither block the beam nor hide what lies just beyond it.
    Float4 clearlyBefore_, clearlyAfter_;
    int ignore_;
    float origin_[3];
    int negative_[3];
    float firstInv_[3];

    Entry path_[kMaxTreeDepth + 1];
    int ns_ = 0;     ///< path entries still pending
    int nf_ = 0;     ///< far entries still wanted; those above it are dropped when popped
    int depth_ = 0;  ///< far entries on the walk's stack
    bool firstDescent_ = true;
    HandleKDTree candidate_ = nullptr;
    TKxBox<float> candidateBox_{};
    HandleKDTree singleLeaf_ = nullptr;
    HandleKDTree coveringQuad_ = nullptr;
    int coverAxis_ = -1;
    float coverPlane_ = 0;
};

// ---- The two lists ----

/// A leaf or subtree that the beam does not reach. In the first descent it ends the near side
/// of the deepest path node, which is then no branching point; later, the path's top is
/// dropped once its far side, too, is done without a reached leaf.
void BeamSearch::Skipped()
{
    if (firstDescent_) {
        if (ns_ > 0) --ns_;
    } else if (nf_ == ns_ - 1) {
        --ns_;
    }
}

void BeamSearch::Reached(HandleKDTree node)
{
    code = 1;
    coveringQuad_ = nullptr;
    if (firstDescent_) {
        singleLeaf_ = node;
        candidate_ = node;
        firstDescent_ = false;
        return;
    }
    // A second leaf: the entry moves up to the path node whose far side led here, and
    // nothing pushed below that node needs a visit.
    if (ns_ > 0) {
        --ns_;
        candidate_ = path_[ns_].node;
        candidateBox_ = path_[ns_].box;
    }
    singleLeaf_ = nullptr;
    nf_ = ns_;
}

bool BeamSearch::Resume(const TKxBox<float>& cell)
{
    --depth_;
    if (depth_ >= nf_) return false;  // below a node the candidate has passed: dropped
    nf_ = depth_;
    if (coverAxis_ < 0 || EntersBeforeLimit(cell)) return true;
    Skipped();
    return false;
}

HandleKDTree BeamSearch::Result(TKxBox<float>& outBox) const
{
    if (stopped) {
        if (stopNode->IsInner()) outBox = stopBox;
        return stopNode;
    }
    if (firstDescent_) return nullptr;
    if (coveringQuad_) return coveringQuad_;
    if (singleLeaf_) return singleLeaf_;
    outBox = candidateBox_;
    if (coverAxis_ >= 0) (negative_[coverAxis_] ? outBox.min : outBox.max)[coverAxis_] = coverPlane_;
    return candidate_;
}

// ---- Boxes against the corner rays ----

/// Each corner ray's slab intervals: for every ordered pair of axes, some corner must enter
/// on the first before it leaves on the second, and no face the rays leave by may lie behind
/// the origin.
bool BeamSearch::BeamMeetsBox(const TKxBox<float>& box) const
{
    Float4 enter[3], leave[3];
    for (int a = 0; a < 3; ++a) {
        const float nearFace = negative_[a] ? box.max[a] : box.min[a];
        const float farFace = negative_[a] ? box.min[a] : box.max[a];
        enter[a] = Float4(nearFace - origin_[a]) * inv_[a];
        leave[a] = Float4(farFace - origin_[a]) * inv_[a];
    }
    // A box behind the origin on some axis is behind it for every ray of the beam, since the
    // sign of a face distance depends only on the face and the common direction signs.
    for (int q = 0; q < 3; ++q)
        if (None(Float4::Zero() <= leave[q])) return false;
    for (int p = 0; p < 3; ++p)
        for (int q = 0; q < 3; ++q)
            if (p != q && None(enter[p] < leave[q])) return false;
    return true;
}

/// After a quad has cut the beam short: some ray may still enter `box` before its limit,
/// judged by the corners' entries and by the earliest entry any ray of the beam can have.
bool BeamSearch::EntersBeforeLimit(const TKxBox<float>& box) const
{
    Float4 corner = Float4::Zero();
    float earliest = 0;
    for (int a = 0; a < 3; ++a) {
        const float toFace = (negative_[a] ? box.max[a] : box.min[a]) - origin_[a];
        corner = Max(corner, Float4(toFace) * inv_[a]);
        earliest = std::max(earliest, toFace * firstInv_[a]);
    }
    return Any(corner <= limit) || Any(Float4(earliest) < limit);
}

void BeamSearch::Cover(Float4 far)
{
    limit = far;
    limitChanged = !reflected_;
}

// ---- Inner nodes ----

CellStep BeamSearch::Inner(HandleKDTree node, const TKxBox<float>& cell)
{
    if (!node->HasMeta()) return CellStep::kWalk;
    Float4 far;
    switch (InnerMeta(node, cell, far)) {
        case MetaOutcome::kPlain: return CellStep::kWalk;
        case MetaOutcome::kSkip: Skipped(); return CellStep::kSkip;
        case MetaOutcome::kCover: break;
    }
    if (!reflected_) Cover(far);
    if (firstDescent_) {
        stopped = true, stopNode = node, stopBox = cell, code = -1;
        return CellStep::kStop;
    }
    // Later, a covered node counts as a reached leaf, and nothing behind its slab matters.
    if (reflected_) limit = far;
    Reached(node);
    return CellStep::kSkip;
}

/// The plane occluder of an inner node: its first slab encloses the subtree's geometry, so a
/// beam that misses it inside the cell misses the subtree; a beam that crosses its second slab
/// wholly inside the cell is blocked there.
MetaOutcome BeamSearch::InnerMeta(HandleKDTree node, const TKxBox<float>& cell, Float4& far)
{
    const MetaRecord& meta = *MetaOf(node);
    const SlabCrossing first = CrossSlab(meta.normal, meta.words[0], meta.words[1], o_, d_);
    if (first.BehindEveryCorner()) return MetaOutcome::kSkip;
    if (Any(first.Behind())) return MetaOutcome::kPlain;
    if (reflected_) {
        if (All(first.Far() < clearlyBefore_)) return MetaOutcome::kSkip;
        if (Any(first.Near() < clearlyAfter_)) return MetaOutcome::kPlain;
    }
    const RelativeBox box(cell, origin_);
    if (!SlabMeetsBox(first, box.lo, box.hi)) return MetaOutcome::kSkip;
    if (node == start_) return MetaOutcome::kPlain;
    const SlabCrossing blocking =
        meta.words[3] == meta.words[1] ? first : CrossSlab(meta.normal, meta.words[2], meta.words[3], o_, d_);
    if (!SlabInsideBox(blocking, box.lo, box.hi)) return MetaOutcome::kPlain;
    far = blocking.Far();
    return MetaOutcome::kCover;
}

// ---- Leaves ----

bool BeamSearch::Leaf(HandleKDTree node, const TKxBox<float>& cell)
{
    if (node->IsQuadLeaf()) {
        QuadLeaf(node);
        return false;
    }
    return TriangleLeaf(node, cell);
}

bool BeamSearch::TriangleLeaf(HandleKDTree node, const TKxBox<float>& cell)
{
    if (!BeamMeetsBox(cell)) {
        Skipped();
        return false;
    }
    if (HeaderOf(node)->meta.words[3] >= 0) {
        Float4 far;
        switch (LeafMeta(node, cell, far)) {
            case MetaOutcome::kSkip: Skipped(); return false;
            case MetaOutcome::kCover:
                if (!reflected_) Cover(far);
                stopped = true, stopNode = node, code = -3;
                return true;
            case MetaOutcome::kPlain: break;
        }
    }
    Reached(node);
    return false;
}

/// The plane occluder of a leaf. Its header box bounds the leaf's triangles, not its cell,
/// and may be flat, so the tests against it include its faces.
MetaOutcome BeamSearch::LeafMeta(HandleKDTree node, const TKxBox<float>& cell, Float4& far)
{
    const LeafHeader& header = *HeaderOf(node);
    const MetaRecord& meta = header.meta;
    const SlabCrossing first = CrossSlab(meta.normal, meta.words[0], meta.words[1], o_, d_);
    // A face behind the origin for some corner says nothing about the rays between the
    // corners, so the signs come first, before the start distances can skip the leaf.
    if (first.BehindEveryCorner()) return MetaOutcome::kSkip;
    if (Any(first.Behind())) return MetaOutcome::kPlain;
    if (reflected_) {
        if (All(first.Far() < clearlyBefore_)) return MetaOutcome::kSkip;
        if (Any(first.Near() < clearlyAfter_)) return MetaOutcome::kPlain;
    }
    const RelativeBox triangles(header.box, header.box + 3, origin_);
    if (!SlabMeetsBox(first, triangles.lo, triangles.hi)) return MetaOutcome::kSkip;
    if (!firstDescent_) return MetaOutcome::kPlain;
    // With one pair, the enclosing slab itself blocks, within the triangles' box.
    const bool onePair = meta.words[3] == meta.words[1];
    const SlabCrossing blocking = onePair ? first : CrossSlab(meta.normal, meta.words[2], meta.words[3], o_, d_);
    const RelativeBox within = onePair ? triangles : RelativeBox(cell, origin_);
    if (!SlabInsideBox(blocking, within.lo, within.hi)) return MetaOutcome::kPlain;
    far = blocking.Far();
    return MetaOutcome::kCover;
}

void BeamSearch::QuadLeaf(HandleKDTree node)
{
    const int record = node->Items()[0];
    if (reflected_ && record == ignore_) return Skipped();
    const TriAccelQuad& q = tree_.records[record].quad;
    const Float4 t = (Float4(q.position) - o_[q.k]) * inv_[q.k];
    const Float4 hu = o_[q.u] + d_[q.u] * t, hv = o_[q.v] + d_[q.v] * t;
    const Mask4 inside = (Float4(q.uMin) <= hu) & (hu <= Float4(q.uMax)) & (Float4(q.vMin) <= hv) &
                         (hv <= Float4(q.vMax));
    const Mask4 inRange = (clearlyAfter_ <= t) & (t <= limit);

    // The quad covers the beam: nothing behind its plane is seen.
    if (All(inside & inRange)) {
        coverAxis_ = q.k, coverPlane_ = q.position;
        Cover(t);
        if (firstDescent_) {
            coveringQuad_ = node, code = -2, candidate_ = node, firstDescent_ = false;
        } else if (coveringQuad_ && coveringQuad_->Items() == node->Items()) {
            Skipped();  // the same quad, seen from a neighbouring leaf
        } else {
            Reached(node);
        }
        return;
    }
    // No corner meets it within range: the inner rays may still, unless all four corners
    // meet its plane on the same side of their range or the rectangle lies beside the beam.
    if (None(inside & inRange)) {
        const bool outOfRange = All(t < clearlyBefore_) || All(t > limit);
        const bool within = Any(Float4(q.uMin) < hu) && Any(hu < Float4(q.uMax)) && Any(Float4(q.vMin) < hv) &&
                            Any(hv < Float4(q.vMax));
        if (outOfRange || !within) return Skipped();
    }
    if (coveringQuad_ && coveringQuad_->Items() == node->Items()) return Skipped();
    Reached(node);
}

/// The search of both entry points.
int Search(const KxSceneKDTree& tree, KxSSEIBlock& block, const KxSSEVec3f& origin, const KxSSEVec3f& dirs,
           HandleKDTree& node, const TKxBox<float>& box, TKxBox<float>& outBox, bool reflected, int ignore)
{
    // The clamped reciprocal: a zero component gives huge, finite distances of its sign.
    const KxSSEVec3f inv = {RcpDirection(dirs.x), RcpDirection(dirs.y), RcpDirection(dirs.z)};
    block.invDir[0] = inv;
    if (!node) return 1;

    const Float4 startDistance = reflected ? Float4::Load(block.hit[0].t) : Float4::Zero();
    BeamSearch search(tree, origin, dirs, inv, node, reflected, startDistance, ignore);
    if (!reflected) search.limit = Float4::Load(block.hit[0].t);
    const float o[3] = {origin.x[0], origin.y[0], origin.z[0]};
    WalkCells(node, box, CornerBeam::Make(o, dirs, inv), search);
    if (search.limitChanged) search.limit.Store(block.hit[0].t);
    node = search.Result(outBox);
    return search.code;
}

}  // namespace

int KxSceneKDTree::FindSubtree(KxSSEIBlock& block, const KxSSEVec3f* origin, const KxSSEVec3f* dirs,
                               HandleKDTree& node, const TKxBox<float>& clip, TKxBox<float>& outBox) const
{
    return Search(*this, block, *origin, *dirs, node, clip, outBox, false, -1);
}

int KxSceneKDTree::FindRefSubtree(KxSSEIBlock& block, const KxSSEVec3f* origin, const KxSSEVec3f* dirs,
                                  HandleKDTree& node, const TKxBox<float>& clip, TKxBox<float>& outBox,
                                  int ignore) const
{
    return Search(*this, block, *origin, *dirs, node, clip, outBox, true, ignore);
}
