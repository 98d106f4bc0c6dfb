#include "kxtrace/common/Report.h"

#include <cstdarg>
#include <cstdio>

int report(const char* format, ...)
{
    char text[500];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // An encoding error leaves the buffer's contents unspecified: print nothing then.
    if (length < 0) text[0] = '\0';

    std::fputs(text, stdout);
    if (std::FILE* log = std::fopen("trace.log", "a")) {
        std::fputs(text, log);
        std::fclose(log);
    }
    return length;
}
