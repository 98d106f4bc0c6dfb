// The split search of one cell: candidate planes on the clipped triangle extents, binned,
// counted on both sides and priced by the surface-area cost.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <limits>
#include <vector>
#include <cmath>

#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/Kernel/BuilderGeometry.h"
#include "kxtrace/Kernel/KDTreeBuilder.h"

namespace {

/// A cell thinner than this on an axis is never split on it.
constexpr double kThinAxis = 1.1920928955078125e-05;
/// Relative width of a sliver cut off next to a face.
constexpr double kSliverRatio = 1.1920928955078125e-05;
/// Marks a count whose power is not in the table yet.
constexpr float kUnformedPower = std::numeric_limits<float>::quiet_NaN();
/// The line of the allocation-failure exit of the work arrays.
constexpr int kWorkArrayFailureLine = 2748;

/// count rounded up to a multiple of 4 when leaf counts are aligned to packets.
int AlignedCount(int count, int align)
{
    return align ? (count + 3) & ~3 : count;
}

/// Whether the sweeps of a cell of n triangles take each triangle's own range, unclipped.
int Unclipped(const KDTreeBuildParams& p, int n)
{
    return p.activeProjectionsThreshold != 0 && n >= p.activeProjectionsThreshold;
}

/// Whether axis k of the cell is thick enough to be swept (a NaN extent is swept).
bool ThickAxis(const SplitResult& r, int k)
{
    return !(r.boxMax[k] - r.boxMin[k] < kThinAxis);
}

/// Which side a flat triangle lying in candidate plane j goes to.
enum class Side { kLeft, kRight };

/// One sweep over axis k: its candidates, counts and choice.
class AxisSweep {
public:
    AxisSweep(KDTreeBuilder& builder, SplitResult& result, const KDTreeBuildParams& params, int k, int n)
        : b_(builder),
          r_(result),
          p_(params),
          k_(k),
          o1_((k + 1) % 3),
          o2_((k + 2) % 3),
          n_(n),
          lo_(result.boxMin[k]),
          hi_(result.boxMax[k]),
          bins_(std::clamp(params.nbins, 1, kMaxBins)),
          width_((hi_ - lo_) / bins_),
          c_(builder.candidatePosition),
          leftIndex_(builder.leftIndex + k * n),
          rightIndex_(builder.rightIndex + k * n),
          low_(builder.axesLow ? builder.axesLow + k * n : builder.extentLow),
          high_(builder.axesHigh ? builder.axesHigh + k * n : builder.extentHigh)
    {
    }

    /// Runs the steps; false when this axis yields nothing and the result is unchanged.
    bool Run(const KxVec3<float>* vertices, int given, int flatAxes)
    {
        if (!ThickAxis(r_, k_)) return false;
        PlaceCandidates(vertices);
        if (!CompactCandidates()) return false;
        if (!Classify()) return false;
        SideCounts();
        int chosen = given ? NearestCandidate() : CheapestCandidate(flatAxes);
        if (chosen < 0) return false;
        Evaluate(chosen, given);
        return true;
    }

private:
    float CountPower(int count);
    int Bin(double e) const { return std::clamp(static_cast<int>(std::floor((e - lo_) / width_)), 0, bins_ - 1); }
    /// The bin of a triangle end within the cell's range; 0 for one outside it (a NaN),
    /// which takes part in no sweep.
    int EndBin(double e) const { return e >= lo_ && e <= hi_ ? Bin(e) : 0; }
    /// Whether slot s holds a candidate; an empty one takes any end offered to it.
    bool Filled(int s) const { return (filled_[s / 64] >> (s % 64) & 1) != 0; }
    /// Stores a candidate in slot s and marks the slot as filled.
    void Fill(int s, double e)
    {
        c_[s] = e;
        filled_[s / 64] |= std::uint64_t{1} << (s % 64);
    }

    void PlaceCandidates(const KxVec3<float>* vertices);
    void OfferEnd(double e, int bin);
    bool CompactCandidates();
    bool Classify();
    Side FlatSide(int j) const;
    int FirstAbove(double lo, int start) const;
    int LastBelow(double hi, int start) const;
    void SideCounts();
    int CheapestCandidate(int flatAxes);
    int NearestCandidate() const;
    void Evaluate(int j, int given);

    KDTreeBuilder& b_;
    SplitResult& r_;
    const KDTreeBuildParams& p_;
    const int k_, o1_, o2_, n_;
    const double lo_, hi_;  ///< the cell's range on the axis
    const int bins_;
    const double width_;
    double* c_;  ///< bin boundary slots, then, compacted in place, the candidates
    int* leftIndex_;
    int* rightIndex_;
    const double* low_;  ///< the triangles' clipped extents on the axis
    const double* high_;
    /// Which of the bins + 1 slots hold a candidate, one bit each: compaction visits only
    /// those, since in the many small cells near the leaves most slots stay empty.
    std::uint64_t filled_[(kMaxBins + 64) / 64] = {};
    int last_ = -1;         ///< index of the last candidate
    bool coplanar_ = true;  ///< every triangle so far flat and in the same plane
    int planar_ = 0, atFirst_ = 0, atLast_ = 0;
    bool chosenFlatCut_ = false;
};

/// Extents of every triangle, bounds, and the candidate slots at the bin boundaries.
void AxisSweep::PlaceCandidates(const KxVec3<float>* vertices)
{
    if (!b_.axesLow) {
        const int unclipped = Unclipped(p_, n_);
        double extent[2];
        for (int i = 0; i < n_; ++i)
            b_.ClippedTriangleExtent(unclipped, extent, vertices, i, k_, o1_, o2_, r_.centreCandidate[k_]);
    }
    float previousPlane = 0;
    for (int i = 0; i < n_; ++i) {
        const double lo = low_[i], hi = high_[i];

        // Rounded outwards: the float bounds must still hold every clipped triangle.
        b_.tightBounds.min[k_] = std::min(b_.tightBounds.min[k_], RoundDownToFloat(lo));
        b_.tightBounds.max[k_] = std::max(b_.tightBounds.max[k_], RoundUpToFloat(hi));

        const float plane = static_cast<float>(lo);
        coplanar_ = coplanar_ && lo == hi && (i == 0 || plane == previousPlane);
        previousPlane = plane;

        if (lo <= lo_) Fill(0, lo_);
        if (hi >= hi_) Fill(bins_, hi_);
        // The classification needs the same bins: they wait in the side arrays it overwrites.
        const int binLow = EndBin(lo), binHigh = EndBin(hi);
        leftIndex_[i] = binLow;
        rightIndex_[i] = binHigh;
        OfferEnd(lo, binLow);
        OfferEnd(hi, binHigh);
    }
}

/// A triangle end strictly inside the cell: the lower boundary of its bin keeps the
/// smallest end seen, the upper boundary the end nearest to it.
void AxisSweep::OfferEnd(double e, int j)
{
    if (!(e > lo_ && e < hi_)) return;
    const double base = lo_ + j * width_, upper = base + width_;
    if (!Filled(j) || c_[j] - base > e - base) Fill(j, e);
    if (!Filled(j + 1) || std::fabs(c_[j + 1] - upper) > upper - e) Fill(j + 1, e);
}

/// Merges the filled slots into the strictly increasing candidate list and maps every bin
/// boundary to the first candidate at or after it, so that each lookup starts in range.
bool AxisSweep::CompactCandidates()
{
    int* boundary = b_.boundaryCandidate;
    last_ = -1;
    int unset = 0;  // the first boundary not yet mapped
    for (int word = 0; word <= bins_ / 64; ++word) {
        for (std::uint64_t bits = filled_[word]; bits != 0; bits &= bits - 1) {
            const int s = 64 * word + std::countr_zero(bits);
            // Empty slots before s map to the candidate that comes next.
            std::fill(boundary + unset, boundary + s, last_ + 1);
            // Equal slots merge; one that rounding left below its predecessor merges too,
            // keeping the list sorted.
            const double slot = c_[s];
            if (last_ < 0 || slot > c_[last_]) c_[++last_] = slot;
            boundary[s] = last_;
            unset = s + 1;
        }
    }
    std::fill(boundary + unset, boundary + bins_ + 1, last_ + 1);
    if (last_ < 0) return false;
    for (int s = 0; s <= bins_; ++s) boundary[s] = std::min(boundary[s], last_);
    boundary[bins_ + 1] = boundary[bins_];
    b_.candidateCount = last_ + 1;
    return true;
}

/// The smallest j with c[j] > lo (last + 1 when none), searched from `start`.
int AxisSweep::FirstAbove(double lo, int start) const
{
    int j = std::clamp(start, 0, last_ + 1);
    while (j > 0 && c_[j - 1] > lo) --j;
    while (j <= last_ && c_[j] <= lo) ++j;
    return j;
}

/// The largest j with c[j] < hi (-1 when none), searched from `start`.
int AxisSweep::LastBelow(double hi, int start) const
{
    int j = std::clamp(start, -1, last_);
    while (j < last_ && c_[j + 1] < hi) ++j;
    while (j >= 0 && c_[j] >= hi) --j;
    return j;
}

/// A triangle lying in candidate plane j goes to one side only: in the lower half of the
/// cell to the left, unless it is the first candidate above the face in a mixed cell; in the
/// upper half to the right, unless it is the last candidate below the face in a mixed cell.
Side AxisSweep::FlatSide(int j) const
{
    const double plane = c_[j];
    if (hi_ - plane > plane - lo_) return plane == lo_ || j > 0 || coplanar_ ? Side::kLeft : Side::kRight;
    return plane < hi_ && j == last_ && !coplanar_ ? Side::kLeft : Side::kRight;
}

/// The first candidate whose left side and the last whose right side hold each triangle.
bool AxisSweep::Classify()
{
    std::fill(b_.leftCount, b_.leftCount + last_ + 1, 0);
    std::fill(b_.rightCount, b_.rightCount + last_ + 1, 0);
    const int* boundary = b_.boundaryCandidate;
    int lost = 0;
    for (int i = 0; i < n_; ++i) {
        const double lo = low_[i], hi = high_[i];
        int& left = leftIndex_[i];
        int& right = rightIndex_[i];
        const int binLow = left, binHigh = right;  // as PlaceCandidates left them
        // Written so that a NaN extent also takes no part.
        if (!(lo >= lo_ && hi <= hi_)) {
            left = right = -1;
            ++lost;
            continue;
        }
        const bool flat = lo == hi;
        if (flat) {
            ++planar_;
            atFirst_ += lo == c_[0];
            atLast_ += hi == c_[last_];
        }
        left = FirstAbove(lo, boundary[binLow + 1]);
        right = LastBelow(hi, boundary[binHigh]);
        if (flat && left > 0 && c_[left - 1] == lo) {
            const int j = left - 1;
            if (FlatSide(j) == Side::kLeft) {
                left = j;
                right = j - 1;
            } else {
                left = j + 1;
                right = j;
            }
        }
        if (left <= last_) ++b_.leftCount[left];
        if (right >= 0) ++b_.rightCount[right];
        if (left > last_ && right < 0) ++lost;
    }

    // Every triangle must count on some side: a lost one would reach neither child.
    int sumLeft = 0, sumRight = 0;
    for (int j = 0; j <= last_; ++j) sumLeft += b_.leftCount[j], sumRight += b_.rightCount[j];
    if (lost > 0 || planar_ + sumLeft < n_ || planar_ + sumRight < n_) {
        report("failure npols=%i; an=%i; nsplits=%i k=%i j=%i embedded=%i\n", n_, k_, last_, sumLeft, sumRight,
               planar_);
        return false;
    }
    return true;
}

/// Turns the per-candidate counts into side counts: NL[j] holds the triangles left of
/// candidate j, NR[j] those right of it.
void AxisSweep::SideCounts()
{
    int* nl = b_.leftCount;
    int* nr = b_.rightCount;
    for (int j = 1; j <= last_; ++j) nl[j] += nl[j - 1];
    for (int j = last_ - 1; j >= 0; --j) nr[j] += nr[j + 1];
    if (c_[0] == lo_) nl[0] = atFirst_;
    if (c_[last_] == hi_) nr[last_] = atLast_;
}

/// count^nmetric in single precision, as std::pow forms it, from the builder's table.
float AxisSweep::CountPower(int count)
{
    std::vector<float>& table = b_.countPowers;
    // A changed exponent invalidates the table; bitwise compare, as NaN never equals itself.
    if (std::bit_cast<std::uint32_t>(b_.countPowerExponent) != std::bit_cast<std::uint32_t>(p_.nmetric)) {
        table.clear();
        b_.countPowerExponent = p_.nmetric;
    }
    const std::size_t index = static_cast<std::size_t>(count);
    if (index >= table.size()) table.resize(std::max(index + 1, 2 * table.size()), kUnformedPower);
    float& power = table[index];
    if (std::isnan(power)) power = std::pow(static_cast<float>(count), p_.nmetric);
    return power;
}

/// The candidate of the lowest cost with the exponents nmetric and ametric; -1 when every
/// candidate is ruled out. Ties keep the lowest candidate.
int AxisSweep::CheapestCandidate(int flatAxes)
{
    const double d = static_cast<double>(p_.delta);
    const double e1 = r_.extent[o1_] + d, e2 = r_.extent[o2_] + d;
    const double sliver = std::max(r_.extent[k_], 1.0) * kSliverRatio;
    const bool quads = (b_.quads & 1) != 0;
    const int* nl = b_.leftCount;
    const int* nr = b_.rightCount;
    // The per-side cost: area^ametric * (count^nmetric * triangle/cell cost ratio + 1), all
    // in single precision.
    // With the usual exponent 1 the area term is the area itself, as pow returns it exactly.
    const bool linearArea = p_.ametric == 1.0f;
    auto sideCost = [&](float area, int count) {
        const float countTerm = CountPower(AlignedCount(count, b_.alignLeafCounts));
        const float areaTerm = linearArea ? area : std::pow(area, p_.ametric);
        return areaTerm * (countTerm * p_.avgTriProcessing / p_.avgRecProcessing + 1);
    };

    double best = DBL_MAX;
    int chosen = -1;
    for (int j = 0; j <= last_; ++j) {
        const double dl = c_[j] - lo_, dr = hi_ - c_[j];
        // A plane on a face of the cell cuts nothing off unless triangles lie in that face.
        if (dl == 0 || dr == 0) {
            if (p_.need3D || flatAxes) continue;
            if (dl == 0 && nr[j] == n_) continue;
            if (dr == 0 && nl[j] == n_) continue;
        }

        // Thin empty slabs are not worth a cell, except a flat cut in quads mode.
        bool flatCut = false;
        const double range = hi_ - lo_;
        const double thinEmpty = static_cast<double>(p_.minEmptyCellRatio);
        if ((nr[j] == n_ && dl / range <= thinEmpty) || (nl[j] == n_ && dr / range <= thinEmpty)) {
            if (!(quads && ((j == 0 && atFirst_ > 0) || (j == last_ && atLast_ > 0)))) continue;
            flatCut = true;
        }

        const double dL = dl + d, dR = dr + d;
        const float areaLeft = static_cast<float>(e1 * e2 + e2 * dL + e1 * dL);
        const float areaRight = static_cast<float>(e2 * dR + e1 * e2 + e1 * dR);
        float cost = sideCost(areaLeft, nl[j]) + sideCost(areaRight, nr[j]);
        if ((nl[j] == 0 || nr[j] == 0) && !flatCut) cost *= p_.spaceBias;
        const double gain = double(cost) - r_.leafCost + r_.nodeCost;

        // A split that costs more than the leaf must not cut a sliver off a face.
        if (gain > 0 && ((dl > 0 && dl < sliver && nr[j] > 0) || (dr > 0 && dr < sliver && nl[j] > 0))) continue;

        if (gain < best) {
            best = gain;
            chosen = j;
            chosenFlatCut_ = flatCut;
        }
    }
    return chosen;
}

/// The candidate nearest the given position, the lowest on ties.
int AxisSweep::NearestCandidate() const
{
    int chosen = 0;
    for (int j = 1; j <= last_; ++j)
        if (std::fabs(c_[j] - r_.splitPosition) < std::fabs(c_[chosen] - r_.splitPosition)) chosen = j;
    return chosen;
}

/// The plain surface-area cost of candidate j in double precision, compared across axes.
void AxisSweep::Evaluate(int j, int given)
{
    const double d = static_cast<double>(p_.delta);
    const double e1 = r_.extent[o1_] + d, e2 = r_.extent[o2_] + d;
    const double dL = c_[j] - lo_ + d, dR = hi_ - c_[j] + d;
    const int countLeft = b_.leftCount[j], countRight = b_.rightCount[j];
    const double tri = static_cast<double>(p_.avgTriProcessing), rec = static_cast<double>(p_.avgRecProcessing);
    double cost = (AlignedCount(countLeft, b_.alignLeafCounts) * tri + rec) * (e1 * e2 + e1 * dL + e2 * dL) +
                  (AlignedCount(countRight, b_.alignLeafCounts) * tri + rec) * (e1 * e2 + e1 * dR + e2 * dR);
    if ((countLeft == 0 || countRight == 0) && !chosenFlatCut_) cost *= double(p_.spaceBias);
    cost = cost - r_.leafCost + r_.nodeCost;

    if (cost < r_.bestCost || given) {
        r_.candidateIndex = j;
        r_.splitPosition = c_[j];
        r_.axis = k_;
        r_.bestCost = cost;
        b_.nLeft = countLeft;
        b_.nRight = countRight;
    }
}

/// The result record for a new cell: its box, no split yet, and the two reference costs.
void InitialiseResult(SplitResult& r, const KDTreeBuildParams& p, int n, int alignLeafCounts, const TKxBox<double>& box)
{
    for (int a = 0; a < 3; ++a) {
        r.boxMin[a] = box.min[a];
        r.boxMax[a] = box.max[a];
        r.extent[a] = box.max[a] - box.min[a];
        r.centreCandidate[a] = DBL_MAX;
    }
    r.bestCost = DBL_MAX;
    r.axis = -1;
    // Half the surface area of the box grown by delta.
    const double d = static_cast<double>(p.delta);
    const double e0 = r.extent[0] + d, e1 = r.extent[1] + d, e2 = r.extent[2] + d;
    const double area = e0 * e2 + e1 * e2 + e0 * e1;
    const double tri = static_cast<double>(p.avgTriProcessing), rec = static_cast<double>(p.avgRecProcessing);
    r.nodeCost = area * rec;
    r.leafCost = (AlignedCount(n, alignLeafCounts) * tri + rec) * area;
}

}  // namespace

SplitResult* KDTreeBuilder::SweepSplitDimension(int axis, const KDTreeBuildParams& p, const KxVec3<float>* vertices,
                                                int /*vertexCount*/, int n, const TKxBox<double>& box, int given,
                                                int flatAxes)
{
    SplitResult& result = searchResult;
    if (axis < 0)
        InitialiseResult(result, p, n, alignLeafCounts, box);
    else
        AxisSweep(*this, result, p, axis, n).Run(vertices, given, flatAxes);
    return &result;
}

void KDTreeBuilder::FindBestSplit(const KxVec3<float>* vertices, int vertexCount, int n, const TKxBox<double>& box,
                                  int flatAxes, int alignCounts, int& axis, double& position,
                                  double centreCandidates[3], unsigned char* leftFlags, unsigned char* rightFlags,
                                  int& nLeftOut, int& nRightOut, float& costRatio, int given)
{
    // Work arrays for the n triangles of the cell, detached on every way out.
    const std::size_t count = static_cast<std::size_t>(std::max(n, 0));
    SearchStorage& storage = searchStorage;
    if (count > storage.capacity || !storage.left) {
        storage.left.reset();  // the old arrays go first: the peak holds one set only
        storage.right.reset();
        storage.left = kx::MakeAligned<int>(3 * count);
        storage.right = kx::MakeAligned<int>(3 * count);
        if (!storage.left || !storage.right) BuilderAllocationFailure(kWorkArrayFailureLine);
        storage.capacity = count;
    }
    // The extents of one axis at a time, or of three when clipped at once: the large cells
    // near the root sweep their axes on three threads, each with its own.
    auto reserveExtents = [&](std::size_t entries) {
        if (entries > storage.extentCapacity || !storage.low) {
            storage.low.reset();
            storage.high.reset();
            storage.low = kx::MakeAligned<double>(entries);
            storage.high = kx::MakeAligned<double>(entries);
            if (!storage.low || !storage.high) BuilderAllocationFailure(kWorkArrayFailureLine);
            storage.extentCapacity = entries;
        }
        extentLow = storage.low.get();
        extentHigh = storage.high.get();
    };
    struct Detach {
        KDTreeBuilder& builder;
        ~Detach()
        {
            builder.leftIndex = builder.rightIndex = nullptr;
            builder.extentLow = builder.extentHigh = nullptr;
            builder.axesLow = builder.axesHigh = nullptr;
        }
    } detach{*this};
    leftIndex = storage.left.get();
    rightIndex = storage.right.get();
    reserveExtents(count);

    // The searches.
    alignLeafCounts = alignCounts;
    SplitResult& result = *SweepSplitDimension(-1, params, vertices, vertexCount, n, box, 0, flatAxes);
    if (!given) {
        const bool swept = axis < 0 && SweepAxesConcurrently(vertices, vertexCount, n, box, flatAxes);
        if (axis < 0 && !swept) {
            // All axes on this thread: each triangle is clipped to the cell once for the three.
            const bool thick[3] = {ThickAxis(result, 0), ThickAxis(result, 1), ThickAxis(result, 2)};
            reserveExtents(3 * count);
            ClipToCellOnAxes(Unclipped(params, n), vertices, n, thick, extentLow, extentHigh);
            axesLow = extentLow;
            axesHigh = extentHigh;
        }
        for (int k = 0; k < 3 && !swept; ++k)
            if (axis < 0 || axis == k) SweepSplitDimension(k, params, vertices, vertexCount, n, box, 0, flatAxes);
    } else if (axis >= 0 && axis < 3) {
        result.splitPosition = position;
        SweepSplitDimension(axis, params, vertices, vertexCount, n, box, given, flatAxes);
    }

    // The winner's side flags.
    if (result.axis < 0) {
        std::copy(result.centreCandidate, result.centreCandidate + 3, centreCandidates);
        axis = -1;
        return;
    }
    const int* leftOf = leftIndex + result.axis * n;
    const int* rightOf = rightIndex + result.axis * n;
    const int k = result.candidateIndex;
    for (int i = 0; i < n; ++i) {
        leftFlags[i] = leftOf[i] != -1 && leftOf[i] <= k;
        rightFlags[i] = rightOf[i] != -1 && rightOf[i] >= k;
    }
    nLeftOut = nLeft;
    nRightOut = nRight;
    costRatio = static_cast<float>(result.bestCost / result.leafCost);
    position = result.splitPosition;
    axis = result.axis;
}
