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

    std::fputs(text, stdout);
    if (std::FILE* log = std::fopen("trace.log", "a")) {
        std::fputs(text, log);
        std::fclose(log);
    }
    return length;
}
