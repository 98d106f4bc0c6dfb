#pragma once
#include <string>

#include "kxtrace/common/Export.h"

/// Prints a printf-style diagnostic of at most 499 characters to standard output and
/// appends it to "trace.log" in the working directory, opening and closing the file for
/// each call. The formatted text is written as it stands, never used as a format again.
/// A log that cannot be opened loses the line silently. Returns the formatted length.
/// On a thread that holds a ReportCapture the text is kept in the capture instead.
KX_API int report(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Writes text that was formatted earlier the way report() writes it (into the current
/// thread's capture when it holds one). Text of any length passes whole.
void ReportText(const std::string& text);

/// Makes the standard streams ready before the build writes its banner, statistics and memory
/// report to std::cout. A host may build from the constructor of a global object, before any
/// unit of this library has started; the streams exist only once some std::ios_base::Init has
/// been made, and they are never destroyed after that.
void ReadyStandardStreams();

/// Collects the diagnostics of the current thread in `text` for as long as it lives, so
/// that work done out of order on another thread can have them printed later, in order.
/// Captures do not nest on one thread.
class ReportCapture {
public:
    explicit ReportCapture(std::string& text);
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;
    ~ReportCapture();
};
