#pragma once
#include <ostream>

/// Keeps a stream's number format for the lifetime of the guard: whatever a print sets
/// (fixed or scientific notation, showpoint, precision) is undone when the guard ends, so a
/// host's own output keeps its defaults.
class ScopedStreamFormat {
public:
    explicit ScopedStreamFormat(std::ostream& stream)
        : stream_(stream), flags_(stream.flags()), precision_(stream.precision())
    {
    }
    ScopedStreamFormat(const ScopedStreamFormat&) = delete;
    ScopedStreamFormat& operator=(const ScopedStreamFormat&) = delete;
    ~ScopedStreamFormat()
    {
        stream_.flags(flags_);
        stream_.precision(precision_);
    }

private:
    std::ostream& stream_;
    std::ios_base::fmtflags flags_;
    std::streamsize precision_;
};
