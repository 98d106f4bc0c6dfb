// libFuzzer entry: the input is a recorded-input playback file (24-byte records of window
// messages and frame figures) that the viewer plays back in full, frame by frame, keys,
// pointer steering and all. Nothing is checked but that the run ends cleanly.
#include "ViewerFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Each record is a rendered frame: a few dozen keep an input within milliseconds.
    constexpr size_t kMaxRecords = 96;
    viewer_fuzz::Play(data, std::min(size, kMaxRecords * 24), {});
    return 0;
}
