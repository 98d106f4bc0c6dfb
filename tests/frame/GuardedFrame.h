#pragma once
// A frame whose data ends where a page that cannot be touched begins, so that a converter
// that reads or writes past the end of its frame faults on the spot instead of reading a
// neighbour's bytes and going on. Tracer frames store aligned 16-byte vectors, so the data
// starts 16-byte aligned and up to 15 bytes lie between its end and the guard page; under
// the address sanitizer those bytes are poisoned as well, and the end is exact to the byte.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "kxworld/FrameBuffer.h"
#include "support/Sanitizers.h"

#if defined(__SANITIZE_ADDRESS__) || KXTEST_HAS_FEATURE(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define KXTEST_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define KXTEST_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define KXTEST_POISON(address, size) ((void)(address), (void)(size))
#define KXTEST_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace kx::frame::test {

class GuardedFrame {
public:
    /// A frame of width x height pixels of `bytesPerPixel` bytes, exactly width x height x
    /// bytesPerPixel bytes of data, each byte set to `fill`.
    GuardedFrame(int width, int height, int bytesPerPixel, unsigned char fill)
        : bytes_(static_cast<std::size_t>(width) * height * bytesPerPixel)
    {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t aligned = (bytes_ + 15) / 16 * 16;
        mappedBytes_ = (aligned + page - 1) / page * page + page;
        void* mapped = mmap(nullptr, mappedBytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) std::abort();
        mapped_ = static_cast<unsigned char*>(mapped);
        unsigned char* guard = mapped_ + mappedBytes_ - page;
        if (mprotect(guard, page, PROT_NONE) != 0) std::abort();
        unsigned char* data = guard - aligned;
        std::memset(data, fill, bytes_);
        KXTEST_POISON(data + bytes_, aligned - bytes_);
        DescribeWholeFrame(frame, width, height, bytesPerPixel, data);
    }
    ~GuardedFrame()
    {
        KXTEST_UNPOISON(mapped_, mappedBytes_);
        munmap(mapped_, mappedBytes_);
    }
    GuardedFrame(const GuardedFrame&) = delete;
    GuardedFrame& operator=(const GuardedFrame&) = delete;

    /// Every 4-byte word of the data set to `value`.
    void FillFloats(float value)
    {
        for (std::size_t i = 0; i < bytes_ / 4; ++i) Floats()[i] = value;
    }
    float* Floats() const { return static_cast<float*>(frame.data); }
    unsigned char* Bytes() const { return static_cast<unsigned char*>(frame.data); }

    FrameBuffer frame;

private:
    std::size_t bytes_;
    std::size_t mappedBytes_;
    unsigned char* mapped_;
};

}  // namespace kx::frame::test
