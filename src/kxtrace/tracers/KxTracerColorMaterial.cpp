/*
 * Stores raw primary hits behind blank colour vectors, without any shading.
 */
#include "kxtrace/tracers/KxTracerColorMaterial.h"

#include <new>

#include "kxtrace/tracers/BlockLoop.h"
#include "kxtrace/tracers/HitRecord.h"

KxTracer* KxTracerColorMaterial::Create() { return new (std::nothrow) KxTracerColorMaterial; }

int KxTracerColorMaterial::RenderFrame(const FrameBuffer& frame, KxSceneObject* scene)
{
    return kx::RenderBlocks(*this, frame, scene, "EyeMat", [&](const KxSSEIBlock& block, int x, int y) {
        for (int g = 0; g < 4; ++g) {
            float* record = kx::GroupRecord(frame, x, y + g);
            for (int f = 0; f < 3; ++f) kx::Float4::Zero().Store(record + 4 * f);
            // The zeroed vectors take floats 0 to 11, so u, v and index start at 12, 16 and 20.
            kx::StoreHitUVT(record + 12, block.hit[g]);
        }
    });
}
