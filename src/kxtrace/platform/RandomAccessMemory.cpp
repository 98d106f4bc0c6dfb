#include "kxtrace/platform/RandomAccessMemory.h"

#include <sys/mman.h>

namespace kx::platform {

AlignedPtr<unsigned char> AllocateForRandomReads(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage) return MakeAligned<unsigned char>(bytes, kCacheAlignment);
    AlignedPtr<unsigned char> buffer = MakeAligned<unsigned char>(bytes, kHugePage);
    // Advice only: a kernel without huge pages refuses it and nothing changes.
    if (buffer) ::madvise(buffer.get(), (bytes + kHugePage - 1) / kHugePage * kHugePage, MADV_HUGEPAGE);
    return buffer;
}

}  // namespace kx::platform
