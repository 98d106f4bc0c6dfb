/*
 * Checks a scene before rendering and reports a refusal itself, so KxDriver::RenderFrame just
 * returns 0 on true.
 */
#include "kxtrace/framework/HostedScene.h"

#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxSceneObject.h"

bool RefusesQuadOccluders(const KxSceneObject& scene, const char* who)
{
    // An accepted scene prints nothing.
    if (!scene.HasQuadOccluders()) return false;
    report("%s: the scene's tree was built with rectangle occluders, which this kind cannot see\n", who);
    return true;
}
