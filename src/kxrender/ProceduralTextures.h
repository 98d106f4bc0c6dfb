#pragma once
#include "kxrender/HostScene.h"

namespace kxrender {

/// Textures of the built-in room, made from formulas so that the program needs no files.
/// Each is square, `size` texels a side, and tiles seamlessly.

/// Wooden planks in staggered rows, each plank its own tone, with a fine grain.
HostImage MakeParquet(int size);
/// Red bricks in running bond with light mortar joints.
HostImage MakeBricks(int size);
/// Square glazed tiles in two colours with grout lines.
HostImage MakeTiles(int size, Colour first, Colour second);

}  // namespace kxrender
