#pragma once
// The world's two small value records. The world depends on nothing, so it keeps its own
// rather than borrowing the engine's vector and colour types.

/// A point or direction of three floats, 12 bytes, packed so that arrays of them are read
/// as x, y, z triples.
struct KxWVec3f {
    float x = 0, y = 0, z = 0;
};
static_assert(sizeof(KxWVec3f) == 12, "sample point arrays are read as packed float triples");

/// A colour of three floats R, G, B; 0..1 for surface colours, any non-negative value for
/// light.
struct KxWSpectrum {
    float r = 0, g = 0, b = 0;
};
