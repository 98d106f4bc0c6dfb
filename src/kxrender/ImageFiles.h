#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kxrender {

/// A picture of 32-bit display pixels 0x00RRGGBB, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};

/// The display frame right way up: a hosted frame's row 0 is the bottom of the picture.
/// `strideBytes` is the distance between the frame's rows; it must be at least 4 x width.
Picture PictureFromFrame(const void* frame, int width, int height, int strideBytes);
/// The same for a viewer's frame, whose row 0 is the top of the window and so of the picture.
Picture PictureFromTopDownFrame(const void* frame, int width, int height, int strideBytes);

/// Writes a file whole or not at all: `write` fills a temporary file beside `path`, which
/// then replaces `path` in one rename. Throws HostError, with the temporary file removed and
/// any existing `path` untouched, when `write` returns false or the rename fails.
void ReplaceFile(const std::string& path, const std::function<bool(const std::string& temporary)>& write);

/// The picture as an 8-bit RGB PNG file, through ReplaceFile.
void WritePng(const std::string& path, const Picture& picture);

/// `bytes` bytes from `data`, as they are, through ReplaceFile.
void WriteRaw(const std::string& path, const void* data, std::size_t bytes);

}  // namespace kxrender
