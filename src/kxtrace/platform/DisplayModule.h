#pragma once
// Finding the window module at run time.
#include <string>

#include "kxtrace/common/Export.h"
#include "kxtrace/platform/DisplayInterface.h"

namespace kx::platform {

/// The window module's table, loaded on the first call and kept for the process; null when
/// the module or its entry point is missing, or refuses the interface version. The module is
/// looked for beside the engine, in ../lib from there, then by the loader's own search.
/// Not reentrant with SetDisplayApi.
const display::Api* DisplayApi();

/// Why DisplayApi() is null, why the last window could not be opened, or why the last viewer
/// run that returned -1 failed; empty when nothing has failed yet.
KX_API const std::string& DisplayFailure();
/// Records the reason of a failure for DisplayFailure.
void SetDisplayFailure(std::string why);

/// Replaces the module with another table (null: back to the module) for every later
/// DisplayApi() call. For programs that show frames their own way.
KX_API void SetDisplayApi(const display::Api* api);

}  // namespace kx::platform
