/*
 * Turns rendered frames into pictures and puts pictures or raw bytes on disk. Frames of either row
 * order go through one copy routine, so the PNG writer can count on packed rows that start at the
 * top. Both writers hand a callback to the replacing routine, which picks the temporary name,
 * cleans up and throws; the callback only fills the path it is given and reports success.
 */
#include "kxrender/ImageFiles.h"

#include <stb_image_write.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kxrender/HostError.h"

namespace kxrender {

namespace {

/// The frame's rows in picture order: reversed when the frame's row 0 is the bottom.
Picture CopyRows(const void* frame, int width, int height, int strideBytes, bool rowZeroAtBottom)
{
    Picture picture{width, height, std::vector<std::uint32_t>(static_cast<size_t>(width) * height)};
    const auto* bytes = static_cast<const unsigned char*>(frame);
    for (int y = 0; y < height; ++y) {
        const int row = rowZeroAtBottom ? height - 1 - y : y;
        // Only the source rows lie `strideBytes` apart; the picture's are packed, so any padding
        // stays behind. With height 3 and row 0 at the bottom, source row 0 lands in row 2.
        std::memcpy(&picture.pixels[static_cast<size_t>(row) * width], bytes + static_cast<size_t>(y) * strideBytes,
                    static_cast<size_t>(width) * 4);
    }
    return picture;
}

}  // namespace

Picture PictureFromFrame(const void* frame, int width, int height, int strideBytes)
{
    return CopyRows(frame, width, height, strideBytes, true);
}

Picture PictureFromTopDownFrame(const void* frame, int width, int height, int strideBytes)
{
    return CopyRows(frame, width, height, strideBytes, false);
}

void ReplaceFile(const std::string& path, const std::function<bool(const std::string& temporary)>& write)
{
    namespace fs = std::filesystem;
    fs::path target(path);
    std::string name = ".";
    name += target.filename().string();
    name += ".kxrender-";
    name += std::to_string(getpid());
    name += ".tmp";
    // Staying in the target's folder keeps the rename within one file system, and the process id
    // keeps two processes from sharing a temporary file.
    fs::path temporary = target.parent_path() / name;
    std::error_code ignored;
    if (!write(temporary.string())) {
        fs::remove(temporary, ignored);
        throw HostError("cannot write " + path);
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, ignored);
        throw HostError("cannot write " + path + ": " + error.message());
    }
}

void WritePng(const std::string& path, const Picture& picture)
{
    std::vector<unsigned char> rgb(picture.pixels.size() * 3);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        std::uint32_t p = picture.pixels[i];
        // A pixel 0x00FF8040 becomes the bytes 255, 128, 64.
        rgb[3 * i] = static_cast<unsigned char>(p >> 16);
        rgb[3 * i + 1] = static_cast<unsigned char>(p >> 8);
        rgb[3 * i + 2] = static_cast<unsigned char>(p);
    }
    ReplaceFile(path, [&](const std::string& temporary) {
        return stbi_write_png(temporary.c_str(), picture.width, picture.height, 3, rgb.data(), picture.width * 3) != 0;
    });
}

void WriteRaw(const std::string& path, const void* data, std::size_t bytes)
{
    ReplaceFile(path, [&](const std::string& temporary) {
        std::ofstream out(temporary, std::ios::binary);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(bytes));
        // Closing flushes the buffer, so a late write error still shows in fail(), as does a
        // failed open.
        out.close();
        return !out.fail();
    });
}

}  // namespace kxrender
