#pragma once
// The builder state that outlives a build: it belongs to the process, not to one tree.
#include "kxtrace/Kernel/BuildStatistics.h"

/// Everything of the builder that lasts for the whole process. Builds run one at a time,
/// and only the thread that started a build writes to the record (the threads it hands
/// subtrees to read it at most), so it has no lock.
struct BuilderProcessState {
    BuildStatistics statistics;
    /// Threads a build may keep busy with independent subtrees; 0 uses every core, up to 16.
    int buildThreads = 0;
    /// Preset cuts made for root-sized cells; at most six in the life of the process.
    int forcedSplits = 0;
    /// Textured occluder candidates analysed, numbering the mismatch diagnostics.
    int texturedCells = 0;
    /// Summed texture mismatch of the sampling diagnostic; only printed.
    float mismatchSum = 0;
};

/// The process's one record.
BuilderProcessState& BuilderProcess();

/// The most forced preset splits a process makes: one per face of the root box.
inline constexpr int kForcedPresetSplits = 6;
