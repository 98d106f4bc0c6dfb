#pragma once
// A failed allocation that says where it happened. A build that meets one is refused with
// that text, and the process goes on.
#include <cstdio>
#include <new>

class MemoryShortage : public std::bad_alloc {
public:
    /// `what` is copied; its first 95 characters are kept.
    explicit MemoryShortage(const char* what) { std::snprintf(what_, sizeof what_, "%s", what); }
    const char* what() const noexcept override { return what_; }

private:
    char what_[96];
};

/// The text of a failed allocation: its place when it names one, else "out of memory".
inline const char* ShortageText(const std::bad_alloc& e)
{
    return dynamic_cast<const MemoryShortage*>(&e) ? e.what() : "out of memory";
}
