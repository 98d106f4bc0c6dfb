#pragma once
// What the viewer's playback fuzzers share: a small room built once, a depth viewer on a
// window in memory, and one whole viewer run over a playback file made of the input.
// Screenshots that a played key asks for land in the working folder's "dump" and are removed
// after each run; scripts/fuzz.sh points the working folder's trace log at /dev/null.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWParser.h"
#include "kxtrace/common/AlignedMemory.h"
#include "kxtrace/viewer/KxDTracerEye.h"
#include "kxtrace/viewer/ViewerState.h"
#include "../examples/GeneratedScene.h"
#include "../tests/viewer/FakeDisplay.h"
#include "FuzzScratch.h"

namespace viewer_fuzz {

/// The scene and the viewer, made on the first input.
struct Viewer {
    static constexpr int kWidth = 32, kHeight = 16;
    KxWorld world;
    KxSceneKDTree tree;
    KxCameraPerspective start;
    kx::AlignedPtr<uint32_t> pixels = kx::MakeAligned<uint32_t>(kWidth * kHeight, kx::kCacheAlignment);
    std::string playback;

    Viewer()
    {
        generated_scene::MakeRoom(200).Fill(tree, world);
        if (!tree.Build("room", world)) std::abort();
        start.LookAt({3, 1.6f, 2}, KxVec3f{-2, -0.5f, -3}, {0, 1, 0});
        start.SetFrustum(-1.2f, 1.2f, -0.6f, 0.6f, 1, 1000);
        start.Update();
        playback = fuzz_scratch::Path("viewer-fuzz", "play");
    }
    static Viewer& Get()
    {
        static Viewer v;
        return v;
    }
};

/// Writes `data` as the playback file and runs the viewer over it from the same start each
/// time, with `settings` ("key=value") on top of "play"; the run ends with the file.
inline void Play(const uint8_t* data, size_t size, std::initializer_list<std::string> settings)
{
    Viewer& v = Viewer::Get();
    std::FILE* f = std::fopen(v.playback.c_str(), "wb");
    if (!f) return;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return;

    KxWParser& parser = KxWParser::GetGlobalParser();
    parser.Clear();
    parser.AddSetting("play=" + v.playback);
    for (const std::string& s : settings) parser.AddSetting(s);
    kx::viewer::Process() = {};
    viewertest::FakeDisplay::Install();

    KxCameraPerspective camera = v.start;
    KxDTracerEye tracer;
    tracer.SetCamera(&camera);
    tracer.SetInterleave(1, 1);
    FrameBuffer frame;
    frame.width = Viewer::kWidth, frame.height = Viewer::kHeight, frame.pixelCount = Viewer::kWidth * Viewer::kHeight;
    frame.stride = 4 * Viewer::kWidth, frame.bytesPerPixel = 4, frame.rowCount = Viewer::kHeight;
    frame.data = v.pixels.get();
    tracer.RenderFrame(frame, &v.tree);

    viewertest::FakeDisplay::Remove();
    std::remove(v.playback.c_str());
    std::error_code ignored;
    std::filesystem::remove_all("dump", ignored);
}

}  // namespace viewer_fuzz
