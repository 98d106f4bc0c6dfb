/*
 * Tallies what kd-tree subdivision produced and prints the tally. CountLeaf takes in one leaf at a
 * time, adding integers at once and float terms either directly or into a LeafSumTerms. A record
 * counted the second way is merged in two halves, AddCounts for the integers and AddTerms for the
 * floats, and needs both. Feeding the terms back in leaf order gives the same float sums as
 * counting directly.
 */
#include "kxtrace/Kernel/BuildStatistics.h"

#include <algorithm>
#include <iostream>

#include "kxtrace/Kernel/BuilderProcessState.h"
#include "kxtrace/Kernel/StreamFormat.h"

BuilderProcessState& BuilderProcess()
{
    // Created on the first call and shared by every later one, so it does not depend on the order
    // in which source files are initialised.
    static BuilderProcessState state;
    return state;
}

const char* LeafReasonLabel(char reason)
{
    // One code per termination rule or decision step that ends a cell as a leaf.
    static constexpr struct {
        char code;
        const char* label;
    } kLabels[] = {
        {'0', "empty    "}, {'1', "1d box   "}, {'a', "area     "}, {'b', "back up  "}, {'c', "cost     "},
        {'d', "depth    "}, {'e', "too flat "}, {'f', "not found"}, {'n', "number   "}, {'o', "occluded "},
        {'p', "~boundary"}, {'r', "reduction"}, {'s', "equal    "}, {'u', "undone   "}, {'v', "revoked  "},
    };
    // The labels are padded to one width to keep the printed columns aligned.
    for (const auto& entry : kLabels)
        if (entry.code == reason) return entry.label;
    return "?";
}

void BuildStatistics::CountLeaf(char reason, int n, int contribution, int depth, float area, float volume,
                                LeafSumTerms* deferred)
{
    // Entries, weighted by the leaf's surface area: the expected triangle tests of a ray.
    leafEntries += contribution;
    // Both sums grow together, so their quotient is an area-weighted mean: 4 entries on an area of
    // 2.5 add 10 and 2.5.
    if (contribution != 0) {
        float sizeArea = static_cast<float>(contribution) * area;
        if (deferred) {
            deferred->sizeArea.push_back(sizeArea);
            deferred->area.push_back(area);
        } else {
            sizeAreaSum += sizeArea;
            areaSum += area;
        }
    }

    // Depth and the row of the leaf's reason.
    maxDepth = std::max(maxDepth, depth);
    depthSum += depth;
    // The unsigned cast prevents a negative index where char is signed, and the remainder keeps
    // the slot inside the tables. Codes below 122 keep their own value ('c' is slot 99), which
    // lets the printout turn a slot back into its character.
    int slot = static_cast<unsigned char>(reason) % kLeafReasonSlots;
    reasonCount[slot] += 1;
    reasonSize[slot] += n;
    reasonMax[slot] = std::max(reasonMax[slot], n);

    // Empty space.
    if (n != 0) {
        nonEmptyLeaves += 1;
    } else {
        emptyLeaves += 1;
        if (deferred) {
            deferred->volume.push_back(volume);
        } else {
            emptyVolume += volume;
            maxEmptyVolume = std::max(maxEmptyVolume, volume);  // a NaN makes it order-dependent
        }
    }
}

// Leaves the float fields alone: those of the other record reach this one only through its
// deferred terms.
void BuildStatistics::AddCounts(const BuildStatistics& other)
{
    nonEmptyLeaves += other.nonEmptyLeaves;
    leafEntries += other.leafEntries;
    maxDepth = std::max(maxDepth, other.maxDepth);
    depthSum += other.depthSum;
    emptyLeaves += other.emptyLeaves;
    innerNodes += other.innerNodes;
    for (int c = 0; c < kLeafReasonSlots; ++c) {
        reasonCount[c] += other.reasonCount[c];
        reasonSize[c] += other.reasonSize[c];
        reasonMax[c] = std::max(reasonMax[c], other.reasonMax[c]);
    }
}

// Adds term by term instead of adding subtotals, which could round differently.
void BuildStatistics::AddTerms(const LeafSumTerms& terms)
{
    for (float t : terms.sizeArea) sizeAreaSum += t;
    for (float t : terms.area) areaSum += t;
    for (float v : terms.volume) {
        emptyVolume += v;
        maxEmptyVolume = std::max(maxEmptyVolume, v);
    }
}

void BuildStatistics::PrintBuildStatistics(std::ostream& out) const
{
    ScopedStreamFormat keep(out);
    // Setting fixed does not clear scientific, and the two together would select hexadecimal
    // floats, hence the separate unset.
    out.setf(std::ios_base::fixed | std::ios_base::showpoint);
    out.unsetf(std::ios_base::scientific);

    // Summary. The quotients are not guarded: 0/0 prints as the stream prints a NaN.
    int leaves = nonEmptyLeaves + emptyLeaves;
    out << std::endl;
    out << "# of internal nodes =\t" << innerNodes << std::endl;
    out << "# of non-empty leafs=\t" << nonEmptyLeaves << std::endl;
    out << "# of empty leafs    =\t" << emptyLeaves << std::endl;
    out << "<non-0 leaf size>   =\t" << static_cast<float>(leafEntries) / static_cast<float>(nonEmptyLeaves)
        << std::endl;
    out << "<non-0 area-w size> =\t" << sizeAreaSum / areaSum << std::endl;
    // This mean runs over empty leaves too, unlike the two sizes above.
    out << "Average leaf depth  =\t" << static_cast<float>(depthSum) / static_cast<float>(leaves) << std::endl;
    out << "Maximum leaf depth  =\t" << maxDepth << std::endl;
    out << "empty/total volume  =\t" << emptyVolume << std::endl;
    out << "max empty/total v   =\t" << maxEmptyVolume;

    // One row per reason that occurred, in character order.
    out << std::endl << "Stat:\t\t#\t<Size>\t\tMaximum" << std::endl;
    // Skipping unused slots also keeps the mean size below from dividing by zero.
    for (int c = 0; c < kLeafReasonSlots; ++c) {
        if (reasonCount[c] == 0) continue;
        out << LeafReasonLabel(static_cast<char>(c)) << "\t" << reasonCount[c] << "\t"
            << static_cast<float>(reasonSize[c]) / static_cast<float>(reasonCount[c]) << "\t" << reasonMax[c]
            << std::endl;
    }
    out << std::endl;
}

void BuildStatistics::PrintBuildStatistics() const
{
    PrintBuildStatistics(std::cout);
}
