#pragma once
// The engine's C++ interface: scene objects, the kd-tree with its build, files and queries,
// instanced objects, the ray packets the queries take, the tracer kinds with their driver and
// camera, the frame converters, and the diagnostics.
#include "kxtrace/common/Export.h"
#include "kxtrace/common/KxBox.h"
#include "kxtrace/common/KxSpectrum.h"
#include "kxtrace/common/KxVec3.h"
#include "kxtrace/common/Report.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameOutput.h"
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/framework/KxTracer.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/KxSceneObject.h"
#include "kxtrace/scene/KxSceneTriMesh.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/tracers/KxTracerHit.h"
#include "kxtrace/traversal/CoherentGroups.h"
#include "kxtrace/traversal/KxSceneSolidDynamic.h"
