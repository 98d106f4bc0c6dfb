#pragma once
#include <iosfwd>

namespace kxrender {

/// The whole program: parses the command line, makes or loads the scene and its tree,
/// renders through the engine's driver and writes the picture. Progress and the closing
/// line go to `out`; a failure is one line on `err`. Returns the exit status: 0 on success,
/// 1 on any failure, with the user's existing files left as they were.
int RunKxRender(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kxrender
