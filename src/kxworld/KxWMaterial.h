#pragma once
#include <vector>

#include "kxworld/Export.h"

/// Three floats R, G, B.
struct KxWSpectrum {
    float r = 0, g = 0, b = 0;
};

/// One level of a mip-mapped image: texels row after row, 3 bytes each, blue, green, red.
struct KxWMipLevel {
    int rowLength = 0;       ///< texels per row
    float width = 0;         ///< texels
    float height = 0;        ///< texels
    unsigned char* texels = nullptr;
};

/// A mip-mapped image: level 0 the finest, each further level half the size, down to 1x1.
class KXW_API KxWMipMapImage {
public:
    KxWMipLevel** levels = nullptr;  ///< one pointer per level
    int lastLevel = -1;              ///< index of the coarsest level

    KxWMipMapImage() = default;
    KxWMipMapImage(const KxWMipMapImage&) = delete;
    KxWMipMapImage& operator=(const KxWMipMapImage&) = delete;
    ~KxWMipMapImage();

    /// The colour at texture coordinates (u, v) of `level`, in 0..1; returns 1.
    int GetColor(float u, float v, int level, KxWSpectrum& out) const;

    alignas(16) static const float sse_one[4];    ///< four lanes of 1.0
    alignas(16) static const float sse_scale[4];  ///< turns a texel byte into the 0..1 range
};

/// A texture: its image.
struct KXW_API KxWTexture {
    KxWMipMapImage* image = nullptr;
    bool IsValid() const { return image != nullptr; }
};

/// A surface material. The field order is fixed: shading code reads the three floats after
/// `reflectivity` as transparency, an unused float and roughness.
struct KxWMaterial {
    float red = 0.98f, green = 0.98f, blue = 0.98f;  ///< colour, 0..1
    float emission = 0;
    float reflectivity = 0;
    float transparency = 0;
    float transparencyMode = 0;
    float roughness = 0;
    KxWTexture* texture = nullptr;  ///< null: untextured
    int flags = 0;                  ///< bit 7: the surface is transparent to shadow rays
};
