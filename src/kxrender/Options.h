#pragma once
#include <optional>
#include <string>
#include <vector>

#include "kxrender/HostScene.h"

namespace kxrender {

/// What the command line asks for, checked: every value is in its range.
struct RenderOptions {
    std::string scenePath;  ///< empty: the built-in room
    std::string tracer = "ShadowMatSpecInst";
    bool list = false;
    int width = 1024;
    int height = 768;
    int threads = 0;  ///< 0: one per processor
    int reflections = 2;
    std::optional<Point> eye, at;
    std::optional<float> fovDegrees;
    std::vector<Point> lights;  ///< replace the default lights when not empty
    std::string treePath;       ///< empty: build in memory only
    std::vector<std::string> settings;  ///< "KEY" or "KEY=VALUE", in command-line order
    int frames = 1;
    std::string outPath = "render.png";
    std::string rawPath;
};

/// The limits the engine can serve.
constexpr int kMaxThreads = 132;     ///< the driver's work-counter slots
constexpr int kMaxReflections = 16;  ///< a deeper mirror order costs frame memory and gains nothing visible
constexpr int kMaxSide = 16384;
/// The largest frame, in pixels: a frame of the widest kind (48 bytes a pixel) stays
/// addressable with 32-bit byte offsets.
constexpr long long kMaxPixels = 40'000'000;

/// The outcome of parsing: options to run with, text to print (help), or one error line.
struct ParsedCommandLine {
    enum class Action { kRun, kPrintHelp, kFail } action = Action::kRun;
    RenderOptions options;
    std::string text;  ///< the help for kPrintHelp, the error line (no newline) for kFail
};

/// Parses and checks the command line of kxrender (argv[0] is the program). Never throws;
/// an unknown option, a malformed or impossible value, an output that is neither `.png` nor
/// `.bmp` or a tree file that is not `.kdf` gives kFail with a line naming the option.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

/// True when `path` ends in `extension` (given lower case, with its dot), in any case.
bool HasExtension(const std::string& path, const std::string& extension);

}  // namespace kxrender
