#pragma once
// The engine as any user's program sees it: its public interface and the world's.
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/framework/KxTracer.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
