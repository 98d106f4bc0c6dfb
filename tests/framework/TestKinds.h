#pragma once
// Tracer kinds of the tests' own, registered on first use. "StripMarker" counts, in an int
// per pixel of the band, how often each pixel was rendered, and keeps what the driver gave it.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kxtrace/framework/KxTracer.h"

/// What the test kinds saw, for the whole test program.
struct TestKindLog {
    std::atomic<int> live{0};              ///< test-kind instances alive
    std::atomic<int> renders{0};           ///< RenderFrame calls
    std::atomic<int> refusingInstance{0};  ///< this instance number returns 0; 0 for none
    std::mutex seenMutex;
    std::thread::id firstInstanceThread;   ///< the thread instance 1 last rendered on
    std::vector<int> seenInstances;        ///< instance numbers that rendered, in any order

    void Clear()
    {
        renders = 0;
        refusingInstance = 0;
        std::lock_guard<std::mutex> lock(seenMutex);
        seenInstances.clear();
        firstInstanceThread = {};
    }
};
TestKindLog& KindLog();

/// Configuration the driver forwards, as one instance received it.
struct ForwardedSettings {
    int lightCount = -1;
    const KxLight* lights = nullptr;
    KxWorld* world = nullptr;
    int order = -1, second = -1;
};

class StripMarker : public KxTracer {
public:
    StripMarker() { ++KindLog().live; }
    ~StripMarker() override { --KindLog().live; }
    int RenderFrame(const FrameBuffer& frame, KxSceneObject* scene) override;
    const char* GetName() const override { return "StripMarker"; }
    int GetType() const override { return 7; }
    int GetReflections() const override { return 3; }
    int GetBytesPerPixel() const override { return 16; }
    void SetLights(int count, const KxLight* lights) override { settings.lightCount = count, settings.lights = lights; }
    void SetEnvironment(KxWorld* world) override { settings.world = world; }
    void SetRefOrder(int order, int second) override { settings.order = order, settings.second = second; }

    ForwardedSettings settings;
};

/// Registers the test kinds once; returns the index of "StripMarker". "NoFormat" follows it,
/// with no format and no update function.
int RegisterTestKinds();

/// The update function registered with "StripMarker"; does nothing.
void StripMarkerUpdate(const KxTracer*, const FrameBuffer&, FrameBuffer&, KxWorld&);
