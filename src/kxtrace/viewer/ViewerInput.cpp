#include "kxtrace/viewer/ViewerInput.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWParser.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/viewer/KxDTracerEye.h"
#include "kxtrace/viewer/ViewerRecording.h"

namespace kx::viewer {

namespace {

using namespace kx::display;

/// Pointer steering: forward speed per pixel of vertical offset, turn rate per pixel of
/// horizontal offset (both single precision, as the rates are).
constexpr float kSpeedPerPixel = -0.15f / 1024, kTurnPerPixel = 0.6f / 1024;
/// The orbit keys' angle per repeat.
constexpr float kOrbitAngle = 0.02f;
constexpr float kStepGrowth = 1.1f;

bool Down(int key) { return GetKeyState(key) < 0; }

/// The held-key bit of Shift, Control or the space bar; 0 for any other key.
uint32_t HeldBitOf(int key)
{
    switch (key) {
        case kVkShift: return kHeldShift;
        case kVkControl: return kHeldControl;
        case kVkSpace: return kHeldSpace;
        default: return 0;
    }
}

/// A key as the held-key bits say, when they are given, else as the keyboard has it now.
bool HeldIn(uint32_t bits, int key) { return bits & kHeldKeysGiven ? (bits & HeldBitOf(key)) != 0 : Down(key); }

/// A key as it stood at the last key or character message of the run.
bool Held(const ViewerState& v, int key) { return HeldIn(v.heldKeys, key); }

KxVec3f Centre(const TKxBox<float>& box) { return (box.min + box.max) * 0.5f; }

/// A rate key: the step of its rate, adjusted, times the repeat count, added to the rate.
void RateKey(const ViewerState& v, Rate rate, float repeat)
{
    ViewerProcessState& p = Process();
    float& step = p.step[StepOf(rate)];
    AdjustStep(step, v.display);
    p.rate[rate] += repeat * step;
}

/// The keypad's minus and plus: one move sideways (or up and down), counted as a change.
void SideMove(ViewerState& v, float repeat)
{
    ViewerProcessState& p = Process();
    AdjustStep(p.step[StepOf(kForward)], v.display);
    v.camera.position = v.savedPosition;
    const float d = repeat * p.step[StepOf(kForward)] * v.secondsPerFrame;
    if (p.sideMovesRight) v.camera.MoveRight(d);
    else v.camera.MoveUp(d);
    v.savedPosition = v.camera.position;
    ++v.frameCounter;
    v.Changed();
}

/// Turns the camera about the centre of the scene box, keeping it aimed there. Nothing when
/// the camera stands at the centre, where no direction to it exists.
void Orbit(ViewerState& v, float angle)
{
    KxCameraPerspective& c = v.camera;
    KxVec3f toPivot = Centre(v.scene.box) - c.position;
    const float d = Length(toPivot);
    if (!(d > 1e-6f * v.extent)) return;
    c.direction = toPivot * (1 / d);
    c.right = Normalise(Cross(c.direction, c.up));
    c.direction = Normalise(c.direction);
    c.up = Cross(c.right, c.direction);
    c.RotPointRight(d, angle);
    c.Update();
    v.Changed();
    v.savedPosition = c.position * v.inverseExtent;
}

/// The pointer like a joystick centred at the reference point.
void Steer(ViewerState& v)
{
    int x = 0, y = 0;
    // A replay steers with the recorded position; a recording with the one it recorded.
    if (v.files.mode == ViewerFiles::Mode::kPlayInput || v.files.mode == ViewerFiles::Mode::kRecordInput) {
        UnpackPoint(v.display.lParam, x, y);
    } else {
        GetCursorPos(x, y);
        v.display.lParam = PackPoint(x, y);
    }
    const int dx = x - v.referenceX, dy = y - v.referenceY;
    if (dx == 0 && dy == 0) return;
    ViewerProcessState& p = Process();
    p.rate[kForward] = static_cast<float>(dy) * kSpeedPerPixel;
    const float turn = static_cast<float>(dx) * kTurnPerPixel;
    if (v.display.wParam == kLeftButton) p.rate[kPitch] = turn;
    else if (v.display.wParam == kRightButton) p.rate[kRoll] = turn;
    else p.rate[kYaw] = turn;
}

/// Where the window stands as the pointer leaves it: as a recorded or replayed message says,
/// else as the window has it now.
void ReadWindowPlace(ViewerState& v)
{
    const DisplayState& d = v.display;
    if (!(d.wParam & kWindowOffsetGiven)) return GetWindowOrigin(v.windowX, v.windowY);
    int dx = 0, dy = 0;
    UnpackPoint(d.lParam, dx, dy);
    v.windowX = v.startWindowX + dx;
    v.windowY = v.startWindowY + dy;
}

/// Back to the camera the run started with. The saved camera holds its position in scene
/// units, while between frames the loop keeps it divided by the extent.
void Restore(ViewerState& v)
{
    v.camera = v.savedCamera;
    v.savedPosition = v.camera.position * v.inverseExtent;
    Reset(v);
}

void CameraReport(const ViewerState& v)
{
    const KxCameraPerspective& c = v.camera;
    report("[camera]\n");
    report("\tpos = %14.9f %14.9f %14.9f\n", static_cast<double>(c.position.x), static_cast<double>(c.position.y), static_cast<double>(c.position.z));
    report("\tdir = %14.9f %14.9f %14.9f\n", static_cast<double>(c.direction.x), static_cast<double>(c.direction.y), static_cast<double>(c.direction.z));
    report("\tup  = %14.9f %14.9f %14.9f\n", static_cast<double>(-c.up.x), static_cast<double>(-c.up.y), static_cast<double>(-c.up.z));
    report("maxcolv =%14.9f\nscale   =%14.9f\n\n", static_cast<double>(v.maximum), static_cast<double>(v.frame.brightnessScale));
    report("mindist=%14.9f\t(%f %f)\n", static_cast<double>(v.currentMinimum), static_cast<double>(v.previousMinimum), static_cast<double>(v.currentMinimum));
}

void CharacterKey(ViewerState& v, char c)
{
    ViewerProcessState& p = Process();
    switch (c) {
        case ' ': Reset(v); break;
        case '+':
        case '=':
            for (float& s : p.step) s *= kStepGrowth;
            break;
        case '-':
            for (float& s : p.step) s *= 0.9f;
            break;
        case 'c':
            v.camera.position = Centre(v.scene.box) * v.inverseExtent;
            v.savedPosition = v.camera.position;
            Reset(v);
            break;
        case 'f': v.adaptationOff = !v.adaptationOff; break;
        case 'p': Screenshot(v); break;
        case 'r': Restore(v); break;
        case 's':
            if (v.files.mode == ViewerFiles::Mode::kRecordKeys) AppendCameraLine(v);
            else CameraReport(v);
            break;
        default: break;
    }
}

void KeyDown(ViewerState& v, int key, float n)
{
    switch (key) {
        case kVkUp: case kVkNumpad8: RateKey(v, kForward, n); break;
        case kVkDown: case kVkNumpad2: RateKey(v, kForward, -n); break;
        case kVkRight: case kVkNumpad6: RateKey(v, kYaw, n); break;
        case kVkLeft: case kVkNumpad4: RateKey(v, kYaw, -n); break;
        case kVkEnd: case kVkNumpad1: RateKey(v, kPitch, n); break;
        case kVkHome: case kVkNumpad7: RateKey(v, kPitch, -n); break;
        case kVkNext: case kVkNumpad3: RateKey(v, kRoll, n); break;
        case kVkPrior: case kVkNumpad9: RateKey(v, kRoll, -n); break;
        case kVkDelete: case kVkDecimal: Orbit(v, n * kOrbitAngle); break;
        case kVkInsert: case kVkNumpad0: Orbit(v, -n * kOrbitAngle); break;
        default: break;
    }
}

void KeyUp(ViewerState& v, int key, float n)
{
    switch (key) {
        case kVkSubtract: SideMove(v, n); break;
        case kVkAdd: SideMove(v, -n); break;
        case kVkClear:
        case kVkNumpad5: Process().sideMovesRight = !Process().sideMovesRight; break;
        default: break;
    }
}

}  // namespace

bool HeldWith(const DisplayState& d, int key)
{
    return HeldIn(CarriesHeldKeys(d.message) ? static_cast<uint32_t>(d.lParam) & kHeldKeyBits : 0, key);
}

void AdjustStep(float& step, const DisplayState& d)
{
    if (HeldWith(d, kVkShift)) step *= kStepGrowth;
    if (HeldWith(d, kVkControl)) step /= kStepGrowth;
}

void NoteHeldKeys(ViewerState& v)
{
    if (CarriesHeldKeys(v.display.message)) v.heldKeys = static_cast<uint32_t>(v.display.lParam) & kHeldKeyBits;
}

void Reset(ViewerState& v)
{
    v.smoothingCounter = 0;
    for (float& r : Process().rate) r = 0;
    v.currentMinimum = 0;
    SetCursorPos(v.windowX + v.centreOffsetX, v.windowY + v.centreOffsetY);
    GetCursorPos(v.referenceX, v.referenceY);
    v.frameCounter = 0;
    v.Changed();
}

void HandleInput(ViewerState& v)
{
    ViewerProcessState& p = Process();
    if (Held(v, kVkSpace)) return Reset(v);
    // The collision brake: the nearest distance fell below two thirds of its last value.
    const bool closing = 2 * (v.previousMinimum - v.currentMinimum) > v.currentMinimum;
    if (p.rate[kForward] > 0 && closing && !(Held(v, kVkControl) && Held(v, kVkShift))) return Reset(v);

    const DisplayState& d = v.display;
    const float n = static_cast<float>(d.lParam & 0xF);
    switch (d.message) {
        case kMiddleButtonDown: Reset(v); break;
        case kMouseMove:
            if (p.pointerLeft) {
                SetCursorPos(v.windowX + v.centreOffsetX, v.windowY + v.centreOffsetY);
                p.pointerLeft = false;
                Restore(v);
            } else {
                Steer(v);
            }
            break;
        case kNonClientMouseMove:
            ReadWindowPlace(v);
            p.pointerLeft = true;
            break;
        case kKeyDown: KeyDown(v, static_cast<int>(d.wParam), n); break;
        case kKeyUp: KeyUp(v, static_cast<int>(d.wParam), n); break;
        case kChar: CharacterKey(v, static_cast<char>(d.wParam & 0xFF)); break;
        default: break;
    }
}

void ApplyMotion(ViewerState& v)
{
    ViewerProcessState& p = Process();
    KxCameraPerspective& c = v.camera;
    const float dt = v.secondsPerFrame;
    if (p.rate[kForward] != 0) {
        v.Changed();
        c.position = v.savedPosition;
        c.MoveFwd(p.rate[kForward] * dt);
        v.savedPosition = c.position;
    }
    if (p.rate[kYaw] != 0) v.Changed(), c.RotAxisUp(p.rate[kYaw] * dt);
    if (p.rate[kPitch] != 0) v.Changed(), c.RotAxisRight(p.rate[kPitch] * dt);
    if (p.rate[kRoll] != 0) v.Changed(), c.RotAxisFwd(p.rate[kRoll] * dt);
}

namespace {

/// The file name of screenshot number n, in the dump folder.
std::string ScreenshotName(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "dump/f%05i.bmp", n);
    return name;
}

}  // namespace

void Screenshot(ViewerState& v)
{
    const int n = ++Process().screenshot;
    if (v.frameCounter > 3 && v.parser.Defined("writestat", 2)) {
        // The strip is clipped to the frame, which may be smaller than it.
        ReadBackSurfaceRows(static_cast<uint32_t*>(v.frame.data), v.frame.width,
                            std::min(kStatusStripHeight, v.frame.height), std::min(kStatusStripWidth, v.frame.width));
    }
    mkdir("dump", 0777);  // an existing folder is fine
    const std::string name = ScreenshotName(n);
    FrameBuffer shot = v.frame;
    shot.stride = shot.width * 4;
    errno = 0;
    if (KxWorld::SaveImageAsBMP(shot, name.c_str(), true) || v.screenshotFailed) return;
    // Said once a run: with "store" every frame would repeat it.
    v.screenshotFailed = true;
    report("The screenshot %s cannot be written (%s); the viewer runs on without it\n", name.c_str(),
           std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace kx::viewer
