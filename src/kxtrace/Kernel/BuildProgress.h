#pragma once
// The state of one build that every cell of it shares.
#include <memory>

/// How far a build has run into the bound on its size (StructureBound).
enum class SizeStage {
    kFree,       ///< within the bound: the rules alone decide
    kCorrected,  ///< the structure-size correction steers the rest of the build
    kStopped,    ///< no further cell is split
};

/// Shared by all cells of one build and reset at its root. The side flags are written by
/// each split search for the positions of the cell's list and read by that cell's partition,
/// before its children search again.
struct BuildProgress {
    std::unique_ptr<unsigned char[]> goesLeft;   ///< per list position: the triangle goes left
    std::unique_ptr<unsigned char[]> goesRight;  ///< per list position: it goes right
    int cellsDone = 0;                           ///< cells created, the root included
    int refsToDo = 0;                            ///< triangle references in cells not yet visited
    int cellCounter = 0;                         ///< the last cell number handed out
    long long leafReferences = 0;                ///< triangle references put in leaves
    /// Cells since the last check point of the structure-size correction.
    int checkCounter = 0;
    /// Of cellsDone and leafReferences, what the build's thread budget has been told.
    int cellsTold = 0;
    long long referencesTold = 0;
    /// The process's leaf entries when the build began: the correction judges the work still
    /// to do by this build's leaves alone, so that earlier builds do not steer it.
    int leafEntriesBefore = 0;
    SizeStage sizeStage = SizeStage::kFree;
    /// A worker's subtree outgrew the bound, or the build's size is steered now: what it
    /// builds would differ from the build in cell order, which will make it itself.
    bool abandoned = false;
    float rootVolume = 0;
    float rootArea = 0;
};
