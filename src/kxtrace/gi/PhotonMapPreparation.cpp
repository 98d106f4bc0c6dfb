// Preparing the photon maps: sizing, the photons, the caustic merge and tree, the slot sort,
// the per-slot trees and the control points. Through the driver the photon, tree and
// control-point steps run as jobs of its pool, one instance per thread, and the steps that
// touch a whole map run on the calling thread between them; an instance that renders alone
// does it all itself.
#include <atomic>
#include <new>

#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxSceneTriMesh.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/framework/StackStagger.h"
#include "kxtrace/gi/DriverPasses.h"
#include "kxtrace/gi/KxTracerGI.h"

using namespace kx::gi;

namespace {

const KxSceneTriMesh& MeshOf(const KxSceneObject* scene) { return dynamic_cast<const KxSceneTriMesh&>(*scene); }

/// Whether a job of the preparation in progress ran out of memory.
struct PreparationState {
    std::atomic<bool> failed{false};
};
constinit PreparationState preparation;

/// Runs `phase` on the instance of a job, on its staggered stack. A phase that runs out of
/// memory marks the preparation as failed instead of ending the worker.
template <class Phase>
void* RunPhase(void* instance, Phase phase)
{
    auto* tracer = static_cast<KxTracerGI*>(static_cast<KxTracer*>(instance));
    CallOnStaggeredStack(tracer->GetInstanceNumber(), [&] {
        try {
            phase(*tracer, KxDriver::CurrentScene());
        } catch (const std::bad_alloc&) {
            preparation.failed.store(true);
        }
    });
    return nullptr;
}

void* CausticPhotonMapJob(void* instance)
{
    return RunPhase(instance, [](KxTracerGI& t, KxSceneObject* s) { t.GenerateCausticPhotonMap(s, ProcessPhotonMaps().CausticPhotonMap); });
}
void* GlobalPhotonMapJob(void* instance)
{
    return RunPhase(instance, [](KxTracerGI& t, KxSceneObject* s) { t.GeneratePhotonMap(s, ProcessPhotonMaps().MainPhotonMap); });
}
void* BuildPhotonKDTreeJob(void* instance)
{
    return RunPhase(instance, [](KxTracerGI& t, KxSceneObject*) { t.BuildKDTree(); });
}
void* ControlPointTreesJob(void* instance)
{
    return RunPhase(instance, [](KxTracerGI& t, KxSceneObject*) { t.BuildControlPointTrees(); });
}
void* ControlPointValuesJob(void* instance)
{
    return RunPhase(instance, [](KxTracerGI& t, KxSceneObject*) { t.BuildControlPointValues(); });
}

/// Runs one job of the preparation; throws std::bad_alloc when an instance ran out of memory.
void RunPhaseJob(KxDriver& driver, MTWorkerJob job)
{
    driver.RunPass(job);
    if (preparation.failed.exchange(false)) throw std::bad_alloc();
}

/// True when the maps must be made for this frame: never built, or built for another
/// context, scene, triangle count or instance count.
bool MapsAreStale(const PhotonMaps& maps, const KxDriver& driver, const KxSceneTriMesh& mesh)
{
    const auto& main = maps.MainPhotonMap;
    return main.rebuild || maps.CausticPhotonMap.rebuild || maps.context != driver.GetContextSerial() ||
           main.scene != &mesh || main.triangleCount != mesh.triangleCount ||
           main.threadCount != driver.GetTracerCount() || maps.CausticPhotonMap.threadCount != driver.GetTracerCount();
}

/// The driver's preparation, phase after phase; the maps then stay for later frames.
void PrepareThroughDriver(KxDriver& driver, KxTracerGI& first, KxSceneObject* scene)
{
    PhotonMaps& maps = ProcessPhotonMaps();
    const KxSceneTriMesh& mesh = MeshOf(scene);
    report("KxTracerGI: preparing photon maps over %i triangles on %i threads\n", mesh.triangleCount,
           driver.GetTracerCount());
    first.Initialize(scene);

    // Caustics: one tree over all of them.
    RunPhaseJob(driver, CausticPhotonMapJob);
    maps.CausticPhotonMap.MergeIntoOneTree();
    maps.CausticPhotonMap.rebuild = 0;

    // Once-bounced photons: sorted into slots, a tree per slot, control points.
    KxTracerGI::PhotonMap& main = maps.MainPhotonMap;
    RunPhaseJob(driver, GlobalPhotonMapJob);
    main.SortIntoSlots();
    report("KxTracerGI: %i caustic and %i global photons\n", maps.CausticPhotonMap.photonCount, main.photonCount);
    if (main.photonCount > 0) {
        RunPhaseJob(driver, BuildPhotonKDTreeJob);
        main.PlaceControlPoints();
        report("KxTracerGI: estimating %i control points\n", main.controlPointCount);
        RunPhaseJob(driver, ControlPointTreesJob);
        RunPhaseJob(driver, ControlPointValuesJob);
    }
    main.rebuild = 0;
    maps.context = driver.GetContextSerial();
}

}  // namespace

void KxTracerGI::Initialize(KxSceneObject* scene)
{
    PhotonMaps& maps = ProcessPhotonMaps();
    maps.MainPhotonMap.Size(MeshOf(scene), interleave, kSlotControlPoints);
    maps.CausticPhotonMap.Size(MeshOf(scene), interleave, kOneTree);
    GenerateCausticPhotonMap(scene, maps.CausticPhotonMap);
}

void KxTracerGI::InitializeSingleThread(KxSceneObject* scene)
{
    PhotonMaps& maps = ProcessPhotonMaps();
    const KxSceneTriMesh& mesh = MeshOf(scene);
    // Caustics of another scene would light this one where they fell there.
    if (maps.CausticPhotonMap.scene != &mesh || maps.CausticPhotonMap.triangleCount != mesh.triangleCount)
        maps.CausticPhotonMap.Release();

    KxTracerGI::PhotonMap& main = maps.MainPhotonMap;
    main.Size(mesh, 1, kSlotControlPoints);
    main.rebuild = 0;
    GeneratePhotonMap(scene, main);
    main.SortIntoSlots();
    if (main.photonCount <= 0) return;
    main.BuildSlotPhotonTrees(0);
    main.PlaceControlPoints();
    main.BuildSlotControlPoints(0);
}

void KxTracerGI::BuildKDTree() { ProcessPhotonMaps().MainPhotonMap.BuildSlotPhotonTrees(instance - 1); }

void KxTracerGI::BuildControlPointTrees() { ProcessPhotonMaps().MainPhotonMap.BuildSlotControlPointTrees(instance - 1); }

void KxTracerGI::BuildControlPointValues() { ProcessPhotonMaps().MainPhotonMap.ValueSlotControlPoints(instance - 1); }

void KxTracerGI::BuildControlPoints(KxSceneObject*) { ProcessPhotonMaps().MainPhotonMap.BuildSlotControlPoints(instance - 1); }

int kx::gi::PhotonMapFramePasses(KxDriver& driver, const FrameBuffer& frame, KxSceneObject* scene)
{
    auto* first = dynamic_cast<KxTracerGI*>(driver.GetTracer(0));
    for (int i = 0; i < driver.GetTracerCount(); ++i)
        if (!dynamic_cast<KxTracerGI*>(driver.GetTracer(i))) {
            report("KxTracerGI: the driver's instances are of another kind\n");
            return 0;
        }
    // A frame the instances would refuse is refused once, before any photon is shot.
    if (!first->CanRenderPhotons(frame, scene)) return 0;
    PhotonMaps& maps = ProcessPhotonMaps();
    if (MapsAreStale(maps, driver, MeshOf(scene))) {
        try {
            PrepareThroughDriver(driver, *first, scene);
        } catch (const std::bad_alloc&) {
            maps.MainPhotonMap.Release();
            maps.CausticPhotonMap.Release();
            report("KxTracerGI: not enough memory for the photon maps\n");
            return 0;
        }
    }
    driver.RunPass(KxDriver::RenderFrameJob);
    return 1;
}
