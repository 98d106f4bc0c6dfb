#pragma once
// What the cell subdivision produced, counted over every build of the process: node and leaf
// counts, leaf sizes weighted by cell area, depths, empty space, and one row per leaf reason.
#include <iosfwd>
#include <vector>

/// The number of slots of the per-reason tables: a leaf reason is a character below 'z'.
inline constexpr int kLeafReasonSlots = 122;

/// The terms of the float sums of the statistics, kept in the order the leaves were counted
/// so that they can be added later: a float sum depends on the order of its terms.
struct LeafSumTerms {
    std::vector<float> sizeArea;  ///< per leaf with entries: entries times surface area
    std::vector<float> area;      ///< per leaf with entries: its surface area
    std::vector<float> volume;    ///< per empty leaf: its volume
};

/// Counters that the cell subdivision adds to at every leaf and split. The record starts at
/// zero when the program starts and is never reset, so several builds accumulate.
struct BuildStatistics {
    int nonEmptyLeaves = 0;
    int leafEntries = 0;    ///< listed triangles of ordinary leaves, plus 1 per occluder leaf
    float sizeAreaSum = 0;  ///< each leaf's entry contribution times its surface area
    float areaSum = 0;      ///< surface area of the leaves that contributed entries
    int maxDepth = 0;
    int depthSum = 0;
    int emptyLeaves = 0;
    int innerNodes = 0;     ///< splits made, including those later revoked
    float emptyVolume = 0;  ///< summed empty-leaf volume; relative to the root after a build
    float maxEmptyVolume = 0;
    int reasonCount[kLeafReasonSlots] = {};  ///< leaves per reason character
    int reasonSize[kLeafReasonSlots] = {};   ///< their summed triangle counts
    int reasonMax[kLeafReasonSlots] = {};    ///< their largest triangle count

    /// Prints the record to `out` (standard output by default): the nine summary lines and
    /// the table of the reasons that occurred. Floats appear in fixed notation with the
    /// stream's precision; the stream's format flags are left as they were. A record without
    /// non-empty leaves prints its mean sizes as the stream prints a NaN (0/0 is not guarded).
    void PrintBuildStatistics(std::ostream& out) const;
    void PrintBuildStatistics() const;

    /// Counts one leaf: its reason, its n triangles, the entries it contributes (n, or 1 for
    /// an occluder leaf), its depth, and its cell's surface area and volume. With `deferred`,
    /// the terms of the float sums and of the largest empty volume go there instead.
    void CountLeaf(char reason, int n, int contribution, int depth, float area, float volume,
                   LeafSumTerms* deferred = nullptr);
    /// Adds the counts of `other`, whose float terms were deferred: counts and sums of
    /// integers add up, maxima take the larger.
    void AddCounts(const BuildStatistics& other);
    /// Adds deferred terms, in their order.
    void AddTerms(const LeafSumTerms& terms);
};

/// The nine-character table label of a leaf reason; "?" for a code the table does not know.
const char* LeafReasonLabel(char reason);
