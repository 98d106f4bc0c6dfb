#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "kxtrace/common/AlignedMemory.h"

/// A growable array of plain values (ints or pointers) in 16-byte-aligned storage.
/// The fields are public: callers read `data` and `count` directly and may set `count`
/// back to 0 to reuse the storage. Growth goes 1, 5, 10, 20, 40, ..., at most `maxStep`
/// elements at a time, or by `step` when that is set.
template <class T>
class AlignedArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    T* data = nullptr;  ///< the elements; null while nothing is allocated
    int count = 0;     ///< elements in use
    int capacity = 0;  ///< elements allocated
    int step = 0;      ///< fixed growth step; 0 = automatic
    int minStep = 4;   ///< smallest automatic step
    int maxStep = 1024; ///< largest automatic step

    /// Empty, without storage. Not copyable: the array owns `data`.
    AlignedArray() = default;
    AlignedArray(const AlignedArray&) = delete;
    AlignedArray& operator=(const AlignedArray&) = delete;
    /// Releases the storage only; what pointer elements point to is the caller's.
    virtual ~AlignedArray() { kx::AlignedFree(data); }

    /// Appends `value` and returns its index, the old count.
    int push_back(T value)
    {
        int index = count;
        Grow(count + 1);
        data[index] = value;
        return index;
    }

    /// Replaces each growth setting whose argument is not -1, then makes the count `n`.
    /// n = 0 releases the storage; a smaller n keeps storage and values.
    void resize(int n, int newStep = -1, int newMinStep = -1, int newMaxStep = -1)
    {
        if (newStep != -1) step = newStep;
        if (newMinStep != -1) minStep = newMinStep;
        if (newMaxStep != -1) maxStep = newMaxStep;
        if (n == 0) {
            clear();
            return;
        }
        Grow(n);
    }

    /// Releases the storage.
    void clear()
    {
        kx::AlignedFree(data);
        data = nullptr;
        count = capacity = 0;
    }

    /// Element i, unchecked: the caller keeps 0 <= i < count.
    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }
    T* begin() { return data; }
    T* end() { return data + count; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }

private:
    /// Makes the count n, reallocating by the growth rule when n exceeds the capacity. Running
    /// out of memory throws std::bad_alloc and leaves the array as it was.
    void Grow(int n)
    {
        if (data && n <= capacity) {
            count = n;
            return;
        }
        int newCapacity = n;
        if (data) {
            int increment = step != 0 ? step : count < minStep ? minStep : std::min(maxStep, count);
            newCapacity = std::max(n, capacity + increment);
        }
        T* grown = static_cast<T*>(kx::AlignedAlloc(sizeof(T) * std::size_t(newCapacity), kx::kSimdAlignment));
        if (!grown) throw std::bad_alloc();
        if (data) std::memcpy(grown, data, sizeof(T) * std::size_t(count));
        kx::AlignedFree(data);
        data = grown;
        capacity = newCapacity;
        count = n;
    }
};

using AlignedIntArray = AlignedArray<int>;
using AlignedPtrArray = AlignedArray<void*>;
