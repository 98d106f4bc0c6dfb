// Saving display frames as BMP files: a BITMAPFILEHEADER, a BITMAPINFOHEADER of the BI_RGB
// kind, then the rows bottom-up, each padded to a multiple of 4 bytes. Every field is
// little-endian.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kxworld/KxWorld.h"

namespace {

constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kInfoHeaderBytes = 40;
constexpr std::size_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes;
static_assert(kPixelOffset == 54, "the pixels follow the two headers directly");
constexpr std::uint32_t kUncompressed = 0;         // BI_RGB
constexpr std::int32_t kPixelsPerMetre = 2835;     // 72 dots per inch
constexpr std::uint64_t kLargestFile = 0x7fffffff; // sizes are stored in 32 bits; readers take them as signed

/// Appends little-endian fields to a byte buffer.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    void U16(std::uint32_t v) { Bytes(v, 2); }
    void U32(std::uint32_t v) { Bytes(v, 4); }
    void I32(std::int32_t v) { Bytes(static_cast<std::uint32_t>(v), 4); }
    void Byte(unsigned v) { bytes_.push_back(static_cast<unsigned char>(v)); }

private:
    void Bytes(std::uint32_t v, int count)
    {
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    std::vector<unsigned char>& bytes_;
};

/// The whole file for a frame, or empty when the frame or the depth cannot be saved.
std::vector<unsigned char> EncodeBmp(const FrameBuffer& frame, bool topDown, int bitsPerPixel)
{
    std::vector<unsigned char> file;
    if (!frame.data || frame.width < 1 || frame.height < 1 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return file;
    const std::uint64_t width = static_cast<std::uint64_t>(frame.width), height = static_cast<std::uint64_t>(frame.height);
    const std::uint64_t bytesPerPixel = static_cast<std::uint64_t>(bitsPerPixel) / 8;
    const std::uint64_t rowBytes = (width * bytesPerPixel + 3) / 4 * 4;
    const std::uint64_t fileBytes = kPixelOffset + rowBytes * height;
    if (fileBytes > kLargestFile) return file;
    const std::uint64_t framePitch = frame.stride >= frame.width * 4LL ? static_cast<std::uint64_t>(frame.stride) : width * 4;

    file.reserve(static_cast<std::size_t>(fileBytes));
    ByteWriter out(file);
    // File header.
    out.Byte('B'), out.Byte('M');
    out.U32(static_cast<std::uint32_t>(fileBytes));
    out.U16(0), out.U16(0);  // reserved
    out.U32(kPixelOffset);
    // Info header: a positive height means rows are stored bottom-up.
    out.U32(kInfoHeaderBytes);
    out.I32(frame.width), out.I32(frame.height);
    out.U16(1);  // planes
    out.U16(static_cast<std::uint32_t>(bitsPerPixel));
    out.U32(kUncompressed);
    out.U32(static_cast<std::uint32_t>(rowBytes * height));
    out.I32(kPixelsPerMetre), out.I32(kPixelsPerMetre);
    out.U32(0), out.U32(0);  // palette: none
    // Rows, the bottom of the picture first. A display pixel is the word 0x00RRGGBB.
    const auto* base = static_cast<const unsigned char*>(frame.data);
    for (std::uint64_t row = 0; row < height; ++row) {
        std::uint64_t frameRow = topDown ? height - 1 - row : row;
        const unsigned char* pixels = base + frameRow * framePitch;
        for (std::uint64_t x = 0; x < width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, pixels + 4 * x, sizeof pixel);
            out.Byte(pixel & 0xff), out.Byte((pixel >> 8) & 0xff), out.Byte((pixel >> 16) & 0xff);
            if (bytesPerPixel == 4) out.Byte(0);
        }
        for (std::uint64_t pad = width * bytesPerPixel; pad < rowBytes; ++pad) out.Byte(0);
    }
    return file;
}

/// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
bool WriteAll(int fd, const std::vector<unsigned char>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

/// Creates a new file beside `target` for writing, with a name no other writer uses; the
/// descriptor, or -1.
int CreateBeside(const std::string& target, std::string& name)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool KxWorld::SaveImageAsBMP(const FrameBuffer& frame, const char* file, bool topDown, int bitsPerPixel)
{
    if (!file || !*file) return false;
    std::vector<unsigned char> bytes = EncodeBmp(frame, topDown, bitsPerPixel);
    if (bytes.empty()) return false;

    // Write beside the target, then rename over it: readers see the old file or the new
    // one, never a part.
    std::string target(file), partial;
    int fd = CreateBeside(target, partial);
    if (fd < 0) return false;
    bool written = WriteAll(fd, bytes);
    bool closed = ::close(fd) == 0;
    if (written && closed && std::rename(partial.c_str(), target.c_str()) == 0) return true;
    std::remove(partial.c_str());
    return false;
}
