#include "kxtrace/common/Report.h"

#include <cstdarg>
#include <cstdio>
#include <ios>

namespace {

/// The capture of the current thread, null when its diagnostics go out at once.
thread_local std::string* capturedText = nullptr;

void Emit(const char* text)
{
    if (capturedText) {
        capturedText->append(text);
        return;
    }
    std::fputs(text, stdout);
    if (std::FILE* log = std::fopen("trace.log", "a")) {
        std::fputs(text, log);
        std::fclose(log);
    }
}

}  // namespace

int report(const char* format, ...)
{
    char text[500];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // An encoding error leaves the buffer's contents unspecified: print nothing then.
    if (length < 0) text[0] = '\0';
    Emit(text);
    return length;
}

void ReadyStandardStreams() { static const std::ios_base::Init streams; }

void ReportText(const std::string& text)
{
    if (!text.empty()) Emit(text.c_str());
}

ReportCapture::ReportCapture(std::string& text)
{
    capturedText = &text;
}

ReportCapture::~ReportCapture()
{
    capturedText = nullptr;
}
