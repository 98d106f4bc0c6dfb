/*
 * Shades primary hits with the scene's point lights and lets the keyboard move those lights. Each
 * render thread gets a LightContext from ContextOf, which carries its own slice of two scratch
 * arrays, and RenderLightTiles calls ShadeDirectLightPacket with it for the packets. SetLights
 * resizes the scratch, so it must not run while threads render. The key handler writes positions
 * straight into the caller's light array, where later frames read them.
 */
#include "kxtrace/viewer/KxDTracerLight.h"

#include <cfloat>
#include <new>

#include "kxworld/KxWLight.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/viewer/DisplayWindow.h"
#include "kxtrace/viewer/LightShader.h"
#include "kxtrace/viewer/ViewerInput.h"
#include "kxtrace/viewer/ViewerLoop.h"

using namespace kx;
using namespace kx::viewer;

namespace {

/// The process-wide state of the light keys.
struct LightKeys {
    int selected = -2;  ///< -2 before the first message, -1 none, else the light's index
    // Distance per key repeat along x, y and z, shared by all tracers of the process.
    float step[3] = {0, 0, 0};
};
LightKeys& Keys()
{
    static LightKeys keys;
    return keys;
}

/// The axis and direction a key moves the selected light along; false for other keys.
bool MoveOfKey(int key, int& axis, float& sign)
{
    using namespace kx::display;
    switch (key) {
        case kVkLeft: case kVkNumpad4: axis = 0, sign = -1; return true;
        case kVkRight: case kVkNumpad6: axis = 0, sign = 1; return true;
        case kVkHome: case kVkNumpad7: axis = 1, sign = -1; return true;
        case kVkEnd: case kVkNumpad1: axis = 1, sign = 1; return true;
        case kVkUp: case kVkNumpad8: axis = 2, sign = 1; return true;
        case kVkDown: case kVkNumpad2: axis = 2, sign = -1; return true;
        default: return false;
    }
}

}  // namespace

KxTracer* CreateDTracerLight() { return new (std::nothrow) KxDTracerLight; }

// The render threads share the tracer and only read it, so the scratch of the default of no
// lights is made here, before any of them starts, and SetLights remakes it between frames.
KxDTracerLight::KxDTracerLight() { SizeScratch(); }

void KxDTracerLight::SetLights(int count, const KxLight* newLights)
{
    // A null array or a negative count means no lights. The array itself is not copied, so it must
    // outlive its use here.
    lightCount = count > 0 && newLights ? count : 0;
    // The viewer moves the host's lights in place, as its light keys promise.
    lights = const_cast<KxLight*>(newLights);
    SizeScratch();
}

void KxDTracerLight::SizeScratch()
{
    // Both arrays hold one run of Slots() entries per possible thread. Assigning resets every
    // entry and may move the storage, which invalidates the pointers in any LightContext made
    // earlier.
    cache_.assign(kViewerMaxThreads * Slots(), KxOccluderEntry{});
    table_.assign(kViewerMaxThreads * Slots(), LightEntry{});
}

std::optional<LightContext> KxDTracerLight::ContextOf(FrameBuffer& frame, KxSceneObject* scene, int cpu)
{
    const auto* tree = dynamic_cast<const KxSceneKDTree*>(scene);
    // The range check on cpu keeps the slice below inside the scratch arrays.
    if (!tree || !camera || !tree->Root() || cpu < 0 || cpu >= kViewerMaxThreads) return std::nullopt;
    // With 3 slots per thread, thread 2 starts at entry 6, so threads never write to each other's
    // entries.
    const size_t first = static_cast<size_t>(cpu) * Slots();
    return LightContext{*tree, frame, cpu, lights, lightCount, cache_.data() + first,
                        LightEntryTable(table_.data() + first, static_cast<size_t>(lightCount))};
}

void KxDTracerLight::RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu)
{
    if (const std::optional<LightContext> ctx = ContextOf(frame, scene, cpu))
        RenderLightTiles(*ctx, *camera, ViewerThreads(*this), false, ShadeDirectLightPacket);
}

void KxDTracerLight::ShadeDirectLightPacket(const LightContext& ctx, KxSSEIBlock& block, uint32_t* pixels,
                                            LightEntryTable table)
{
    // A factor of one stores the colour unscaled; the final true marks the primary level, which
    // also updates the thread's maximum.
    StoreColour(ShadeLevel(ctx, block, PrimaryLevel(block), table, true), kSSE.one, pixels, ctx.frame.width);
}

int KxDTracerLight::TracerTranslateMessage(void* displayRecord, FrameBuffer&, KxSceneObject* scene)
{
    LightKeys& keys = Keys();
    const DisplayState& display = *static_cast<const DisplayState*>(displayRecord);
    // The first message sets each step to 1% of the scene box's extent: a box 200 wide gives a
    // step of 2 along x. A scene shown later keeps these steps.
    if (keys.selected == -2) {
        keys.selected = -1;
        const TKxBox<float>& box = scene->box;
        for (int a = 0; a < 3; ++a) keys.step[a] = 0.01f * (box.max[a] - box.min[a]);
    }
    switch (display.message) {
        case display::kKeyDown: {
            // The upper check matters when SetLights has installed fewer lights since the
            // selection was made.
            if (keys.selected < 0 || keys.selected >= lightCount) return 0;
            const float repeat = static_cast<float>(display.lParam & 15);
            int axis = 0;
            float sign = 0;
            KxWVec3f& p = lights[keys.selected].position;
            if (MoveOfKey(static_cast<int>(display.wParam & 0xFF), axis, sign)) {
                // Called before the move, so a step it changes already applies to this message.
                // With step 2, a repeat count of 3 on the left key moves the light by -6 in x.
                AdjustStep(keys.step[axis], display);
                float* position[3] = {&p.x, &p.y, &p.z};
                *position[axis] += sign * repeat * keys.step[axis];
            }
            // Reached for every key while a light is selected, so keys that move nothing also
            // count as handled.
            report("p1 = %f %f %f\n", static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z));
            return 1;
        }
        case display::kChar: {
            // Typing '3' gives 3 and selects index 2, provided there are at least three lights.
            const int c = static_cast<int>(display.wParam & 0xFF) - '0';
            if (c >= 1 && c <= lightCount) {
                keys.selected = c - 1;
                return 1;
            }
            // Any other character drops the selection and is reported as unhandled, so key-downs
            // are no longer taken here either.
            keys.selected = -1;
            return 0;
        }
        default: return 0;
    }
}
