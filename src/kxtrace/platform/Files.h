#pragma once
// Files for stored trees: whole-file views, whole-file reads, and a writer that replaces a
// file only once the new one is complete. Every operating-system call of the engine's file
// handling lives behind these few functions.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kxtrace/common/AlignedMemory.h"

namespace kx::platform {

/// True when a file of that name exists (it need not be readable).
bool FileExists(const char* path);

/// The modification time of a file in seconds since 1 January 1970, or 0 when the file
/// cannot be examined.
int64_t FileModificationTime(const char* path);

/// `path` made absolute against the working directory (the file need not exist); empty
/// when the working directory cannot be read.
std::string AbsolutePath(const char* path);

/// A view of a whole file. A copy-on-write view is opened read-only and never changes the
/// file: writes to it stay private to this process. A write-through view opens the file
/// for reading and writing and carries every write into the file.
class FileView {
public:
    enum class Access { kCopyOnWrite, kWriteThrough };

    FileView() = default;
    FileView(FileView&& other) noexcept { *this = static_cast<FileView&&>(other); }
    FileView& operator=(FileView&& other) noexcept;
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;
    ~FileView() { Close(); }

    /// Maps all of `path`. On failure (no file, an empty file, no mapping) the view stays
    /// empty and false is returned.
    bool Open(const char* path, Access access);
    /// Unmaps the view; an empty view does nothing.
    void Close();

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return data_ == nullptr; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

/// Reads all of `path` into a new 64-byte-aligned buffer. Returns false, leaving `out`
/// untouched, when the file cannot be opened or read whole or is empty.
bool ReadWholeFile(const char* path, AlignedPtr<unsigned char>& out, std::size_t& size);

/// Writes a file through a temporary file in the same folder, which replaces the target
/// only when every write and the close have succeeded. Until Commit() the target keeps its
/// old contents; a writer destroyed without a successful Commit() removes its temporary
/// file.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile() { Abandon(); }

    /// Creates the temporary file beside `target`; false when it cannot be created.
    bool Open(const char* target);
    /// The stream to write to; null before a successful Open.
    std::FILE* stream() const { return stream_; }
    /// Writes `bytes` bytes; false (and every later write false) when fewer were stored.
    bool Write(const void* data, std::size_t bytes);
    /// Marks the file as failed, as a short write does.
    void Fail() { failed_ = true; }
    /// Flushes, closes and renames the temporary file onto the target. False, with the
    /// target untouched and the temporary file removed, when any step or earlier write failed.
    bool Commit();

private:
    void Abandon();

    std::FILE* stream_ = nullptr;
    std::string target_;
    std::string temporary_;
    bool failed_ = false;
};

}  // namespace kx::platform
