#pragma once
// Threads whose stacks start at the same offset within a page map their hot locals to the
// same cache sets. Each instance's job therefore lowers its stack by a different amount
// before it renders, so the packets of the threads sit in different sets.
#include <cstddef>

#include "kxtrace/framework/KxQueue.h"

/// The stack offset between consecutive instance numbers.
inline constexpr std::size_t kStackStaggerBytes = 8448;

/// Calls `call` with the stack lowered by `bytes` (kept 16-byte aligned): the frames of the
/// functions `call` calls lie that much lower. The caller keeps `bytes` well below the
/// thread's stack size; there is no check, and too much overflows the stack.
template <class Call>
[[gnu::noinline]] void CallWithStackLowered(std::size_t bytes, Call&& call)
{
    void* lowered = __builtin_alloca(bytes);
    // The allocation is otherwise unused: this keeps the compiler from dropping it.
    __asm__ __volatile__("" : : "r"(lowered) : "memory");
    call();
}

/// Calls `call` with the stack lowered by (instanceNumber - 1) x 8448 bytes (instance numbers
/// outside 1 .. 132 are clamped), aligned to 16 bytes. Instance 1 runs without offset.
template <class Call>
void CallOnStaggeredStack(int instanceNumber, Call&& call)
{
    int steps = instanceNumber < 1 ? 0 : (instanceNumber > kWorkCounterSlots ? kWorkCounterSlots : instanceNumber) - 1;
    CallWithStackLowered(static_cast<std::size_t>(steps) * kStackStaggerBytes, call);
}
