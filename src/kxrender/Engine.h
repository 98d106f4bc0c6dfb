#pragma once
// The engine as any user's program sees it: its public interface and the world's, and the
// one platform query that explains why a viewer window could not open.
#include "kxworld/FrameBuffer.h"
#include "kxworld/KxWorld.h"
#include "kxtrace/platform/DisplayModule.h"
#include "kxtrace/kxtrace.h"
