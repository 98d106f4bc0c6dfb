#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <string>
#include <vector>

#include "kxworld/KxWorld.h"

namespace fs = std::filesystem;

namespace {

/// A fresh directory for one test, removed afterwards.
struct ScratchDir : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "kxw-bmp-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::vector<unsigned char> Read(const fs::path& file)
    {
        std::vector<unsigned char> bytes(fs::file_size(file));
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    }
};

FrameBuffer Display(std::uint32_t* pixels, int width, int height, int stride)
{
    FrameBuffer frame;
    frame.width = width, frame.height = height, frame.stride = stride, frame.data = pixels;
    return frame;
}

using Bytes = std::vector<unsigned char>;

TEST_F(ScratchDir, A24BitFileMatchesTheByteTable)
{
    // Three pixels a row, so each stored row of 9 bytes takes 3 bytes of padding.
    std::uint32_t pixels[] = {0x00112233, 0x00445566, 0x00778899,   // top row
                              0x00AABBCC, 0x00DDEEFF, 0x00010203};  // bottom row
    fs::path file = dir / "frame.bmp";
    ASSERT_TRUE(KxWorld::SaveImageAsBMP(Display(pixels, 3, 2, 12), file.c_str(), true));
    const Bytes expected = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 78, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,             // info header: 40 bytes, 3 x 2
        1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,            // 1 plane, 24 bits, uncompressed, 24 bytes
        0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,              // 2835 pixels per metre
        0, 0, 0, 0, 0, 0, 0, 0,                          // no palette
        0xCC, 0xBB, 0xAA, 0xFF, 0xEE, 0xDD, 0x03, 0x02, 0x01, 0, 0, 0,  // bottom row first
        0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88, 0x77, 0, 0, 0,
    };
    EXPECT_EQ(Read(file), expected);
    EXPECT_EQ(Entries(), std::vector<std::string>{"frame.bmp"});
}

TEST_F(ScratchDir, A32BitFileMatchesTheByteTable)
{
    // Rows 16 bytes apart with filler after the two pixels; the top byte of a pixel is not
    // part of the picture and is written as 0. Row 0 is the bottom here.
    std::uint32_t pixels[] = {0xFF112233, 0x00445566, 0xEEEEEEEE, 0xEEEEEEEE,
                              0x00778899, 0x00AABBCC, 0xEEEEEEEE, 0xEEEEEEEE};
    fs::path file = dir / "frame.bmp";
    ASSERT_TRUE(KxWorld::SaveImageAsBMP(Display(pixels, 2, 2, 16), file.c_str(), false, 32));
    const Bytes expected = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
        1, 0, 32, 0, 0, 0, 0, 0, 16, 0, 0, 0,
        0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0,
        0x33, 0x22, 0x11, 0, 0x66, 0x55, 0x44, 0,
        0x99, 0x88, 0x77, 0, 0xCC, 0xBB, 0xAA, 0,
    };
    EXPECT_EQ(Read(file), expected);
}

TEST_F(ScratchDir, AStrideBelowTheRowMeansPackedRows)
{
    // The viewer leaves stride unset: rows are then width x 4 bytes apart.
    std::uint32_t pixels[] = {0x00000001, 0x00000002};
    fs::path file = dir / "packed.bmp";
    ASSERT_TRUE(KxWorld::SaveImageAsBMP(Display(pixels, 1, 2, 0), file.c_str(), true));
    Bytes bytes = Read(file);
    ASSERT_EQ(bytes.size(), 62u);
    EXPECT_EQ(bytes[54], 2);  // the bottom row first
    EXPECT_EQ(bytes[58], 1);
}

TEST_F(ScratchDir, RefusedFramesWriteNothing)
{
    std::uint32_t pixel = 0;
    fs::path file = dir / "x.bmp";
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(Display(nullptr, 1, 1, 4), file.c_str(), true));
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(Display(&pixel, 0, 1, 4), file.c_str(), true));
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(Display(&pixel, 1, -1, 4), file.c_str(), true));
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(Display(&pixel, 1, 1, 4), file.c_str(), true, 16));
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(Display(&pixel, 1, 1, 4), nullptr, true));
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(Display(&pixel, 1, 1, 4), "", true));
    // 2^31 bytes of pixels do not fit the 32-bit size fields; refused before any pixel is read.
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(Display(&pixel, 1 << 15, 1 << 14, 0), file.c_str(), true, 32));
    EXPECT_TRUE(Entries().empty());
}

TEST_F(ScratchDir, AFailedWriteKeepsTheOldFileAndLeavesNoPart)
{
    std::vector<std::uint32_t> pixels(64 * 64, 0x00808080);
    FrameBuffer frame = Display(pixels.data(), 64, 64, 256);
    fs::path file = dir / "shot.bmp";
    { std::ofstream(file) << "old picture"; }

    // No directory to write into.
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(frame, (dir / "missing" / "shot.bmp").c_str(), true));

    // The disk fills up halfway: a file-size limit makes the second write fail.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool saved24 = KxWorld::SaveImageAsBMP(frame, file.c_str(), true);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved24);

    // The target is a directory, so the final rename fails.
    fs::create_directory(dir / "taken.bmp");
    EXPECT_FALSE(KxWorld::SaveImageAsBMP(frame, (dir / "taken.bmp").c_str(), true));

    std::vector<unsigned char> old = Read(file);
    EXPECT_EQ(std::string(old.begin(), old.end()), "old picture");
    std::vector<std::string> names = Entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"shot.bmp", "taken.bmp"}));
    EXPECT_TRUE(fs::is_empty(dir / "taken.bmp"));

    // And a good write then replaces the old file whole.
    ASSERT_TRUE(KxWorld::SaveImageAsBMP(frame, file.c_str(), true));
    EXPECT_EQ(fs::file_size(file), 54u + 64 * 64 * 3);
}

}  // namespace
