#pragma once
// A fork-join pool: worker 0 is the thread that uses the pool, workers 1 .. n - 1 are threads
// made once and kept waiting between jobs. Every call of ExecuteJob runs the current job once
// on every worker and returns when all have finished, so consecutive jobs never overlap and
// the caller may change shared state between them without locks.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kxtrace/common/Export.h"
#include "kxtrace/platform/Processors.h"

/// A job: called once per worker with that worker's argument; the result is ignored.
using MTWorkerJob = void* (*)(void* argument);

/// Pinning patterns of `MTWorker::Init`.
enum MTWorkerAffinity : int {
    kAffinityNone = 0,    ///< workers run wherever the system puts them
    kAffinityInTurn = 1,  ///< worker i on processor i mod p
    kAffinitySplit = 2,   ///< even workers on the first half of the processors, odd ones on the second
};

/// Processor position (0 .. p - 1 within the processors the process may use) of worker `i`
/// under affinity `mode`, or -1 when the mode pins nothing. p must be at least 1.
KX_API int AffinityProcessor(int mode, int worker, int processorCount);

class KX_API MTWorker {
public:
    /// The state one worker thread reads; the pointers lead to the pool's shared fields.
    struct WorkerRecord {
        std::thread thread;                       ///< the created thread; empty for worker 0 and for one that failed to start
        kx::platform::ThreadHandle handle{};      ///< the thread's handle; worker 0's is the thread that called Init
        bool started = false;                     ///< a thread of its own runs this record
        const int* generation = nullptr;
        int* pending = nullptr;
        std::mutex* generationMutex = nullptr;
        std::mutex* pendingMutex = nullptr;
        std::condition_variable* startEvent = nullptr;
        std::condition_variable* doneEvent = nullptr;
        MTWorkerJob job = nullptr;
        void* argument = nullptr;
        const int* quit = nullptr;
    };

    /// Not initialised; Init must follow before any other use.
    MTWorker() = default;
    /// Default construction followed by Init(job, args, count, affinity).
    MTWorker(MTWorkerJob job, void* const* args, int count, int affinity);
    /// Ends every worker thread without running the job again, restores the pinning of the
    /// thread that called Init, and releases the pool. Nothing when Init never ran.
    ~MTWorker();
    MTWorker(const MTWorker&) = delete;
    MTWorker& operator=(const MTWorker&) = delete;

    /// Creates the workers: `count` of them, or one per processor for 0 (a negative count
    /// counts as 0). `args` is null or `count` pointers, one argument per worker. `affinity`
    /// is an MTWorkerAffinity; other values pin nothing. A thread that cannot be created is
    /// left out, and its share of every job runs on worker 0 after its own, so each job still
    /// runs once per worker. A failed pinning is printed and the worker runs unpinned.
    /// Call once, from the thread that will be worker 0; a second call changes nothing.
    /// Returns 0.
    int Init(MTWorkerJob job, void* const* args, int count, int affinity);

    /// Runs the current job once on every worker, worker 0 being the calling thread, and
    /// returns 0 when all have finished. `args` null keeps every worker's argument; otherwise
    /// it holds `count` pointers that replace them first. Call from one thread at a time,
    /// never from inside a job.
    int ExecuteJob(void* const* args);

    /// Sets the job of every worker for the next ExecuteJob; call only between jobs. Returns 0.
    int SetJobFunction(MTWorkerJob job);

    /// The number of processors the process may use; at least 1.
    static int GetCPUCount();

    /// The number of workers, worker 0 included; 0 before Init.
    int GetCount() const { return static_cast<int>(records.size()); }

private:
    static void WorkerProcedure(WorkerRecord* record);
    void StartWorker(WorkerRecord& record);
    void PinWorker(int worker, int affinity);
    void RunGeneration();

    bool initialised = false;
    int pending = 0;      ///< started workers 1 .. n - 1 that have not finished the current job
    int generation = -1;  ///< number of the current job
    int quit = 0;         ///< set once, under the generation mutex, when the pool shuts down
    std::condition_variable startEvent;  ///< waits on the generation mutex
    std::condition_variable doneEvent;   ///< waits on the pending mutex
    std::mutex generationMutex;
    std::mutex pendingMutex;
    std::vector<WorkerRecord> records;
    std::vector<int> callerProcessors;  ///< worker 0's processors before Init pinned it
    bool callerPinned = false;
};
