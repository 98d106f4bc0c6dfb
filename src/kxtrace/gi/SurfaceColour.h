#pragma once
// A surface point as the photon and gather code see it: its triangle's face normal, and its
// colour, the material's or its texture's texel at level 0 at the texture coordinates of the
// world's default object. Unlike the shading kinds' material stage there is no footprint and
// no level.
#include "kxtrace/common/Lanes.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/tracers/LightModel.h"

class KxSceneTriMesh;
class KxWorld;
struct KxWMaterial;

namespace kx::gi {

/// The colour at barycentric (u, v) of triangle `id`: 0 for id < 0; `noMaterial` in every
/// channel where the world has no material; the material's colour when it has no textured
/// image; else the level-0 texel of its image at the default object's texture coordinates,
/// (0, 0) where the object, its mesh or the triangle's coordinates do not exist.
void SurfaceColourOf(const KxWorld& world, int id, float u, float v, float noMaterial, float (&rgb)[3]);

/// The same for the four lanes of a hit record.
ColourLanes SurfaceColours(const KxWorld& world, const KxSSEIntersection& hit, float noMaterial);

/// The face normals of the four lanes' triangles, as the mesh stores them (not normalised);
/// a miss, or an id past the mesh's triangles, reads the mesh's guard normal at index -1.
KxSSEVec3f FaceNormals(const KxSceneTriMesh& mesh, const KxSSEIntersection& hit);

/// True when the world's material of a hit lane emits (emission above 0.5); false for a miss
/// or no material.
bool Emits(const KxWMaterial* material);

}  // namespace kx::gi
