#include "kxtrace/framework/MTWorker.h"

#include <cstdio>
#include <system_error>

int AffinityProcessor(int mode, int worker, int processorCount)
{
    int p = processorCount < 1 ? 1 : processorCount;
    int j = worker % p;
    switch (mode) {
    case kAffinityInTurn:
        return j;
    case kAffinitySplit:
        // Even j fill the first half, odd j the second. The first half takes the odd
        // processor out of an odd p, so no two workers of one round share a processor.
        return (j % 2) * ((p + 1) / 2) + j / 2;
    default:
        return -1;
    }
}

MTWorker::MTWorker(MTWorkerJob job, void* const* args, int count, int affinity) { Init(job, args, count, affinity); }

int MTWorker::Init(MTWorkerJob job, void* const* args, int count, int affinity)
{
    // A second Init would pull the records from under running threads: the first one stands.
    if (initialised) return 0;

    // Shared state before any worker exists.
    quit = 0;
    pending = 0;
    generation = -1;
    int n = count > 0 ? count : GetCPUCount();
    records = std::vector<WorkerRecord>(static_cast<std::size_t>(n));

    for (int i = 0; i < n; ++i) {
        WorkerRecord& record = records[static_cast<std::size_t>(i)];
        record.generation = &generation;
        record.pending = &pending;
        record.generationMutex = &generationMutex;
        record.pendingMutex = &pendingMutex;
        record.startEvent = &startEvent;
        record.doneEvent = &doneEvent;
        record.job = job;
        record.argument = args ? args[i] : nullptr;
        record.quit = &quit;
        if (i == 0) {
            record.handle = kx::platform::CurrentThread();
        } else {
            StartWorker(record);
        }
        // Pinned in turn: a thread inherits the mask of worker 0, which is pinned first.
        PinWorker(i, affinity);
    }
    initialised = true;
    return 0;
}

void MTWorker::StartWorker(WorkerRecord& record)
{
    try {
        record.thread = std::thread(WorkerProcedure, &record);
        record.handle = record.thread.native_handle();
        record.started = true;
    } catch (const std::system_error&) {
        // No thread: worker 0 runs this record's share of every job, and no one waits for it.
        record.started = false;
    }
}

void MTWorker::PinWorker(int i, int affinity)
{
    const std::vector<int>& allowed = kx::platform::AllowedProcessors();
    int position = AffinityProcessor(affinity, i, static_cast<int>(allowed.size()));
    WorkerRecord& record = records[static_cast<std::size_t>(i)];
    if (position < 0 || (i > 0 && !record.started)) return;

    int processor = allowed[static_cast<std::size_t>(position)];
    std::printf("thread affinity mask (%d): %s\n", i, kx::platform::ProcessorMaskText(processor).c_str());
    if (i == 0) callerProcessors = kx::platform::ThreadProcessors(record.handle);
    if (!kx::platform::SetThreadProcessors(record.handle, {processor})) {
        std::printf("SetThreadAffinityMask (%d): failed\n", i);
        return;
    }
    if (i == 0) callerPinned = true;
}

void MTWorker::WorkerProcedure(WorkerRecord* record)
{
    int last = -1;
    for (;;) {
        // Wait for a generation this worker has not run. The wait releases the mutex and
        // sleeps in one step, so a new generation raised under the mutex is never missed.
        bool quitting;
        {
            std::unique_lock<std::mutex> lock(*record->generationMutex);
            record->startEvent->wait(lock, [&] { return *record->generation != last; });
            last = *record->generation;
            quitting = *record->quit != 0;
        }
        if (!quitting) record->job(record->argument);

        // Count down; the notice is sent under the mutex, so the pool cannot be gone yet.
        {
            std::lock_guard<std::mutex> lock(*record->pendingMutex);
            --*record->pending;
            record->doneEvent->notify_one();
        }
        if (quitting) return;
    }
}

void MTWorker::RunGeneration()
{
    int threads = 0;
    for (const WorkerRecord& record : records) threads += record.started ? 1 : 0;

    // Wake the threads. Pending is set here, under the generation mutex, although the workers
    // count it down under the other one: every decrement of the previous generation happened
    // before the caller saw pending reach 0, and this generation's come after the unlock.
    if (threads > 0) {
        {
            std::lock_guard<std::mutex> lock(generationMutex);
            ++generation;
            pending = threads;
        }
        startEvent.notify_all();
    }

    // Worker 0's own share, then the shares of workers whose thread never started. Quit is
    // written only by this thread, so it is read here without the lock.
    if (quit == 0) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            WorkerRecord& record = records[i];
            if (i == 0 || !record.started) record.job(record.argument);
        }
    }

    if (threads > 0) {
        std::unique_lock<std::mutex> lock(pendingMutex);
        doneEvent.wait(lock, [&] { return pending == 0; });
    }
}

int MTWorker::ExecuteJob(void* const* args)
{
    if (args)
        for (std::size_t i = 0; i < records.size(); ++i) records[i].argument = args[i];
    RunGeneration();
    return 0;
}

int MTWorker::SetJobFunction(MTWorkerJob job)
{
    for (WorkerRecord& record : records) record.job = job;
    return 0;
}

int MTWorker::GetCPUCount() { return kx::platform::ProcessorCount(); }

MTWorker::~MTWorker()
{
    if (!initialised) return;
    // One more generation with quit set: every thread wakes, skips the job and ends.
    {
        std::lock_guard<std::mutex> lock(generationMutex);
        quit = 1;
    }
    RunGeneration();
    for (WorkerRecord& record : records)
        if (record.thread.joinable()) record.thread.join();
    // The calling thread goes back to the processors it had, so that the threads of a later
    // pool, which inherit its mask, are not all crowded onto one processor.
    if (callerPinned) kx::platform::SetThreadProcessors(records.front().handle, callerProcessors);
}
