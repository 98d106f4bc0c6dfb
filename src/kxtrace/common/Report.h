#pragma once
#include "kxtrace/common/Export.h"

/// Prints a printf-style diagnostic of at most 499 characters to standard output and
/// appends it to "trace.log" in the working directory, opening and closing the file for
/// each call. The formatted text is written as it stands, never used as a format again.
/// A log that cannot be opened loses the line silently. Returns the formatted length.
KX_API int report(const char* format, ...) __attribute__((format(printf, 1, 2)));
