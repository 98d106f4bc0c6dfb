#pragma once
// The engine's C++ interface: scene objects, the kd-tree with its build, files and queries,
// the ray packets the queries take, and the diagnostics.
#include "kxtrace/common/Export.h"
#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/KxSpectrum.h"
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/scene/KxSceneTriMesh.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "kxtrace/scene/TriAccel.h"
