#include "kxtrace/viewer/ViewerRecording.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWParser.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/platform/DisplayModule.h"
#include "kxtrace/viewer/ViewerInput.h"

namespace kx::viewer {

namespace {

void Put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint32_t Get32(const unsigned char* p)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

/// The figures of the status line come from the records while input plays.
void ApplyRecord(ViewerState& v, const InputRecord& r)
{
    v.display.message = r.message;
    v.display.wParam = r.wParam;
    v.display.lParam = r.lParam;
    v.fps = r.fps;
    v.tpp = r.tpp;
    v.xpp = r.xpp;
}

void FlyTo(ViewerState& v, const KeyFramePath::Pose& pose)
{
    KxCameraPerspective& c = v.camera;
    c.position = pose.position;
    c.direction = Normalise(pose.direction);
    c.up = Normalise(pose.up);
    c.right = Cross(c.direction, c.up);
    v.savedPosition = c.position * v.inverseExtent;
}

void PrepareKeyFrames(ViewerState& v)
{
    const int framesParam = GetIntegerOrDefault(v.parser, "frame", 10);
    float& brightness = v.frame.brightnessScale;
    v.files.path.emplace(ReadKeyFrames(v.files.file), framesParam, brightness);
    v.adaptationOff = v.parser.Defined("tone", 2) ? 0 : 1;
    brightness *= GetFloatOrDefault(v.parser, "scalefactor");
    v.display.message = 0;
}

/// Tells the host, through the display failure, that the record file lost what it was to
/// keep: `what` names the record, `error` is the errno of the failed write.
void SayRecordLost(const ViewerState& v, const char* what, int error)
{
    const char* name = v.parser.GetString(nullptr, "record");
    platform::SetDisplayFailure(std::string(what) + " " + (name ? name : "") + " cannot be written: " +
                                std::strerror(error));
}

/// What a record or playback file is, for the reasons given to the user.
const char* FileKind(bool record, bool positions)
{
    if (record) return positions ? "the key-frame record" : "the input record";
    return positions ? "the key-frame playback" : "the input playback";
}

/// Fails the run: the file that "record" or "play" named cannot be opened.
bool SayNotOpened(const char* kind, const char* name, int error)
{
    platform::SetDisplayFailure(std::string(kind) + " " + name + " cannot be opened: " + std::strerror(error));
    return false;
}

/// Reads the whole played input once before the run: a record whose frame rate is not
/// usable would turn its seconds per frame, and with them the camera, to infinity or NaN.
/// A cut-off last record is no damage: the playback ends before it. `heldKeysGiven` tells
/// whether the key messages carry the keys held with them; those of older files do not.
bool CheckPlayedInput(std::FILE* file, const char* name, bool& heldKeysGiven)
{
    InputRecord r;
    heldKeysGiven = false;
    for (long index = 0; ReadInputRecord(file, r); ++index) {
        if (display::CarriesHeldKeys(r.message) && (static_cast<uint32_t>(r.lParam) & display::kHeldKeysGiven))
            heldKeysGiven = true;
        if (UsableFrameRate(r.fps)) continue;
        char detail[96];
        std::snprintf(detail, sizeof detail, " is damaged: record %ld has the frame rate %g", index + 1,
                      static_cast<double>(r.fps));
        platform::SetDisplayFailure(std::string("the input playback ") + name + detail);
        return false;
    }
    std::rewind(file);
    return true;
}

}  // namespace

void InputRecord::Encode(unsigned char (&bytes)[kBytes]) const
{
    Put32(bytes, message);
    Put32(bytes + 4, wParam);
    Put32(bytes + 8, static_cast<uint32_t>(lParam));
    Put32(bytes + 12, std::bit_cast<uint32_t>(fps));
    Put32(bytes + 16, std::bit_cast<uint32_t>(tpp));
    Put32(bytes + 20, std::bit_cast<uint32_t>(xpp));
}

InputRecord InputRecord::Decode(const unsigned char (&bytes)[kBytes])
{
    InputRecord r;
    r.message = Get32(bytes);
    r.wParam = Get32(bytes + 4);
    r.lParam = static_cast<int32_t>(Get32(bytes + 8));
    r.fps = std::bit_cast<float>(Get32(bytes + 12));
    r.tpp = std::bit_cast<float>(Get32(bytes + 16));
    r.xpp = std::bit_cast<float>(Get32(bytes + 20));
    return r;
}

bool WriteInputRecord(std::FILE* file, const InputRecord& record)
{
    unsigned char bytes[InputRecord::kBytes];
    record.Encode(bytes);
    return std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes && std::fflush(file) == 0;
}

bool ReadInputRecord(std::FILE* file, InputRecord& record)
{
    unsigned char bytes[InputRecord::kBytes];
    if (std::fread(bytes, 1, sizeof bytes, file) != sizeof bytes) return false;
    record = InputRecord::Decode(bytes);
    return true;
}

bool UsableFrameRate(float fps)
{
    return fps == 0 || (fps > 0 && std::isfinite(fps) && std::isfinite(1 / fps));
}

bool OpenViewerFiles(ViewerState& v)
{
    using Mode = ViewerFiles::Mode;
    ViewerFiles& f = v.files;
    const bool positions = v.parser.Defined("positions", 2) != nullptr;
    if (const char* name = v.parser.GetString(nullptr, "record")) {
        f.file = std::fopen(name, positions ? "w" : "wb");
        if (!f.file) return SayNotOpened(FileKind(true, positions), name, errno);
        f.mode = positions ? Mode::kRecordKeys : Mode::kRecordInput;
        return true;
    }
    if (const char* name = v.parser.GetString(nullptr, "play")) {
        f.file = std::fopen(name, positions ? "r" : "rb");
        if (!f.file) return SayNotOpened(FileKind(false, positions), name, errno);
        f.mode = positions ? Mode::kPlayKeys : Mode::kPlayInput;
        bool heldKeysGiven = false;
        if (!positions && !CheckPlayedInput(f.file, name, heldKeysGiven)) {
            std::fclose(f.file);
            f = ViewerFiles{};
            return false;
        }
        // A file whose key messages say which keys were held replays them from its start,
        // where the recorded run had none held; an older one asks the keyboard, as it did.
        if (!heldKeysGiven) v.heldKeys = 0;
        if (positions) PrepareKeyFrames(v);
    }
    f.store = v.parser.Defined("store", 2) != nullptr;
    return true;
}

bool NoFilesWhileCounting(const ViewerState& v)
{
    const bool positions = v.parser.Defined("positions", 2) != nullptr;
    for (const bool record : {true, false}) {
        if (const char* name = v.parser.GetString(nullptr, record ? "record" : "play")) {
            platform::SetDisplayFailure(std::string(FileKind(record, positions)) + " " + name +
                                        (record ? " is not written" : " is not played") +
                                        ": with \"stop\" the viewer only counts frames");
            return false;
        }
    }
    return true;
}

Playback PlaybackStep(ViewerState& v)
{
    using Mode = ViewerFiles::Mode;
    ViewerFiles& f = v.files;
    if (!f.Playing()) return Playback::kFrame;
    if (f.store && v.frameCounter != 0) Screenshot(v);
    if (f.mode == Mode::kPlayInput) {
        InputRecord r;
        if (!ReadInputRecord(f.file, r)) return Playback::kLastFrame;  // the end, or a cut-off last record
        ApplyRecord(v, r);
        return Playback::kFrame;
    }
    KeyFramePath::Pose pose;
    switch (f.path->Advance(v.frameCounter, pose)) {
        case KeyFramePath::Step::kEnded: return Playback::kEnded;
        case KeyFramePath::Step::kHeld: return Playback::kFrame;
        case KeyFramePath::Step::kMoved: FlyTo(v, pose); return Playback::kFrame;
    }
    return Playback::kFrame;
}

bool RecordStep(ViewerState& v)
{
    if (v.files.mode != ViewerFiles::Mode::kRecordInput) return true;
    InputRecord r{v.display.message, v.display.wParam, v.display.lParam, v.fps, v.tpp, v.xpp};
    if (r.message == display::kMouseMove) {
        // The screen position the steering of this frame reads, so that a replay steers alike.
        int x = 0, y = 0;
        GetCursorPos(x, y);
        r.lParam = display::PackPoint(x, y);
        v.display.lParam = r.lParam;
    }
    if (r.message == display::kNonClientMouseMove) {
        // Where the window stands now, which the next reset centres the pointer on.
        int x = 0, y = 0;
        GetWindowOrigin(x, y);
        r.wParam = kWindowOffsetGiven;
        r.lParam = display::PackPoint(x - v.startWindowX, y - v.startWindowY);
        v.display.wParam = r.wParam;
        v.display.lParam = r.lParam;
    }
    if (WriteInputRecord(v.files.file, r)) return true;
    const int error = errno;  // the log of report() may change it
    report("Error writing commands\n");
    // The host tells the reason, once: the file and the system's word for the failure.
    SayRecordLost(v, "the input record", error);
    return false;
}

void AppendCameraLine(ViewerState& v)
{
    const KxCameraPerspective& c = v.camera;
    const std::string line = KeyFrameLine(c.position, c.direction, c.up, v.frame.brightnessScale);
    if ((std::fputs(line.c_str(), v.files.file) < 0 || std::fflush(v.files.file) != 0) && v.files.writeError == 0)
        v.files.writeError = errno != 0 ? errno : EIO;
}

bool CloseViewerFiles(ViewerState& v)
{
    ViewerFiles& f = v.files;
    if (!f.file) return true;
    const bool keyFrames = f.mode == ViewerFiles::Mode::kRecordKeys;
    if (keyFrames) AppendCameraLine(v);
    if (std::fclose(f.file) != 0 && keyFrames && f.writeError == 0) f.writeError = errno != 0 ? errno : EIO;
    const int error = f.writeError;
    f = ViewerFiles{};
    if (error == 0) return true;
    // The run itself went well, but the key frames it was to keep are lost.
    SayRecordLost(v, "the key-frame record", error);
    return false;
}

}  // namespace kx::viewer
