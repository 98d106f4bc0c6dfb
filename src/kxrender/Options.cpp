/*
 * Turns the command line into checked render options, or into a help or error text. Parsing fills
 * plain fields of the options directly, while sizes, points and angles arrive as text and are
 * converted afterwards, so that a refusal can quote what was typed. The checks run after parsing
 * and throw HostError at the first problem; the entry point catches it and hands it back as a
 * result, just like the parser's own errors.
 */
#include "kxrender/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "kxrender/HostError.h"

namespace kxrender {
namespace {

/// Parses a whole decimal integer; nullopt for anything else.
std::optional<long long> ParseWhole(std::string_view text)
{
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no leading blank or plus sign and reports overflow as an error. "12a" stops
    // before the end and is refused; "-8" passes here, so callers must check the range.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

/// Parses a whole float: finite, nothing after it.
std::optional<float> ParseFloat(const std::string& text)
{
    std::istringstream in(text);
    // The classic locale keeps the decimal point a "." whatever the global locale is.
    in.imbue(std::locale::classic());
    float value = 0;
    // Reading "1.5" runs into the end of the text and sets eof; "1.5m" stops at the "m" without it
    // and is refused.
    if (!(in >> value) || !in.eof() || !std::isfinite(value)) return std::nullopt;
    return value;
}

/// Reads "X,Y,Z" of three finite numbers; nullopt otherwise.
std::optional<Point> ParsePoint(const std::string& text)
{
    Point p{};
    size_t start = 0;
    for (int axis = 0; axis < 3; ++axis) {
        // The last axis takes all the remaining text, so "1,2,3,4" leaves "3,4" for z, which
        // ParseFloat refuses. An empty part, as in "1,,3", fails there too.
        size_t end = axis < 2 ? text.find(',', start) : text.size();
        if (end == std::string::npos) return std::nullopt;
        auto value = ParseFloat(text.substr(start, end - start));
        if (!value) return std::nullopt;
        p[axis] = *value;
        start = end + 1;
    }
    return p;
}

/// The raw text of every option, before checking.
struct CommandText {
    std::string size = "1024x768";
    // Empty means not given; the camera check then leaves the matching option as it was.
    std::string eye, at, fov;
    std::vector<std::string> lights;
};

void CheckSize(const std::string& text, RenderOptions& o)
{
    // The split is at the first "x": "1024x768x2" leaves "768x2" as the height, which is not a
    // whole number.
    size_t x = text.find('x');
    auto w = x == std::string::npos ? std::nullopt : ParseWhole(std::string_view(text).substr(0, x));
    auto h = x == std::string::npos ? std::nullopt : ParseWhole(std::string_view(text).substr(x + 1));
    if (!w || !h) throw HostError("--size " + text + ": give the size as WIDTHxHEIGHT, such as 1024x768");
    // The sides are compared first, so the product is formed only from two values already within
    // kMaxSide.
    if (*w < 4 || *h < 4 || *w > kMaxSide || *h > kMaxSide || *w * *h > kMaxPixels)
        throw HostError("--size " + text + ": each side must be 4 to " + std::to_string(kMaxSide) + " pixels and the frame at most " +
                        std::to_string(kMaxPixels) + " pixels");
    if (*w % 4 || *h % 4) throw HostError("--size " + text + ": the width and the height must be multiples of 4");
    o.width = static_cast<int>(*w);
    o.height = static_cast<int>(*h);
}

void CheckCamera(const CommandText& t, RenderOptions& o)
{
    auto point = [](const std::string& option, const std::string& text) {
        auto p = ParsePoint(text);
        if (!p) throw HostError(option + "=" + text + ": give three finite numbers X,Y,Z");
        return *p;
    };
    if (!t.eye.empty()) o.eye = point("--eye", t.eye);
    if (!t.at.empty()) o.at = point("--at", t.at);
    // This needs both points from the command line; with just one given there is nothing to
    // compare here.
    if (o.eye && o.at && *o.eye == *o.at) throw HostError("--eye and --at are the same point: the camera has no direction");
    if (!t.fov.empty()) {
        auto fov = ParseFloat(t.fov);
        // Both ends are excluded: 0 and 180 are refused, 179.5 passes.
        if (!fov || !(*fov > 0 && *fov < 180)) throw HostError("--fov " + t.fov + ": the vertical angle must lie between 0 and 180 degrees");
        o.fovDegrees = *fov;
    }
    for (const std::string& light : t.lights) o.lights.push_back(point("--light", light));
}

void CheckCounts(const RenderOptions& o)
{
    if (o.threads < 0 || o.threads > kMaxThreads)
        throw HostError("--threads " + std::to_string(o.threads) + ": give 0 (one per processor) to " + std::to_string(kMaxThreads));
    if (o.reflections < 0 || o.reflections > kMaxReflections)
        throw HostError("--reflections " + std::to_string(o.reflections) + ": give 0 to " + std::to_string(kMaxReflections));
    if (o.frames < 0) throw HostError("--frames " + std::to_string(o.frames) + ": give 0 (only the tree) or more");
    if (o.tracer.empty()) throw HostError("--tracer: name a kind (--list shows them)");
}

void CheckFiles(const RenderOptions& o)
{
    if (!HasExtension(o.outPath, ".png") && !HasExtension(o.outPath, ".bmp"))
        throw HostError("--out " + o.outPath + ": the picture is written as .png or .bmp");
    if (!o.treePath.empty() && !HasExtension(o.treePath, ".kdf")) throw HostError("--tree " + o.treePath + ": tree files end in .kdf");
    // "=5" has no key and is refused, while "KEY=" passes with an empty value.
    for (const std::string& s : o.settings)
        if (s.empty() || s.front() == '=') throw HostError("--set " + s + ": give KEY or KEY=VALUE");
}

// Binds each option to a variable by reference, so `o` and `t` must outlive the parse. The
// defaults quoted in the help are plain text: changing a default means changing its help line as
// well.
void Describe(CLI::App& app, RenderOptions& o, CommandText& t)
{
    app.add_option("scene", o.scenePath, "Wavefront OBJ file with its MTL materials; without it, the built-in room");
    app.add_option("--tracer", o.tracer, "a registered kind (default ShadowMatSpecInst)");
    app.add_flag("--list", o.list, "list the registered kinds, one a line, name first");
    app.add_option("--size", t.size, "WIDTHxHEIGHT in pixels, multiples of 4 (default 1024x768)");
    app.add_option("--threads", o.threads, "rendering threads, 0 for one per processor (default 0)");
    app.add_option("--reflections", o.reflections, "the reflection order (default 2)");
    app.add_option("--eye", t.eye, "X,Y,Z: where the camera stands (default: a view of the whole scene)");
    app.add_option("--at", t.at, "X,Y,Z: the point the camera looks at");
    app.add_option("--fov", t.fov, "the vertical angle of view in degrees");
    app.add_option("--light", t.lights, "X,Y,Z: a white point light that reaches the whole scene; may be repeated")
        ->allow_extra_args(false);
    app.add_option("--tree", o.treePath, "FILE.kdf: load the tree from it, or build it and save it there");
    app.add_option("--set", o.settings, "KEY[=VALUE]: a named parameter or a world setting; may be repeated")
        ->allow_extra_args(false);
    app.add_option("--frames", o.frames, "RenderFrame calls; the last is converted; 0 only builds or loads the tree (default 1)");
    app.add_option("--out", o.outPath, "the picture, .png or .bmp (default render.png)");
    app.add_option("--raw", o.rawPath, "the kind's frame data as RenderFrame left it");
}

}  // namespace

bool HasExtension(const std::string& path, const std::string& extension)
{
    // A bare ".png" has no name before the extension and does not count.
    if (path.size() <= extension.size()) return false;
    std::string tail = path.substr(path.size() - extension.size());
    // Only the path's tail is lowered, so `extension` must be given in lower case; "A.PNG" then
    // matches ".png". Taking unsigned char keeps bytes above 127 from reaching tolower as negative
    // values.
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == extension;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv)
{
    ParsedCommandLine result;
    CLI::App app("Renders a scene with the KxTrace engine: an OBJ file, or the built-in room.", "kxrender");
    CommandText text;
    Describe(app, result.options, text);
    try {
        app.parse(argc, argv);
        // The text fields hold the user's values only once parse has returned, so the checks have
        // to follow it.
        CheckSize(text.size, result.options);
        CheckCamera(text, result.options);
        CheckCounts(result.options);
        CheckFiles(result.options);
    } catch (const CLI::CallForHelp&) {
        result.action = ParsedCommandLine::Action::kPrintHelp;
        result.text = app.help();
    } catch (const CLI::ParseError& e) {
        result.action = ParsedCommandLine::Action::kFail;
        result.text = e.what();
    } catch (const HostError& e) {
        // The options may be partly filled at this point; the caller has to look at `action`
        // before using them.
        result.action = ParsedCommandLine::Action::kFail;
        result.text = e.what();
    }
    return result;
}

}  // namespace kxrender
