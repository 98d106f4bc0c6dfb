/*
 * Stores raw hit indices through the shared block loop.
 */
#include "kxtrace/tracers/KxTracerEye.h"

#include <new>

#include "kxtrace/tracers/BlockLoop.h"

KxTracer* KxTracerEye::Create() { return new (std::nothrow) KxTracerEye; }

int KxTracerEye::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    return kx::RenderBlocks(*this, frame, scene, "Eye", [&](const KxSSEIBlock& block, int x, int y) {
        // The indices keep their integer bits in the frame, so readers must load them as ints.
        for (int g = 0; g < 4; ++g)
            kx::Int4::Load(block.hit[g].id).Store(reinterpret_cast<int*>(kx::GroupRecord(frame, x, y + g)));
    });
}
