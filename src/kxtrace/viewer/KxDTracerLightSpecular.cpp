#include "kxtrace/viewer/KxDTracerLightSpecular.h"

#include <new>

KxTracer* CreateDTracerLightSpecular() { return new (std::nothrow) KxDTracerLightSpecular; }

void KxDTracerLightSpecular::SetRefOrder(int order, int) { reflectionOrder = KeptReflectionOrder(order); }

void KxDTracerLightSpecular::RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu)
{
    RenderWithLights(frame, scene, cpu, reflectionOrder);
}
