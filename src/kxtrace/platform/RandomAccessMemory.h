#pragma once
// Memory for data that the walks read at random: the tree's node block and its records.
#include <cstddef>

#include "kxtrace/common/AlignedMemory.h"

namespace kx::platform {

/// `bytes` of 64-byte-aligned storage, or null when memory is short. A tree walk touches one
/// node here and one record there, so with small pages nearly every such read would also
/// miss the address translation cache: a large block starts on a huge-page boundary and asks
/// the kernel for huge pages. Where it gives none, the block works as any other. Free it with
/// `AlignedFree` (or let the pointer do it).
AlignedPtr<unsigned char> AllocateForRandomReads(std::size_t bytes);

}  // namespace kx::platform
