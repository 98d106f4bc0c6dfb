#include "kxtrace/viewer/KxDTracerLightSpecular.h"

KxTracer* KxDTracerLightSpecular::Create() { return new KxDTracerLightSpecular; }

void KxDTracerLightSpecular::SetRefOrder(int order, int) { reflectionOrder = KeptReflectionOrder(order); }

void KxDTracerLightSpecular::RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu)
{
    RenderWithLights(frame, scene, cpu, reflectionOrder);
}
