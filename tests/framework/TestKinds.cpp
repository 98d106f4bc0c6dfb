/*
 * Implements a tracer that adds one to each pixel of the 4 x 4 blocks it claims and logs its
 * instance number in a record shared by the whole program. Pixels are not cleared first, so a band
 * keeps counting over several frames.
 */
#include "TestKinds.h"

#include "kxworld/FrameBuffer.h"
#include "kxtrace/framework/KxQueue.h"

TestKindLog& KindLog()
{
    static TestKindLog log;
    return log;
}

int StripMarker::RenderFrame(const FrameBuffer& frame, KxSceneObject*)
{
    TestKindLog& log = KindLog();
    ++log.renders;
    {
        std::lock_guard<std::mutex> lock(log.seenMutex);
        log.seenInstances.push_back(GetInstanceNumber());
        if (GetInstanceNumber() == 1) log.firstInstanceThread = std::this_thread::get_id();
    }
    int* pixels = static_cast<int*>(frame.data);
    ForEachClaimedBlock(*this, frame.width, frame.rowCount, [&](int x, int y) {
        for (int row = y; row < y + 4; ++row)
            for (int column = x; column < x + 4; ++column) ++pixels[row * frame.width + column];
    });
    return GetInstanceNumber() == log.refusingInstance ? 0 : 1;
}

void StripMarkerUpdate(const KxTracer*, const FrameBuffer&, FrameBuffer&, KxWorld&) {}

namespace {
KxTracer* CreateStripMarker() { return new StripMarker; }
}  // namespace

int RegisterTestKinds()
{
    // AddTracerReg returns the count after adding, so a return of 19 means index 18. The static
    // initialiser runs once, so later calls register nothing.
    static const int index = [] {
        int count = KxTracer::AddTracerReg(CreateStripMarker, "StripMarker", StripMarkerUpdate, "[t]xWxH");
        KxTracer::AddTracerReg(CreateStripMarker, "NoFormat", nullptr, nullptr);
        return count - 1;
    }();
    return index;
}
