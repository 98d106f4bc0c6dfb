/*
 * Checks a pool that runs one job function on every worker, each with its own argument, and
 * returns once all are done. The jobs write into WorkerSlots through the argument pointers, and
 * the test reads the slots after ExecuteJob returns. Worker 0 is the calling thread, so part of
 * the work, and of the pinning, happens on the test's own thread. Other tests swap the job and the
 * arguments, forbid new threads, and compare the affinity patterns and printed masks with worked
 * values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "kxtrace/platform/Processors.h"
#include "kxtrace/framework/MTWorker.h"
#include "support/NoNewThreads.h"

namespace {

/// One worker's view of the jobs it ran.
struct WorkerSlot {
    std::atomic<int> runs{0};
    std::atomic<int> otherRuns{0};
    // This field and the next are not atomic: one worker writes them during a job, and the test
    // reads them only after ExecuteJob has returned.
    std::thread::id thread;
    std::vector<int> processors;
};

void* CountRun(void* argument)
{
    auto* slot = static_cast<WorkerSlot*>(argument);
    slot->thread = std::this_thread::get_id();
    // Some workers dawdle, so that a pool returning before all are done is caught.
    if (slot->runs % 7 == 3) std::this_thread::sleep_for(std::chrono::microseconds(200));
    // Counted after the sleep, so a pool that returns too early leaves this count one short. A
    // slot sleeps when it already has 3, 10, 17 ... runs, that is in rounds 4, 11, 18 and so on.
    ++slot->runs;
    return nullptr;
}

void* CountOtherRun(void* argument)
{
    ++static_cast<WorkerSlot*>(argument)->otherRuns;
    return nullptr;
}

void* RecordProcessors(void* argument)
{
    static_cast<WorkerSlot*>(argument)->processors =
        kx::platform::ThreadProcessors(kx::platform::CurrentThread());
    return nullptr;
}

// The result points into the slots, so the vector must outlive the jobs and must not be resized
// while a pool uses the pointers.
std::vector<void*> Arguments(std::vector<WorkerSlot>& slots)
{
    std::vector<void*> arguments;
    for (WorkerSlot& slot : slots) arguments.push_back(&slot);
    return arguments;
}

class WorkerPoolCounts : public testing::TestWithParam<int> {};

TEST_P(WorkerPoolCounts, RunsEachJobOnceOnEveryWorkerAndWaitsForAll)
{
    const int n = GetParam();
    std::vector<WorkerSlot> slots(static_cast<std::size_t>(n));
    std::vector<void*> arguments = Arguments(slots);
    MTWorker pool(CountRun, arguments.data(), n, kAffinityNone);
    ASSERT_EQ(pool.GetCount(), n);

    const int rounds = 300;
    for (int round = 1; round <= rounds; ++round) {
        // A null argument keeps the arguments from the constructor. Comparing with the round after
        // each job catches a skipped run as well as a doubled one.
        pool.ExecuteJob(nullptr);
        for (int i = 0; i < n; ++i) ASSERT_EQ(slots[static_cast<std::size_t>(i)].runs, round) << "worker " << i;
    }
    // Worker 0 is the calling thread; every other worker is a thread of its own.
    EXPECT_EQ(slots[0].thread, std::this_thread::get_id());
    for (int i = 1; i < n; ++i) {
        EXPECT_NE(slots[static_cast<std::size_t>(i)].thread, std::this_thread::get_id());
        for (int j = 1; j < i; ++j)
            EXPECT_NE(slots[static_cast<std::size_t>(i)].thread, slots[static_cast<std::size_t>(j)].thread);
    }
}

INSTANTIATE_TEST_SUITE_P(Counts, WorkerPoolCounts, testing::Values(1, 2, 7, 20));

TEST(WorkerPool, NewJobAndNewArgumentsReachEveryWorker)
{
    const int n = 5;
    std::vector<WorkerSlot> first(n), second(n);
    std::vector<void*> firstArguments = Arguments(first), secondArguments = Arguments(second);
    MTWorker pool(CountRun, firstArguments.data(), n, kAffinityNone);

    pool.ExecuteJob(secondArguments.data());  // replaces the arguments, for this and later jobs
    pool.SetJobFunction(CountOtherRun);
    pool.ExecuteJob(nullptr);
    for (int i = 0; i < n; ++i) {
        // The first set stays at 0 because it was replaced before any job ran. The second has one
        // run of each function, which shows that the null in the second call kept the replacement.
        EXPECT_EQ(first[i].runs, 0);
        EXPECT_EQ(second[i].runs, 1);
        EXPECT_EQ(second[i].otherRuns, 1) << "worker " << i;
    }
}

TEST(WorkerPool, CountZeroMeansOnePerProcessorAndShutdownRunsNothing)
{
    const int p = MTWorker::GetCPUCount();
    EXPECT_EQ(p, static_cast<int>(kx::platform::AllowedProcessors().size()));
    // The pool takes one argument per worker, so the array needs p entries even though the count
    // passed below is 0.
    std::vector<WorkerSlot> slots(static_cast<std::size_t>(p));
    std::vector<void*> arguments = Arguments(slots);
    {
        MTWorker pool(CountRun, arguments.data(), 0, kAffinityNone);
        EXPECT_EQ(pool.GetCount(), p);
        pool.ExecuteJob(nullptr);
    }
    // The destructor ended every thread without another run of the job.
    for (const WorkerSlot& slot : slots) EXPECT_EQ(slot.runs, 1);
}

TEST(WorkerPoolDeathTest, ThreadsThatCannotStartLeaveTheirShareToWorkerZero)
{
    // In this style the child is a fresh start of the test program, so forbidding threads there
    // does not affect the tests in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kxtest::ForbidNewThreads();
            std::vector<WorkerSlot> slots(4);
            std::vector<void*> arguments = Arguments(slots);
            bool ok = true;
            {
                MTWorker pool(CountRun, arguments.data(), 4, kAffinityNone);
                for (int round = 1; round <= 3; ++round) {
                    // All four slots must advance in every round although only the calling thread
                    // can run them.
                    pool.ExecuteJob(nullptr);
                    for (const WorkerSlot& slot : slots) ok &= slot.runs == round;
                }
            }
            for (const WorkerSlot& slot : slots) ok &= slot.thread == std::this_thread::get_id();
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(WorkerPool, UninitialisedPoolReleasesNothing)
{
    // The destructor at the end of the scope is part of the test: it runs on a pool that never had
    // workers.
    MTWorker pool;
    EXPECT_EQ(pool.GetCount(), 0);
}

struct AffinityCase {
    int mode, processors;
    std::vector<int> expected;  ///< processor of workers 0, 1, ...
};

TEST(WorkerPool, AffinityPatterns)
{
    // The split mode alternates between a lower and an upper half. With 5 processors the upper
    // half starts at 3, so workers 0 to 4 get 0, 3, 1, 4, 2 and worker 5 begins again at 0. A
    // result of -1 means the worker is not pinned.
    const AffinityCase cases[] = {
        {kAffinitySplit, 4, {0, 2, 1, 3}},
        {kAffinitySplit, 8, {0, 4, 1, 5, 2, 6, 3, 7, 0}},
        {kAffinitySplit, 5, {0, 3, 1, 4, 2, 0}},  // an odd count fills both halves
        {kAffinitySplit, 2, {0, 1, 0, 1}},
        {kAffinitySplit, 1, {0, 0}},
        {kAffinityInTurn, 3, {0, 1, 2, 0, 1}},
        {kAffinityNone, 4, {-1, -1}},
        {7, 4, {-1, -1}},  // unknown modes pin nothing
    };
    for (const AffinityCase& c : cases)
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(AffinityProcessor(c.mode, static_cast<int>(i), c.processors), c.expected[i])
                << "mode " << c.mode << ", p = " << c.processors << ", worker " << i;

    // Mode 2 puts the workers of one round on distinct processors, for any p.
    for (int p = 1; p <= 70; ++p) {
        // With p workers on p processors, a tally of 1 everywhere means that none is shared and
        // none is left out.
        std::vector<int> used(static_cast<std::size_t>(p), 0);
        for (int i = 0; i < p; ++i) ++used[static_cast<std::size_t>(AffinityProcessor(kAffinitySplit, i, p))];
        for (int u : used) ASSERT_EQ(u, 1) << "p = " << p;
    }
}

TEST(WorkerPool, MaskTextIsTheHexadecimalMask)
{
    for (int processor = 0; processor < 32; ++processor) {
        char expected[16];
        // The width of 10 includes the 0x, so processor 4 reads 0x00000010.
        std::snprintf(expected, sizeof expected, "%#010x", 1u << processor);
        EXPECT_EQ(kx::platform::ProcessorMaskText(processor), expected);
    }
    // Beyond processor 31 the 32-bit shift above is not usable, so the text is spelled out: 67 = 4
    // * 16 + 3 gives an 8 followed by 16 zeros.
    EXPECT_EQ(kx::platform::ProcessorMaskText(32), "0x100000000");
    EXPECT_EQ(kx::platform::ProcessorMaskText(67), "0x80000000000000000");
}

class WorkerPoolPinning : public testing::TestWithParam<int> {};

TEST_P(WorkerPoolPinning, PinsEachWorkerAndRestoresTheCaller)
{
    const int mode = GetParam();
    const std::vector<int>& allowed = kx::platform::AllowedProcessors();
    const int p = static_cast<int>(allowed.size());
    const int n = p + 1;  // one round and one more worker
    std::vector<int> callerBefore = kx::platform::ThreadProcessors(kx::platform::CurrentThread());

    std::vector<WorkerSlot> slots(static_cast<std::size_t>(n));
    std::vector<void*> arguments = Arguments(slots);
    std::string printed;
    {
        // The capture spans the constructor alone, so the mask lines looked for below have to be
        // printed there and not by a job.
        testing::internal::CaptureStdout();
        MTWorker pool(RecordProcessors, arguments.data(), n, mode);
        std::fflush(stdout);
        printed = testing::internal::GetCapturedStdout();
        pool.ExecuteJob(nullptr);
    }
    for (int i = 0; i < n; ++i) {
        // AffinityProcessor yields a position in the allowed list, not a processor number. If
        // processors 2 and 5 are allowed, position 1 means processor 5.
        int processor = allowed[static_cast<std::size_t>(AffinityProcessor(mode, i, p))];
        EXPECT_EQ(slots[static_cast<std::size_t>(i)].processors, std::vector<int>{processor}) << "worker " << i;
        std::string line = "thread affinity mask (" + std::to_string(i) + "): " +
                           kx::platform::ProcessorMaskText(processor) + "\n";
        EXPECT_NE(printed.find(line), std::string::npos) << line;
    }
    // This thread was pinned as worker 0. The pool's scope has ended by now, so its former set of
    // processors must be back.
    EXPECT_EQ(kx::platform::ThreadProcessors(kx::platform::CurrentThread()), callerBefore);
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkerPoolPinning, testing::Values(int(kAffinityInTurn), int(kAffinitySplit)));

}  // namespace
