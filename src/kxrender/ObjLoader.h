#pragma once
#include <string>

#include "kxrender/HostScene.h"

namespace kxrender {

/// Reads a Wavefront OBJ file with its MTL materials and their diffuse textures. The
/// triangles keep the file's coordinates and order; a polygon of any number n of corners
/// becomes n - 2 triangles in its place. Vertex normals are kept only where the file gives
/// them (a face without them gets its own face normal at its corners); faces without a
/// material get a grey one. Throws HostError for a file that cannot be read or parsed, that
/// holds no triangle, that has a vertex line whose x, y or z is missing or not a number, or
/// whose faces use an index out of range or a coordinate that is not finite. Warnings (a
/// missing MTL file or texture) go to `warnings`, one line each.
HostScene LoadObjScene(const std::string& path, std::string& warnings);

/// Throws HostError when a triangle's vertex, normal or texture index is out of range or a
/// vertex coordinate is not finite; the engine relies on both.
void CheckMesh(const HostMesh& mesh);

}  // namespace kxrender
