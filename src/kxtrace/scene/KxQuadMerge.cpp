// Merging of coplanar quads. Within a plane, p is the axis along which two quads must line
// up and s the axis along which they touch; the orientation word chooses (p, s) = (u, v)
// or (v, u). Every step keeps the union of the quads exactly: a merge joins two rectangles
// that share a whole edge, a re-cut moves a strip from one rectangle to its neighbour.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxQuadOccluders.h"
#include "kxtrace/scene/KxSceneKDTree.h"

namespace {

/// Texture coordinates that differ by less than this, up to whole repeats, continue each other.
constexpr float kTextureJoin = 0.000244140625f;  // 1/4096

float Fraction(float x) { return x - static_cast<float>(std::floor(static_cast<double>(x))); }

bool Near(float x, float y)
{
    float d = Fraction(x) - Fraction(y);
    return -kTextureJoin < d && d < kTextureJoin;
}

int CompareFloats(float a, float b) { return a < b ? -1 : b < a ? 1 : 0; }

/// (p, s) for the quad's in-plane axes under the orientation word.
void MergeAxes(int flatAxis, int orientation, int& p, int& s)
{
    int u = InPlaneU(flatAxis), v = InPlaneV(flatAxis);
    p = orientation == 0 ? u : v;
    s = orientation == 0 ? v : u;
}

bool BoxInside(const QuadRecord& inner, const QuadRecord& outer)
{
    for (int a = 0; a < 3; ++a)
        if (!(inner.boxMin[a] >= outer.boxMin[a] && inner.boxMax[a] <= outer.boxMax[a])) return false;
    return true;
}

/// The index list of one MergeQuads call and the operations on it.
class QuadMerger {
public:
    QuadMerger(KxSceneKDTree& tree, int ignoreMaterial)
        : tree_(tree), quads_(tree.quadRecords), count_(tree.quadRecordCount), ignore_(ignoreMaterial != 0),
          perm_(static_cast<std::size_t>(count_)), remaining_(count_)
    {
        for (int i = 0; i < count_; ++i) perm_[i] = i;
    }

    void Run();

private:
    bool Valid(int pos) const { return perm_[pos] >= 0; }
    QuadRecord& At(int pos) { return quads_[perm_[pos]]; }
    void Remove(int pos);
    void Sort(int begin, int end);
    bool SameMaterial(const QuadRecord& a, const QuadRecord& b) const
    {
        return ignore_ || a.materialKey == b.materialKey;
    }
    /// Passes when materials are ignored, the first quad has no material, or `test` passes.
    template <class Test>
    bool TextureCheck(const QuadRecord& first, Test test) const;

    void MergeGroup(int begin, int m);
    int JoinColumns(int begin, int& m);
    bool ReCutGroup(int begin, int& m);
    int ReCutPass(int begin, int m);
    int FindThird(int from, int end, int aPos, int bPos, bool bLonger, int p, int s);
    void ReCut(int aPos, int bPos, int cPos, bool bLonger, int s, int v);
    void Cleanup();
    void Compact();

    KxSceneKDTree& tree_;
    QuadRecord* quads_;
    int count_;
    bool ignore_;
    std::vector<int> perm_;
    int remaining_;
    int orientation_ = 0;
};

void QuadMerger::Remove(int pos)
{
    QuadRecord& q = At(pos);
    for (int a = 0; a < 3; ++a) q.boxMin[a] = FLT_MAX, q.boxMax[a] = -FLT_MAX;
    perm_[pos] = -1;
    remaining_ -= 1;
}

void QuadMerger::Sort(int begin, int end)
{
    std::stable_sort(perm_.begin() + begin, perm_.begin() + end,
                     [this](int a, int b) { return CompareQuadsForMerge(quads_, orientation_, a, b) < 0; });
}

template <class Test>
bool QuadMerger::TextureCheck(const QuadRecord& first, Test test) const
{
    if (ignore_ || first.materialKey == -1) return true;
    if (tree_.world == nullptr || tree_.world->GetMaterial(first.materialKey) == nullptr) return true;
    return test();
}

void QuadMerger::Run()
{
    Sort(0, count_);
    // Groups are runs of one axis and plane.
    for (int begin = 0; begin < count_ - 1;) {
        const QuadRecord& first = At(begin);
        int end = begin + 1;
        while (end < count_ && At(end).flatAxis == first.flatAxis && At(end).plane == first.plane) ++end;
        MergeGroup(begin, end - begin);
        begin = end;
    }
    Cleanup();
    Compact();
}

void QuadMerger::MergeGroup(int begin, int m)
{
    // Joining columns first; re-cutting only when no join is left. The orientation word runs
    // on from cycle to cycle.
    for (;;) {
        if (JoinColumns(begin, m) > 0) {
            if (m > 1) continue;
            return;
        }
        if (m < 3 || !ReCutGroup(begin, m)) return;
    }
}

int QuadMerger::JoinColumns(int begin, int& m)
{
    int total = 0;
    for (int pass = 0; pass < 2 && m >= 2; ++pass) {
        int p, s;
        MergeAxes(At(begin).flatAxis, orientation_, p, s);
        int merges = 0;
        for (int t = begin + 1; t < begin + m; ++t) {
            if (!Valid(t - 1) || !Valid(t)) continue;
            QuadRecord &a = At(t - 1), &b = At(t);
            bool lineUp = a.boxMin[p] == b.boxMin[p] && a.boxMax[p] == b.boxMax[p] && a.boxMax[s] == b.boxMin[s];
            if (!lineUp) continue;
            if (!ignore_ &&
                !(a.materialKey == b.materialKey && TextureCheck(a, [&] { return MergeQuadTextureRects(a, b); })))
                continue;
            // b grows over a: a column of equal quads collapses into its last member.
            b.boxMin[s] = a.boxMin[s];
            Remove(t - 1);
            merges += 1;
        }
        orientation_ = pass == 0 ? 1 : 0;
        Sort(begin, begin + m);
        m -= merges;
        total += merges;
    }
    return total;
}

bool QuadMerger::ReCutGroup(int begin, int& m)
{
    bool changed = false;
    for (int pass = 0; pass < 2; ++pass) {
        int removed = ReCutPass(begin, m);
        orientation_ = pass == 0 ? 1 : 0;
        Sort(begin, begin + m);
        m -= removed;
        changed = changed || removed > 0;
        if (pass == 1 || m < 3 || removed > 0) break;
    }
    return changed;
}

int QuadMerger::ReCutPass(int begin, int m)
{
    int flatAxis = At(begin).flatAxis;
    int v = InPlaneV(flatAxis);
    int p, s;
    MergeAxes(flatAxis, orientation_, p, s);
    int removed = 0;
    int end = begin + m;
    for (int t = begin + 1; t < end - 1;) {
        int aPos = t - 1, bPos = t;
        if (!Valid(aPos) || !Valid(bPos)) {
            t += 1;
            continue;
        }
        QuadRecord &a = At(aPos), &b = At(bPos);
        if (!(a.boxMin[p] == b.boxMin[p] && a.boxMax[s] == b.boxMin[s] && SameMaterial(a, b))) {
            t += 1;
            continue;
        }

        // Same length along p: a grows over b and takes the joined texture rectangle.
        if (a.boxMax[p] == b.boxMax[p]) {
            bool joined = false;
            if (!TextureCheck(a, [&] { return joined = MergeQuadTextureRects(a, b); })) {
                t += 1;
                continue;
            }
            a.boxMax[s] = b.boxMax[s];
            if (joined) std::copy(b.texRect, b.texRect + 4, a.texRect);
            Remove(bPos);
            removed += 1;
            t += 2;
            continue;
        }

        // An L: the shorter of a and b with a third quad beside it, as long as the other.
        bool bLonger = a.boxMax[p] < b.boxMax[p];
        t += 1;
        int cPos = FindThird(t, end, aPos, bPos, bLonger, p, s);
        if (cPos >= 0) {
            ReCut(aPos, bPos, cPos, bLonger, s, v);
            removed += 1;
        }
    }
    return removed;
}

int QuadMerger::FindThird(int from, int end, int aPos, int bPos, bool bLonger, int p, int s)
{
    QuadRecord &a = At(aPos), &b = At(bPos);
    for (int x = from; x < end; ++x) {
        if (!Valid(x)) continue;
        QuadRecord& c = At(x);
        if (!SameMaterial(c, a)) continue;
        bool fits;
        if (bLonger) {
            if (c.boxMin[p] > a.boxMax[p]) break;
            fits = c.boxMax[s] == b.boxMin[s] && c.boxMin[p] == a.boxMax[p] && c.boxMax[p] == b.boxMax[p];
        } else {
            if (c.boxMin[p] > b.boxMax[p]) break;
            fits = c.boxMin[s] == a.boxMax[s] && c.boxMin[p] == b.boxMax[p] && c.boxMax[p] == a.boxMax[p];
        }
        if (fits && TextureCheck(a, [&] { return QuadsHaveExtents(a, b, c); })) return x;
    }
    return -1;
}

void QuadMerger::ReCut(int aPos, int bPos, int cPos, bool bLonger, int s, int v)
{
    QuadRecord &a = At(aPos), &b = At(bPos), &c = At(cPos);
    // The texture coordinate that runs along s, at the rectangle's low and high corner.
    int x0 = s == v ? 1 : 0, x1 = x0 + 2;
    auto width = [&](const QuadRecord& q) { return q.texRect[x1] - q.texRect[x0]; };
    if (bLonger) {
        // a and c side by side under b: the shorter moves into b, the other is cut back.
        if (c.boxMin[s] >= a.boxMin[s]) {
            float d = width(c);
            b.boxMin[s] = c.boxMin[s], a.boxMax[s] = c.boxMin[s];
            b.texRect[x0] -= d, a.texRect[x1] -= d;
            Remove(cPos);
        } else {
            float d = width(a);
            b.boxMin[s] = a.boxMin[s], c.boxMax[s] = a.boxMin[s];
            b.texRect[x0] -= d, c.texRect[x1] -= d;
            Remove(aPos);
        }
    } else {
        // b and c side by side over a.
        if (c.boxMax[s] <= b.boxMax[s]) {
            float d = width(c);
            a.boxMax[s] = c.boxMax[s], b.boxMin[s] = c.boxMax[s];
            a.texRect[x1] += d, b.texRect[x0] += d;
            Remove(cPos);
        } else {
            float d = width(b);
            a.boxMax[s] = b.boxMax[s], c.boxMin[s] = b.boxMax[s];
            a.texRect[x1] += d, c.texRect[x0] += d;
            Remove(bPos);
        }
    }
}

void QuadMerger::Cleanup()
{
    // Unused quads go, and so does a quad that lies inside another of its plane.
    for (int x = 0; x < count_; ++x) {
        if (!Valid(x)) continue;
        if (At(x).used == 0) {
            Remove(x);
            continue;
        }
        for (int y = x + 1; y < count_; ++y) {
            if (!Valid(y)) continue;
            const QuadRecord &a = At(x), &b = At(y);
            if (b.flatAxis != a.flatAxis || b.plane != a.plane) break;
            if (BoxInside(a, b)) {
                Remove(x);
                break;
            }
            if (BoxInside(b, a)) Remove(y);
        }
    }
}

void QuadMerger::Compact()
{
    // The survivors, renumbered in sort order.
    std::vector<QuadRecord> kept;
    kept.reserve(static_cast<std::size_t>(remaining_));
    for (int x = 0; x < count_; ++x)
        if (Valid(x)) kept.push_back(At(x));
    std::copy(kept.begin(), kept.begin() + remaining_, quads_);
    tree_.quadRecordCount = remaining_;
}

}  // namespace

bool MergeQuadTextureRects(const QuadRecord& a, QuadRecord& b)
{
    const float *ta = a.texRect;
    float* tb = b.texRect;
    // Equal s ranges (up to whole repeats) join along t; otherwise equal t ranges along s.
    if (Near(ta[0], tb[0])) {
        if (!(Near(ta[2], tb[2]) && Near(tb[1], ta[3]))) return false;
        tb[3] = ta[3] + tb[3] - tb[1];
        tb[1] = ta[1];
        return true;
    }
    if (!(Near(ta[1], tb[1]) && Near(ta[3], tb[3]) && Near(tb[0], ta[2]))) return false;
    tb[2] = ta[2] + tb[2] - tb[0];
    tb[0] = ta[0];
    return true;
}

bool QuadsHaveExtents(const QuadRecord& a, const QuadRecord& b, const QuadRecord& c)
{
    for (const QuadRecord* q : {&a, &b, &c}) {
        int u = InPlaneU(q->flatAxis), v = InPlaneV(q->flatAxis);
        if (q->boxMax[u] == q->boxMin[u] || q->boxMax[v] == q->boxMin[v]) return false;
    }
    return true;
}

int CompareQuadsForMerge(const QuadRecord* quads, int orientation, int a, int b)
{
    // Removed entries sort last.
    if (a < 0 || b < 0) return (a < 0) - (b < 0);
    const QuadRecord &qa = quads[a], &qb = quads[b];
    if (qa.flatAxis != qb.flatAxis) return qa.flatAxis < qb.flatAxis ? -1 : 1;
    if (int c = CompareFloats(qa.plane, qb.plane)) return c;
    int p, s;
    MergeAxes(qa.flatAxis, orientation, p, s);
    if (int c = CompareFloats(qa.boxMin[p], qb.boxMin[p])) return c;
    if (int c = CompareFloats(qa.boxMin[s], qb.boxMin[s])) return c;
    return CompareFloats(qa.boxMax[p], qb.boxMax[p]);
}

void MergeQuads(KxSceneKDTree& tree, int ignoreMaterial)
{
    if (tree.quadRecordCount < 2) return;
    QuadMerger(tree, ignoreMaterial).Run();
}
