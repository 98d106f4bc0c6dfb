#pragma once
// The multi-threaded host of one tracer kind: one instance per thread, numbered 1 .. n, that
// share the band through the work counters, run as the jobs of a worker pool whose worker 0
// is the calling thread. To a host the driver is itself a tracer: configuration goes to every
// instance, queries are answered by instance 1.
#include <cstdint>
#include <memory>
#include <vector>

#include "kxtrace/framework/KxTracer.h"
#include "kxtrace/framework/MTWorker.h"

class KxDriver;

/// How a kind's frame is rendered: by one job, or by a sequence of passes of its own.
enum KxDriverMode : uint8_t {
    kDriverPlain = 0,      ///< one rendering job per frame
    kDriverPhotonMap = 1,  ///< "KxTracerGI": photon maps prepared before the first frame
    kDriverRadiosity = 2,  ///< "KxTracerRadiosity": a bounce pass mixed with a direct pass
};

/// The frame sequence of a non-plain mode: renders `frame` of `scene` through the driver's
/// jobs (RunPass, GetTracer, GetWorld) and returns 1, or 0 on failure. Supplied by the code of
/// the kinds that need it; a mode without one refuses to render.
using KxDriverPasses = int (*)(KxDriver& driver, const FrameBuffer& frame, KxSceneObject* scene);

class KX_API KxDriver : public KxTracer {
public:
    /// No context: no instances, no pool.
    KxDriver() = default;
    /// Destroys the context, if any.
    ~KxDriver() override;

    /// Replaces any context by one for the named kind: `threads` instances (0: one per
    /// processor; more than 132 are capped at 132), pinned by `affinity` (MTWorkerAffinity).
    /// An unregistered name, a negative count, a factory that makes nothing or memory that
    /// runs out is reported and leaves no context. Call from the thread that will call
    /// RenderFrame.
    void CreateContext(const char* name, int threads, int affinity);
    /// Ends the worker threads and deletes every instance; nothing without a context.
    void DestroyContext();

    /// Renders the band on all instances at once and returns 1. Returns 0, having reported
    /// why, without a context, for a band that is not whole 4x4 blocks, for a scene with
    /// rectangle occluders (once, before any instance starts), when any instance
    /// refuses, or in a mode whose passes are not supplied. One RenderFrame runs at a time in
    /// the process; a second one waits. Call from the thread that called CreateContext.
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    /// "KxDriver".
    const char* GetName() const override { return "KxDriver"; }
    /// Instance 1's answer, or the base's without a context.
    int GetType() const override;
    /// Hands the lights to every instance, in instance order.
    void SetLights(int count, const KxLight* lights) override;
    /// Keeps the world for the passes and hands it to every instance.
    void SetEnvironment(KxWorld* newWorld) override;
    /// Hands the reflection order to every instance.
    void SetRefOrder(int order, int second) override;
    /// Instance 1's answers, or the base's without a context.
    int GetReflections() const override;
    int GetBytesPerPixel() const override;
    /// Hands the camera to every instance; the driver's own camera stays null.
    void SetCamera(KxCameraPerspective* newCamera) override;

    /// The instance at 0-based `index`, or null outside 0 .. n - 1 (and without a context).
    KxTracer* GetTracer(int index) const;
    /// n, the number of instances; 0 without a context.
    int GetTracerCount() const { return static_cast<int>(instances.size()); }
    /// The mode the kind of the context chose; plain without a context.
    KxDriverMode GetMode() const { return mode; }
    /// The world of the last SetEnvironment, for the passes' buffer operations.
    KxWorld* GetWorld() const { return world; }
    /// A number that no earlier context of the process had (0 without a context): passes
    /// that keep data from frame to frame tell by it that a new context has begun.
    std::uint64_t GetContextSerial() const { return contextSerial; }

    // For the passes of the non-plain modes.

    /// Supplies the frame sequence of a non-plain mode, for every driver of the process; call
    /// while the library loads.
    static void SetModePasses(KxDriverMode mode, KxDriverPasses passes);
    /// Resets the work counters of the instances and runs `job` once on every instance (its
    /// argument is the KxTracer*), returning when all have finished. Only inside a pass.
    void RunPass(MTWorkerJob job);
    /// The frame and scene of the RenderFrame in progress; null outside one.
    static const FrameBuffer* CurrentFrame();
    static KxSceneObject* CurrentScene();
    /// Marks the frame in progress as failed: RenderFrame will return 0.
    static void RefuseFrame();
    /// The plain rendering job: the instance's RenderFrame of the current frame and scene,
    /// on a staggered stack; a refusal marks the frame as failed.
    static void* RenderFrameJob(void* instance);

private:
    /// CreateContext's work, on a driver without a context; may throw std::bad_alloc.
    void MakeContext(const char* name, int threads, int affinity);
    void ResetWorkCounters() const;

    std::vector<std::unique_ptr<KxTracer>> instances;  ///< owned; instance i + 1 at index i
    std::unique_ptr<MTWorker> pool;                    ///< worker i runs instance i + 1
    KxDriverMode mode = kDriverPlain;
    KxWorld* world = nullptr;  ///< the last SetEnvironment's, not owned
    std::uint64_t contextSerial = 0;
};
