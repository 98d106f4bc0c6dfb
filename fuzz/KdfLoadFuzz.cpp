// libFuzzer entry: the input is written to a .kdf file and loaded as the flat C interface
// loads one (no world, so no comparison with running options), read into memory and mapped;
// every kernel family then traces rays through what loaded, and a tracer's shading path uses
// it: hit normals and texture differentials, material flags and a small lit frame.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzRays.h"
#include "FuzzShading.h"
#include "FuzzScratch.h"

namespace {

const std::string& ScratchPath()
{
    static const std::string path = fuzz_scratch::Path("kdf-fuzz", "kdf");
    return path;
}

bool WriteInput(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(ScratchPath().c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!WriteInput(data, size)) return 0;
    for (const int mode : {2, 0}) {
        KxSceneKDTree tree;
        if (!tree.Load(ScratchPath().c_str(), mode) || !tree.Root()) continue;
        kdf_fuzz::TraceEverything(tree);
        kdf_fuzz::ShadeLikeATracer(tree);
    }
    std::remove(ScratchPath().c_str());
    return 0;
}
