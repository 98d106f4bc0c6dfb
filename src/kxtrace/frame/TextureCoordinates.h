#pragma once
// Texture coordinates of a hit from the texture mapping of the world's objects.
class KxWorld;
struct KxWMaterial;
struct KxWSpectrum;

namespace kx::frame {

/// A point of a texture.
struct TexturePoint {
    float s = 0, t = 0;
};

/// The texture coordinates of corners 0, 1 and 2 of triangle record `triangle` of object
/// `object` (the default object when negative). False, and the corners left alone, where the
/// object, its mesh, the triangle's texture-index record or one of its coordinates does not
/// exist, which includes every miss (-1).
bool TriangleTextureCorners(const KxWorld& world, int object, int triangle, TexturePoint (&corners)[3]);

/// The texture coordinates at barycentric (u, v) of triangle record `triangle` of the world's
/// default object: t2 + v (t1 - t2) + u (t0 - t2), where t0, t1, t2 are the coordinates of
/// its corners 0, 1 and 2 (u weights corner 0, v corner 1). (0, 0) where the object, its
/// mesh, the triangle's texture-index record or one of its coordinates does not exist, which
/// includes every miss (-1).
TexturePoint DefaultObjectTexturePoint(const KxWorld& world, int triangle, float u, float v);

/// The colour of textured `material` at barycentric (u, v) of triangle record `triangle`:
/// the nearest texel of level 0 of its image at the default object's texture coordinates
/// there ((0, 0) where they do not exist, see DefaultObjectTexturePoint). The material must
/// have a valid texture.
KxWSpectrum TextureColourAt(const KxWorld& world, const KxWMaterial& material, int triangle, float u, float v);

}  // namespace kx::frame
