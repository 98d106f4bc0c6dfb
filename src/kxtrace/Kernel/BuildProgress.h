#pragma once
// The state of one build that every cell of it shares.
#include <memory>

/// Shared by all cells of one build and reset at its root. The side flags are written by
/// each split search for the positions of the cell's list and read by that cell's partition,
/// before its children search again.
struct BuildProgress {
    std::unique_ptr<unsigned char[]> goesLeft;   ///< per list position: the triangle goes left
    std::unique_ptr<unsigned char[]> goesRight;  ///< per list position: it goes right
    int cellsDone = 0;                           ///< cells created, the root included
    int refsToDo = 0;                            ///< triangle references in cells not yet visited
    int cellCounter = 0;                         ///< the last cell number handed out
    float rootVolume = 0;
    float rootArea = 0;
};
