// libFuzzer entry: the first byte sets the frame count of the flight (-8..55), the rest is
// a key-frame file of camera lines that the viewer flies along in full. Nothing is checked
// but that the flight ends and the run ends cleanly.
#include <string>

#include "ViewerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const int frames = data[0] % 64 - 8;
    viewer_fuzz::Play(data + 1, size - 1, {"positions", "frame=" + std::to_string(frames)});
    return 0;
}
