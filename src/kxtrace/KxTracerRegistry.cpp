// The tracer kinds of the engine, in registry order. Hosts address kinds by index, so the
// order is an interface: a kind is added by one line in its place, never by reordering.
//
// Each line keeps its AddTracerReg result in the record below; the registration anchor sums
// the results of the kinds that render through the driver, and counts the last one twice.
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/framework/KxTracer.h"
#include "kxtrace/framework/KxTracerRegistry.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameOutput.h"
#include "kxtrace/frame/GlobalIlluminationOutput.h"
#include "kxtrace/tracers/KxTracerAmbientOcclusion.h"
#include "kxtrace/tracers/KxTracerColorMaterial.h"
#include "kxtrace/tracers/KxTracerEye.h"
#include "kxtrace/tracers/KxTracerHit.h"
#include "kxtrace/tracers/KxTracerLVI.h"
#include "kxtrace/tracers/KxTracerLight.h"
#include "kxtrace/tracers/KxTracerLightColor.h"
#include "kxtrace/tracers/KxTracerLightColorMaterial.h"
#include "kxtrace/tracers/KxTracerLightSpecular.h"
#include "kxtrace/tracers/KxTracerLtSpecInst.h"
#include "kxtrace/tracers/KxTracerLtSpecInstTF.h"
#include "kxtrace/tracers/KxTracerLtSpecular.h"
#include "kxtrace/tracers/KxTracerSpecComplete.h"
#include "kxtrace/gi/DriverPasses.h"
#include "kxtrace/gi/KxTracerGI.h"
#include "kxtrace/gi/KxTracerRadiosity.h"
#include "kxtrace/viewer/KxDTracerEye.h"
#include "kxtrace/viewer/KxDTracerLight.h"
#include "kxtrace/viewer/KxDTracerLightSpecular.h"

namespace {

/// The registration result of each kind the anchor counts; 0 until its line is in the list.
struct TracerRegistrationResults {
    int viewerEye = 0;  ///< the viewer's own kinds are kept like the others; the anchor does not count them
    int viewerShadow = 0;
    int viewerSpecular = 0;
    int eye = 0;
    int ambientOcclusion = 0;
    int eyeMaterial = 0;
    int globalIllumination = 0;
    int shadowOnly = 0;
    int shadowColor = 0;
    int shadowMaterial = 0;
    int shadowMaterialSpecular = 0;
    int shadowMaterialSpecularInstanced = 0;
    int shadowMaterialSpecularInstancedFiltered = 0;
    int shadowMaterialSpecularLevels = 0;
    int lightVisibility = 0;  ///< kept like the others; the anchor does not count it
    int radiosity = 0;
    int specularComplete = 0;
    int hit = 0;  ///< kept like the others; the anchor does not count it
};
constinit TracerRegistrationResults registrations;

}  // namespace

void RegisterTracerKinds()
{
    // One statement per kind, in index order, of the form
    //     registrations.<kind> = KxTracer::AddTracerReg(factory, "Name", update, "format");
    registrations.viewerEye = KxTracer::AddTracerReg(CreateDTracerEye, "DEye", UpdateFrameEmpty, nullptr);
    registrations.viewerShadow = KxTracer::AddTracerReg(CreateDTracerLight, "DShadowOnly", UpdateFrameIndex, nullptr);
    registrations.viewerSpecular =
        KxTracer::AddTracerReg(CreateDTracerLightSpecular, "DShadowMatSpecInst", UpdateFrameEmpty, nullptr);
    registrations.eye = KxTracer::AddTracerReg(KxTracerEye::Create, "Eye", UpdateFrameIndex, "[t]xWxH");
    registrations.ambientOcclusion = KxTracer::AddTracerReg(KxTracerAmbientOcclusion::Create, "AmbientOcclusion",
                                                            UpdateFrameLtSpecInst, "[RGB]xW/4xH");
    registrations.eyeMaterial = KxTracer::AddTracerReg(KxTracerColorMaterial::Create, "EyeMat", UpdateFrameColorMaterial,
                                                       "[FFFUVT]xW/4xH");
    registrations.globalIllumination =
        KxTracer::AddTracerReg(KxTracerGI::Create, "KxTracerGI", UpdateFrameGI, "[RGBRGB]xW/4xH");
    registrations.hit = KxTracer::AddTracerReg(KxTracerHit::Create, "Hit", UpdateFrameDepth, "[DXYZT]xW/4xH");
    registrations.shadowOnly =
        KxTracer::AddTracerReg(KxTracerLight::Create, "ShadowOnly", UpdateFrameLight, "[L]xW/4xH");
    registrations.shadowColor =
        KxTracer::AddTracerReg(KxTracerLightColor::Create, "ShadowColor", UpdateFrameLightColor, "[RGB]xW/4xH");
    registrations.shadowMaterial = KxTracer::AddTracerReg(KxTracerLightColorMaterial::Create, "ShadowMat",
                                                          UpdateFrameLightColorMaterial, "[RGBUVT]xW/4xH");
    registrations.shadowMaterialSpecular = KxTracer::AddTracerReg(
        KxTracerLightSpecular::Create, "ShadowMatSpec", UpdateFrameLightSpecular, "[[RGBUVT]x<ref+1>]xW/4xH");
    registrations.shadowMaterialSpecularInstanced = KxTracer::AddTracerReg(
        KxTracerLtSpecInst::Create, "ShadowMatSpecInst", UpdateFrameLtSpecInst, "[RGB]xW/4xH");
    registrations.shadowMaterialSpecularInstancedFiltered = KxTracer::AddTracerReg(
        KxTracerLtSpecInstTF::Create, "ShadowMatSpecInstTF", UpdateFrameLtSpecInst, "[RGB]xW/4xH");
    // The brackets of this format do not balance; it is registered as it has always read.
    registrations.shadowMaterialSpecularLevels = KxTracer::AddTracerReg(
        KxTracerLtSpecular::Create, "ShadowMatSpecLt", UpdateFrameLtSpecular, "[[RGBUVT]xW/4xH]x<ref+1>]");
    registrations.lightVisibility =
        KxTracer::AddTracerReg(KxTracerLVI::Create, "KxTracerLVI", UpdateFrameLightVisibility, "[Vis]xW/4xH");
    registrations.radiosity = KxTracer::AddTracerReg(KxTracerRadiosity::Create, "KxTracerRadiosity",
                                                     UpdateFrameBufferToDstBuffer, "[Vis]xW/4xH");
    registrations.specularComplete = KxTracer::AddTracerReg(KxTracerSpecComplete::Create, "SpecComplete",
                                                            UpdateFrameLtSpecInst, "[RGB]xW/4xH");

    // The driver's frame sequences of the two kinds with passes of their own.
    KxDriver::SetModePasses(kDriverPhotonMap, kx::gi::PhotonMapFramePasses);
    KxDriver::SetModePasses(kDriverRadiosity, kx::gi::RadiosityFramePasses);
}

int TracerRegistrationAnchor()
{
    const TracerRegistrationResults& r = registrations;
    return r.eye + r.ambientOcclusion + r.eyeMaterial + r.globalIllumination + r.shadowOnly + r.shadowColor +
           r.shadowMaterial + r.shadowMaterialSpecular + r.shadowMaterialSpecularInstanced +
           r.shadowMaterialSpecularInstancedFiltered + r.shadowMaterialSpecularLevels + r.radiosity +
           2 * r.specularComplete;
}
