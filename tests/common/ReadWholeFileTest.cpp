// Whole-file reads: small files and images large enough to be given huge pages must come
// back byte for byte, and what cannot be read is refused without touching the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "kxtrace/platform/Files.h"

namespace {

/// A byte pattern that repeats only after 251 bytes, so a shifted or dropped page shows.
std::vector<unsigned char> Pattern(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i % 251);
    return bytes;
}

TEST(ReadWholeFile, ReturnsEveryByteOfSmallAndHugePageSizedFiles)
{
    const std::string path = "read-whole-file-test.bin";
    // Below the huge-page threshold, just above it, and not a whole number of huge pages.
    for (const std::size_t size : {std::size_t{1}, std::size_t{4099}, std::size_t{(4u << 20) + 1},
                                   std::size_t{(9u << 20) + 12345}}) {
        const std::vector<unsigned char> written = Pattern(size);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(std::fwrite(written.data(), 1, size, file), size);
        std::fclose(file);

        kx::AlignedPtr<unsigned char> buffer;
        std::size_t read = 0;
        ASSERT_TRUE(kx::platform::ReadWholeFile(path.c_str(), buffer, read)) << size;
        ASSERT_EQ(read, size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % 64, 0u) << "cache-line aligned";
        EXPECT_TRUE(std::equal(written.begin(), written.end(), buffer.get())) << size;
    }
    std::remove(path.c_str());

    kx::AlignedPtr<unsigned char> untouched;
    std::size_t size = 7;
    EXPECT_FALSE(kx::platform::ReadWholeFile("no-such-file.bin", untouched, size));
    EXPECT_EQ(untouched, nullptr);
    EXPECT_EQ(size, 7u);
}

}  // namespace
