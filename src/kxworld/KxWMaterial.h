#pragma once
#include "kxworld/Export.h"
#include "kxworld/KxWBasics.h"
#include "kxworld/KxWMipMapImage.h"

/// A texture: its mip-mapped image. A texture without an image counts as no texture.
struct KXW_API KxWTexture {
    KxWMipMapImage* image = nullptr;
    /// True when the texture has an image to sample.
    bool IsValid() const { return image != nullptr; }
};

/// A surface material, an aggregate so that a host writes one in a line:
/// `world.AddMaterial({.red = 0.8f, .green = 0.1f, .blue = 0.1f, .reflectivity = 0.2f})`.
/// The engine relies on the order of the floats: the two after `reflectivity` are read as a
/// pair by the record-flag pass, and the shading code reads `roughness` two words after
/// `transparency`.
struct KxWMaterial {
    float red = 0.98f, green = 0.98f, blue = 0.98f;  ///< colour, 0..1
    float emission = 0;       ///< above 0.4 in magnitude, the surface counts as self-lit
    float reflectivity = 0;   ///< share of mirror reflection, 0..1; also the weight of later bounces
    float transparency = 0;   ///< share of light passing through, 0..1
    float transparencyMode = 0;  ///< kind of transparency: the triangle records tell a positive value from the rest
    float roughness = 0;      ///< spread of glossy reflection: 0 a perfect mirror, 1 or more no secondary rays
    KxWTexture* texture = nullptr;  ///< null: untextured; borrowed, must outlive the material's use
    int flags = 0;                  ///< bit 7 (kShadowTransparent): shadow rays pass through

    static constexpr int kShadowTransparent = 1 << 7;
};
