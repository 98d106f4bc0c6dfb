#pragma once
// What the cell subdivision produced, counted over every build of the process: node and leaf
// counts, leaf sizes weighted by cell area, depths, empty space, and one row per leaf reason.
#include <iosfwd>

/// The number of slots of the per-reason tables: a leaf reason is a character below 'z'.
inline constexpr int kLeafReasonSlots = 122;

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
    /// an occluder leaf), its depth, and its cell's surface area and volume.
    void CountLeaf(char reason, int n, int contribution, int depth, float area, float volume);
};

/// The nine-character table label of a leaf reason; "?" for a code the table does not know.
const char* LeafReasonLabel(char reason);
