#pragma once
#include "kxrender/HostScene.h"

namespace kxrender {

/// The built-in room, made in code: a closed box 10 units wide and deep and 5 high, with
/// parquet, brick walls and a plain ceiling; a mirror on the back wall, a glass pane, a
/// glossy tiled cube, a smooth sphere, and one light of every kind (point, camera, spot,
/// area, line) with its own view. Every wall and corner is closed: the walls share their
/// edge vertices exactly.
HostScene MakeRoom();

/// The room's inner extent: x and z in [-kRoomHalfWidth, kRoomHalfWidth], y in [0, kRoomHeight].
constexpr float kRoomHalfWidth = 5;
constexpr float kRoomHeight = 5;

}  // namespace kxrender
