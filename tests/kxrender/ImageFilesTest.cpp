#include "kxrender/ImageFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstring>
#include <filesystem>

#include "kxrender/HostError.h"
#include "kxrender/TestFiles.h"

namespace kxrender {
namespace {

using testing::ScratchFolder;

/// A frame whose pixel (x, y) is 0x010000 (y + 1) + x, rows `stride` bytes apart with the
/// padding filled with 0xEE, so that a copied pad or a swapped row shows.
std::vector<unsigned char> NumberedFrame(int width, int height, int stride)
{
    std::vector<unsigned char> frame(static_cast<size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t pixel = 0x010000u * static_cast<std::uint32_t>(y + 1) + static_cast<std::uint32_t>(x);
            std::memcpy(&frame[static_cast<size_t>(y * stride + 4 * x)], &pixel, 4);
        }
    return frame;
}

// A 4 x 3 frame with 8 bytes of row padding: row 0 is the bottom of the picture.
TEST(ImageFiles, FramesAreTurnedRightWayUp)
{
    constexpr int kWidth = 4, kHeight = 3, kStride = kWidth * 4 + 8;
    const std::vector<unsigned char> frame = NumberedFrame(kWidth, kHeight, kStride);
    Picture picture = PictureFromFrame(frame.data(), kWidth, kHeight, kStride);
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x30000, 0x30001, 0x30002, 0x30003, 0x20000, 0x20001, 0x20002, 0x20003,
                                                          0x10000, 0x10001, 0x10002, 0x10003}));
}

// A viewer's frame already has its row 0 at the top: its rows keep their order, without the padding.
TEST(ImageFiles, TopDownFramesKeepTheirRowOrder)
{
    constexpr int kWidth = 2, kHeight = 3, kStride = kWidth * 4 + 4;
    const std::vector<unsigned char> frame = NumberedFrame(kWidth, kHeight, kStride);
    Picture picture = PictureFromTopDownFrame(frame.data(), kWidth, kHeight, kStride);
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{0x10000, 0x10001, 0x20000, 0x20001, 0x30000, 0x30001}));
}

TEST(ImageFiles, PngHoldsThePixelsInRgbOrder)
{
    ScratchFolder folder;
    Picture picture{2, 2, {0x00FF8000, 0x000000FF, 0x00123456, 0x00FFFFFF}};
    WritePng(folder / "out.png", picture);
    int w = 0, h = 0, channels = 0;
    stbi_uc* read = stbi_load((folder / "out.png").c_str(), &w, &h, &channels, 3);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<unsigned char>(read, read + 12),
              (std::vector<unsigned char>{0xFF, 0x80, 0x00, 0x00, 0x00, 0xFF, 0x12, 0x34, 0x56, 0xFF, 0xFF, 0xFF}));
    stbi_image_free(read);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), 1) << "no temporary file is left";
}

TEST(ImageFiles, AFailedWriteLeavesTheOldFileAndNoLitter)
{
    ScratchFolder folder;
    std::string old = folder.Write("picture.png", "the old picture");
    EXPECT_THROW(ReplaceFile(old, [](const std::string& temporary) {
                     ScratchFolder::Read(temporary);
                     std::ofstream(temporary) << "half";
                     return false;
                 }),
                 HostError);
    EXPECT_EQ(ScratchFolder::Read(old), "the old picture");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""), {}), 1);

    // A folder where the file should go cannot be replaced, and stays.
    std::filesystem::create_directory(folder / "taken.png");
    EXPECT_THROW(WritePng(folder / "taken.png", Picture{1, 1, {0}}), HostError);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.png"));
    EXPECT_THROW(WriteRaw(folder / "no/such/folder/frame.raw", "x", 1), HostError);
}

}  // namespace
}  // namespace kxrender
