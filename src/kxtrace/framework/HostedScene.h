#pragma once
// What the kinds that render through the driver ask of a scene before they start.
#include "kxtrace/common/Export.h"

class KxSceneObject;

/// True when `scene` has rectangle occluders. Only the viewer's own kinds see them: a kind
/// that renders through the driver would miss every wall, floor and mirror they stand for,
/// so it refuses the frame. Reports it, naming `who`.
KX_API bool RefusesQuadOccluders(const KxSceneObject& scene, const char* who);
