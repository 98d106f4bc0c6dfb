#pragma once
// Scratch files of the fuzz targets: the inputs that the engine reads from files are written
// to one per process, on a memory file system where there is one.
#include <unistd.h>

#include <string>

namespace fuzz_scratch {

/// "DIR/STEM-PID.EXTENSION" with DIR /dev/shm when it is writable, else /tmp.
inline std::string Path(const char* stem, const char* extension)
{
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/" + stem + "-" + std::to_string(getpid()) + "." + extension;
}

}  // namespace fuzz_scratch
