/*
 * Sizes and clears the tile claim flags, and holds the process's one shared record.
 */
#include "kxtrace/viewer/ViewerShared.h"

namespace kx::viewer {

void TileFlags::Reset(int count)
{
    count_ = count > 0 ? count : 0;
    flags_ = count_ ? std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(count_)) : nullptr;
    Clear();
}

void TileFlags::Clear()
{
    for (int t = 0; t < count_; ++t) flags_[t].store(0, std::memory_order_relaxed);
}

ViewerShared& Shared()
{
    // The language runs this initialisation once, even when threads race here.
    static ViewerShared shared;
    return shared;
}

}  // namespace kx::viewer
