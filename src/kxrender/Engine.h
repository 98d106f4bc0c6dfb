#pragma once
// The engine as any user's program sees it: its public interface and the world's.
#include "kxtrace/kxtrace.h"
// The driver, the tracer registry and the camera are public but not yet in the umbrella header.
#include "kxtrace/framework/KxCamera.h"
#include "kxtrace/framework/KxDriver.h"
#include "kxtrace/framework/KxTracer.h"
#include "kxtrace/platform/DisplayModule.h"
#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
