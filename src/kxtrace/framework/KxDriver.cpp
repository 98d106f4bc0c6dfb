#include "kxtrace/framework/KxDriver.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/framework/HostedScene.h"
#include "kxtrace/framework/KxQueue.h"
#include "kxtrace/framework/StackStagger.h"

namespace {

/// The frame being rendered, shared by the jobs, and the passes of the non-plain modes.
/// Jobs get only their instance as argument, so they find the frame and scene here.
struct DriverFrameState {
    std::mutex rendering;  ///< held for a whole RenderFrame: one frame at a time in the process
    const FrameBuffer* frame = nullptr;
    KxSceneObject* scene = nullptr;
    std::atomic<bool> refused{false};
    KxDriverPasses passes[3] = {};
    std::atomic<std::uint64_t> contexts{0};  ///< contexts made so far, for their serial numbers
};
constinit DriverFrameState driverFrame;

KxDriverMode ModeOfKind(const char* name)
{
    if (std::strcmp(name, "KxTracerGI") == 0) return kDriverPhotonMap;
    if (std::strcmp(name, "KxTracerRadiosity") == 0) return kDriverRadiosity;
    return kDriverPlain;
}

/// The instance count for `threads`, or -1 (reported) when none is possible.
int InstanceCount(int threads)
{
    if (threads < 0) {
        report("KxDriver: a count of %i threads is not possible\n", threads);
        return -1;
    }
    int n = threads == 0 ? MTWorker::GetCPUCount() : threads;
    if (n > kWorkCounterSlots) {
        report("KxDriver: %i threads capped at %i\n", n, kWorkCounterSlots);
        n = kWorkCounterSlots;
    }
    return n;
}

}  // namespace

KxDriver::~KxDriver() { DestroyContext(); }

void KxDriver::CreateContext(const char* name, int threads, int affinity)
{
    DestroyContext();
    try {
        MakeContext(name, threads, affinity);
    } catch (const std::bad_alloc&) {
        report("KxDriver: not enough memory for a context of \"%s\"\n", name ? name : "");
        DestroyContext();
    }
}

void KxDriver::MakeContext(const char* name, int threads, int affinity)
{
    // Validate before anything is made.
    if (!name || KxTracer::GetTracerIndex(name) < 0) {
        report("KxDriver: unknown tracer kind \"%s\"\n", name ? name : "");
        return;
    }
    int n = InstanceCount(threads);
    if (n < 0) return;

    // The instances, numbered 1 .. n, all claiming from the shared counters.
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<KxTracer> tracer(KxTracer::CreateTracer(name, 1));
        if (!tracer) {
            report("KxDriver: the tracer kind \"%s\" made no instance\n", name);
            instances.clear();
            return;
        }
        tracer->SetInterleave(i + 1, n);
        tracer->SetQueue(WorkCounters());
        instances.push_back(std::move(tracer));
    }
    mode = ModeOfKind(name);
    contextSerial = ++driverFrame.contexts;

    // The pool: worker i renders instance i + 1, worker 0 being this thread.
    std::vector<void*> arguments;
    for (const auto& tracer : instances) arguments.push_back(tracer.get());
    pool = std::make_unique<MTWorker>(RenderFrameJob, arguments.data(), n, affinity);
}

void KxDriver::DestroyContext()
{
    // The pool first: its threads may not outlive the instances they render.
    pool.reset();
    instances.clear();
    mode = kDriverPlain;
    contextSerial = 0;
}

void KxDriver::ResetWorkCounters() const
{
    // Only the slots of this context's instances; the others keep what they hold.
    KxQueue* counters = WorkCounters();
    for (std::size_t i = 0; i < instances.size(); ++i) counters[i].next.store(0, std::memory_order_relaxed);
}

void KxDriver::RunPass(MTWorkerJob job)
{
    ResetWorkCounters();
    pool->SetJobFunction(job);
    pool->ExecuteJob(nullptr);
}

int KxDriver::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    if (instances.empty()) {
        report("KxDriver: RenderFrame without a context\n");
        return 0;
    }
    if (!IsBlockBand(frame, "KxDriver")) return 0;
    // No kind that renders through the driver sees rectangle occluders: one refusal for all instances.
    if (scene && RefusesQuadOccluders(*scene, instances.front()->GetName())) return 0;
    KxDriverPasses passes = mode == kDriverPlain ? nullptr : driverFrame.passes[mode];
    if (mode != kDriverPlain && !passes) {
        report("KxDriver: the frame passes of \"%s\" are not available\n", instances.front()->GetName());
        return 0;
    }

    std::lock_guard<std::mutex> frameLock(driverFrame.rendering);
    driverFrame.frame = &frame;
    driverFrame.scene = scene;
    driverFrame.refused.store(false);

    int rendered = 1;
    if (passes) {
        rendered = passes(*this, frame, scene);
    } else {
        RunPass(RenderFrameJob);
    }
    if (driverFrame.refused.load()) rendered = 0;

    driverFrame.frame = nullptr;
    driverFrame.scene = nullptr;
    return rendered;
}

void* KxDriver::RenderFrameJob(void* instance)
{
    auto* tracer = static_cast<KxTracer*>(instance);
    CallOnStaggeredStack(tracer->GetInstanceNumber(), [tracer] {
        if (!tracer->RenderFrame(*driverFrame.frame, driverFrame.scene)) RefuseFrame();
    });
    return nullptr;
}

void KxDriver::SetModePasses(KxDriverMode passMode, KxDriverPasses passes)
{
    if (passMode != kDriverPlain) driverFrame.passes[passMode] = passes;
}

const FrameBuffer* KxDriver::CurrentFrame() { return driverFrame.frame; }

KxSceneObject* KxDriver::CurrentScene() { return driverFrame.scene; }

void KxDriver::RefuseFrame() { driverFrame.refused.store(true); }

int KxDriver::GetType() const { return instances.empty() ? KxTracer::GetType() : instances.front()->GetType(); }

int KxDriver::GetReflections() const
{
    return instances.empty() ? KxTracer::GetReflections() : instances.front()->GetReflections();
}

int KxDriver::GetBytesPerPixel() const
{
    return instances.empty() ? KxTracer::GetBytesPerPixel() : instances.front()->GetBytesPerPixel();
}

void KxDriver::SetLights(int count, const KxLight* lights)
{
    for (const auto& tracer : instances) tracer->SetLights(count, lights);
}

void KxDriver::SetEnvironment(KxWorld* newWorld)
{
    world = newWorld;
    for (const auto& tracer : instances) tracer->SetEnvironment(newWorld);
}

void KxDriver::SetRefOrder(int order, int second)
{
    for (const auto& tracer : instances) tracer->SetRefOrder(order, second);
}

void KxDriver::SetCamera(KxCameraPerspective* newCamera)
{
    for (const auto& tracer : instances) tracer->SetCamera(newCamera);
}

KxTracer* KxDriver::GetTracer(int index) const
{
    if (index < 0 || index >= GetTracerCount()) return nullptr;
    return instances[static_cast<std::size_t>(index)].get();
}
