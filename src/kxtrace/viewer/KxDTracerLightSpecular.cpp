#include "kxtrace/viewer/KxDTracerLightSpecular.h"

KxTracer* KxDTracerLightSpecular::Create() { return new KxDTracerLightSpecular; }

void KxDTracerLightSpecular::SetRefOrder(int order, int) { reflectionOrder = order >= 0 ? order : 1; }

void KxDTracerLightSpecular::RenderFrameOnCPU(FrameBuffer& frame, KxSceneObject* scene, int cpu)
{
    RenderWithLights(frame, scene, cpu, reflectionOrder);
}
