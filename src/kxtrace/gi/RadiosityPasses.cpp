#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/framework/StackStagger.h"
#include "kxtrace/frame/FrameOutput.h"
#include "kxtrace/gi/DriverPasses.h"
#include "kxtrace/gi/KxTracerRadiosity.h"

namespace {

/// Runs one pass of the instance into `target`, on its staggered stack; a refusal marks the
/// frame as failed.
void* RenderPass(void* instance, const FrameBuffer& target)
{
    auto* tracer = static_cast<KxTracerRadiosity*>(static_cast<KxTracer*>(instance));
    CallOnStaggeredStack(tracer->GetInstanceNumber(), [&] {
        if (!tracer->RenderFrameEx(target, KxDriver::CurrentScene())) KxDriver::RefuseFrame();
    });
    return nullptr;
}

void* RenderFrameExJob(void* instance) { return RenderPass(instance, *KxDriver::CurrentFrame()); }
void* RenderFrameExStencilJob(void* instance) { return RenderPass(instance, *KxDriver::CurrentFrame()->aux); }

/// Sets the levels of every instance for the next pass.
void SetLevels(KxDriver& driver, int startLevel, int lightingLevel)
{
    for (int i = 0; i < driver.GetTracerCount(); ++i) {
        auto* tracer = static_cast<KxTracerRadiosity*>(driver.GetTracer(i));
        tracer->startLevel = startLevel;
        tracer->lightingLevel = lightingLevel;
    }
}

}  // namespace

int kx::gi::RadiosityFramePasses(KxDriver& driver, const FrameBuffer& frame, KxSceneObject*)
{
    constexpr const char* kKind = "KxTracerRadiosity";
    for (int i = 0; i < driver.GetTracerCount(); ++i)
        if (!dynamic_cast<KxTracerRadiosity*>(driver.GetTracer(i))) {
            report("%s: the driver's instances are of another kind\n", kKind);
            return 0;
        }
    KxWorld* world = driver.GetWorld();
    if (!world) {
        report("%s: no world to read the lights from\n", kKind);
        return 0;
    }
    if (!frame.aux) {
        SetLevels(driver, 0, 1);
        driver.RunPass(RenderFrameExJob);
        return 1;
    }
    if (!IsRadiosityFrame(frame, kKind)) return 0;

    // The bounce pass into the stencil buffer, filtered, at half strength into the frame.
    FrameBuffer unused;  // the buffer operations write into the frame and its stencil buffer
    SetLevels(driver, 1, 1);
    driver.RunPass(RenderFrameExStencilJob);
    UpdateFrameFilterBuffer(&driver, *frame.aux, unused, *world);
    UpdateFrameCopyHalfFromStencilBuffer(&driver, frame, unused, *world);
    // The direct pass into the stencil buffer; frame = 1.2 x frame + direct.
    SetLevels(driver, 0, 1);
    driver.RunPass(RenderFrameExStencilJob);
    UpdateFrameAddHalfFromStencilBuffer(&driver, frame, unused, *world);
    return 1;
}
