#pragma once
// Aligned storage for SSE data (16 bytes), frame data and the tree block (64 bytes).
#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kx {

/// The alignment of four-lane loads and stores, and of a cache line.
inline constexpr std::size_t kSimdAlignment = 16;
inline constexpr std::size_t kCacheAlignment = 64;

/// `bytes` of storage aligned to `alignment` (a power of two), or null when memory is short.
/// Zero bytes give a valid, unique pointer: an empty array is no failure.
inline void* AlignedAlloc(std::size_t bytes, std::size_t alignment)
{
    std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded ? rounded : alignment);
}

/// Releases storage from AlignedAlloc; null is allowed and does nothing.
inline void AlignedFree(void* p) { std::free(p); }

/// The deleter of AlignedPtr: AlignedFree, without running element destructors.
struct AlignedDeleter {
    void operator()(void* p) const { AlignedFree(p); }
};

/// Owner of an aligned array of trivially constructible elements; elements are not initialised.
template <class T>
using AlignedPtr = std::unique_ptr<T[], AlignedDeleter>;

/// `count` uninitialised elements aligned to `alignment`; an empty pointer when memory is
/// short, which the caller must check.
template <class T>
AlignedPtr<T> MakeAligned(std::size_t count, std::size_t alignment = kSimdAlignment)
{
    return AlignedPtr<T>(static_cast<T*>(AlignedAlloc(count * sizeof(T), alignment)));
}

}  // namespace kx
