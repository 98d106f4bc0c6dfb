#pragma once
// The base of every tracer kind and the registry through which kinds are made by name.
// A kind fills a band of a frame buffer with per-pixel data for one scene; the driver runs
// one instance per thread, numbered 1 .. n, that share the band's 4-row strips.
#include <algorithm>
#include <climits>

#include "kxtrace/common/Export.h"

/// The deepest reflection order a kind keeps: the largest pixel of any layout (24 bytes a
/// level, for the primary hit and every order) still has its size in an int.
inline constexpr int kMaxReflectionOrder = (INT_MAX - 24) / 24;

/// The order a kind keeps for SetRefOrder(order): 1 for a negative order, and no more than
/// kMaxReflectionOrder.
inline int KeptReflectionOrder(int order)
{
    return order < 0 ? 1 : std::min(order, kMaxReflectionOrder);
}

struct FrameBuffer;
struct KxLight;
struct KxQueue;
class KxCameraPerspective;
class KxSceneObject;
class KxTracer;
class KxWorld;

/// Turns a tracer's frame data into display pixels, or combines buffers. The tracer is the
/// one that rendered `source` (or a driver); converters validate nothing.
using UpdateFrameFunc = void (*)(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination,
                                 KxWorld& world);

/// Makes a new tracer of one kind with the base defaults; the caller owns it.
using KxTracerFactory = KxTracer* (*)();

/// One registry record. The strings are not copied: they must live as long as the process.
struct KxTracerRecord {
    KxTracerFactory factory;
    const char* name;
    UpdateFrameFunc update;
    const char* format;  ///< the frame data the kind writes, e.g. "[RGB]xW/4xH"; null for none
};

class KX_API KxTracer {
public:
    /// Camera null, instance 1 of 1, no work counters.
    KxTracer() = default;
    /// Forgets the camera; the tracer owns nothing through its base fields.
    virtual ~KxTracer();
    KxTracer(const KxTracer&) = delete;
    KxTracer& operator=(const KxTracer&) = delete;

    /// Renders this instance's share of the band `frame` of `scene`. Kinds that render through
    /// the driver return 1, or 0 when they refuse the frame (and report why).
    virtual int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) = 0;
    /// The class name, e.g. "KxTracerEye".
    virtual const char* GetName() const = 0;
    /// The kind's type number; -1 unless the kind says otherwise.
    virtual int GetType() const { return -1; }
    /// Lights for the next frames; the array is read during this call only unless the kind says otherwise.
    virtual void SetLights(int /*count*/, const KxLight* /*lights*/) {}
    /// The number of lights the kind keeps; 0 for kinds without lights.
    virtual int GetLightsNum() const { return 0; }
    /// The world materials, textures and settings are read from; not owned.
    virtual void SetEnvironment(KxWorld* /*world*/) {}
    /// The reflection order for kinds with mirror levels; the base ignores it.
    virtual void SetRefOrder(int /*order*/, int /*second*/) {}
    /// The reflection order r: the frame holds r + 1 levels.
    virtual int GetReflections() const { return 0; }
    /// Bytes of frame data per pixel.
    virtual int GetBytesPerPixel() const { return 4; }
    /// The camera primary rays start from; not owned, must outlive the rendering.
    virtual void SetCamera(KxCameraPerspective* newCamera) { camera = newCamera; }

protected:
    /// A window message for a self-hosted kind's viewer; nonzero means handled.
    virtual int TracerTranslateMessage(void* /*message*/, FrameBuffer& /*frame*/, KxSceneObject* /*scene*/)
    {
        return 0;
    }

public:
    /// The sum of the registration results the kind list keeps (see KxTracerRegistry.h). It
    /// ties that list into every program that uses the registry; nothing calls it.
    virtual int RegistrationAnchor();

    /// The shared work-counter array; instance i claims from slot i - 1 first. Not owned.
    void SetQueue(KxQueue* queue) { workCounters = queue; }
    /// 0-based: instance number - 1.
    int GetInstanceIndex() const { return instance - 1; }
    /// This instance's 1-based number and the number of instances that share the frame.
    void SetInterleave(int instanceNumber, int count)
    {
        instance = instanceNumber;
        interleave = count;
    }
    /// 1-based instance number, interleave count, work counters and camera as last set.
    int GetInstanceNumber() const { return instance; }
    int GetInterleave() const { return interleave; }
    KxQueue* GetQueue() const { return workCounters; }
    KxCameraPerspective* GetCamera() const { return camera; }

    // The registry, filled once at load from the kind list, read-only afterwards.

    /// Appends a record and returns the new count (1 for the first). A full table (288 records)
    /// is reported and left unchanged: the count comes back as it was. Neither the name's
    /// uniqueness nor the strings are checked or copied. Call only while the library loads.
    static int AddTracerReg(KxTracerFactory factory, const char* name, UpdateFrameFunc update, const char* format);
    /// The index of the first record whose name equals `name` byte for byte, or -1 (also for null).
    static int GetTracerIndex(const char* name);
    /// Null unless 0 <= index < count.
    static const char* GetTracerName(int index);
    /// The record's format; null for an unknown name or index, and for kinds that register none.
    static const char* GetTracerFormat(const char* name);
    static const char* GetTracerFormat(int index);
    /// The record's update function; null for an unknown name or index.
    static UpdateFrameFunc GetTracerUpdateFrame(const char* name);
    static UpdateFrameFunc GetTracerUpdateFrame(int index);
    /// A new tracer from the record's factory, as it comes (instance 1 of 1); null for an
    /// unknown index. The caller owns it.
    static KxTracer* CreateTracer(int index);
    /// A new tracer of the named kind with interleave count `count` (the instance number stays 1);
    /// null for an unknown name. The caller owns it.
    static KxTracer* CreateTracer(const char* name, int count);
    /// The number of registered kinds.
    static int GetTracerCount();

    /// Records the registry has room for.
    static constexpr int kRegistryCapacity = 288;
    /// Exported data: records 0 .. m_tracersCount - 1 are in use.
    static KxTracerRecord m_tracersRegistry[kRegistryCapacity];
    /// Zero-initialised static storage, so it is 0 before the first registration.
    static int m_tracersCount;

protected:
    KxCameraPerspective* camera = nullptr;  ///< not owned
    int instance = 1;                       ///< 1-based number among the instances of a frame
    int interleave = 1;                     ///< number of instances that share the frame
    KxQueue* workCounters = nullptr;        ///< first slot of the shared counters; not owned
};

/// Does nothing; the argument has no meaning.
KX_API void set_trace_mode(int mode);
/// Sets flush-to-zero (MXCSR bit 15) for the calling thread only; no other bit changes.
KX_API void SSEInexact();
/// Clears flush-to-zero (MXCSR bit 15) for the calling thread only; no other bit changes.
KX_API void SSEExact();
