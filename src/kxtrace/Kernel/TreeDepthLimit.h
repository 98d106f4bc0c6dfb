#pragma once
// The depth limit that the builder keeps and that every walk relies on.

/// The hard limit on inner nodes along any root-to-leaf path. The builder never exceeds it,
/// the loader refuses a file that does, and every traversal stack is sized by it.
inline constexpr int kMaxTreeDepth = 100;
