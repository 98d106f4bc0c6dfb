#include "kxtrace/platform/Files.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kx::platform {

bool FileExists(const char* path)
{
    struct stat status;
    return path && ::stat(path, &status) == 0;
}

int64_t FileModificationTime(const char* path)
{
    struct stat status;
    if (!path || !*path || ::stat(path, &status) != 0) return 0;
    return static_cast<int64_t>(status.st_mtime);
}

std::string AbsolutePath(const char* path)
{
    if (!path) return {};
    if (path[0] == '/') return path;
    char folder[PATH_MAX];
    if (!::getcwd(folder, sizeof folder)) return {};
    return std::string(folder) + "/" + path;
}

FileView& FileView::operator=(FileView&& other) noexcept
{
    if (this != &other) {
        Close();
        data_ = other.data_;
        size_ = other.size_;
        other.data_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

bool FileView::Open(const char* path, Access access)
{
    Close();
    bool writeThrough = access == Access::kWriteThrough;
    int descriptor = ::open(path, writeThrough ? O_RDWR : O_RDONLY);
    if (descriptor < 0) return false;

    struct stat status;
    void* mapped = MAP_FAILED;
    if (::fstat(descriptor, &status) == 0 && status.st_size > 0) {
        // A private mapping may be written even though the file is open read-only: the
        // pages are copied on the first write and the file never sees it.
        mapped = ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ | PROT_WRITE,
                        writeThrough ? MAP_SHARED : MAP_PRIVATE, descriptor, 0);
    }
    ::close(descriptor);  // the mapping keeps its own reference to the file
    if (mapped == MAP_FAILED) return false;
    data_ = mapped;
    size_ = static_cast<std::size_t>(status.st_size);
    return true;
}

void FileView::Close()
{
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

namespace {

/// Large images are read at random, a tree walk touching one node here and one there: with
/// small pages nearly every such read would also miss the address translation cache. Such a
/// buffer starts on a huge-page boundary and asks the kernel for huge pages; where it gives
/// none, the buffer works as any other.
AlignedPtr<unsigned char> AllocateForRandomReads(std::size_t bytes)
{
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 2 * kHugePage) return MakeAligned<unsigned char>(bytes, kCacheAlignment);
    AlignedPtr<unsigned char> buffer = MakeAligned<unsigned char>(bytes, kHugePage);
    // Advice only: a kernel without huge pages refuses it and nothing changes.
    if (buffer) ::madvise(buffer.get(), (bytes + kHugePage - 1) / kHugePage * kHugePage, MADV_HUGEPAGE);
    return buffer;
}

}  // namespace

bool ReadWholeFile(const char* path, AlignedPtr<unsigned char>& out, std::size_t& size)
{
    int descriptor = ::open(path, O_RDONLY);
    if (descriptor < 0) return false;
    struct stat status;
    bool ok = ::fstat(descriptor, &status) == 0 && status.st_size > 0;
    std::size_t total = ok ? static_cast<std::size_t>(status.st_size) : 0;
    AlignedPtr<unsigned char> buffer;
    if (ok) buffer = AllocateForRandomReads(total);
    ok = ok && buffer;
    std::size_t done = 0;
    while (ok && done < total) {
        ssize_t got = ::read(descriptor, buffer.get() + done, total - done);
        if (got <= 0) ok = false;
        else done += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    if (!ok) return false;
    out = static_cast<AlignedPtr<unsigned char>&&>(buffer);
    size = total;
    return true;
}

bool ReplacingFile::Open(const char* target)
{
    Abandon();
    target_ = target;
    temporary_ = target_ + ".XXXXXX";
    int descriptor = ::mkstemp(temporary_.data());
    if (descriptor < 0) {
        temporary_.clear();
        return false;
    }
    // mkstemp makes the file private to its owner; a finished tree file gets the usual
    // permissions of a new file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    stream_ = ::fdopen(descriptor, "wb");
    if (!stream_) {
        ::close(descriptor);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    failed_ = false;
    return true;
}

bool ReplacingFile::Write(const void* data, std::size_t bytes)
{
    if (!stream_ || failed_) return false;
    if (bytes && std::fwrite(data, 1, bytes, stream_) != bytes) failed_ = true;
    return !failed_;
}

bool ReplacingFile::Commit()
{
    if (!stream_) return false;
    bool ok = !failed_ && std::fflush(stream_) == 0 && ::fsync(::fileno(stream_)) == 0;
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    ok = ok && ::rename(temporary_.c_str(), target_.c_str()) == 0;
    if (!ok) ::unlink(temporary_.c_str());
    temporary_.clear();
    return ok;
}

void ReplacingFile::Abandon()
{
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace kx::platform
