#pragma once
// A world of an untextured and a textured material with a byte table of texels, and a block
// of hits to shade, for the material stages of every kind.
#include <gtest/gtest.h>

#include "kxworld/KxWorld.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSurfBlock.h"
#include "kxtrace/tracers/ShadeRecord.h"

namespace kxtest {

using kx::Float4;
using kx::ShadeRecord;

// A 4 x 2 texture, row 0 first (t = 0), each texel's red, green, blue.
constexpr unsigned char kTexels[2][4][3] = {{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {100, 110, 120}},
                                            {{130, 140, 150}, {160, 170, 180}, {190, 200, 210}, {220, 230, 240}}};

inline KxWMipMapImage& TestImage()
{
    static KxWMipMapImage image;
    if (image.lastLevel < 0) {
        EXPECT_TRUE(image.Create(&kTexels[0][0][0], 4, 2, KxWPixelFormat::Rgb));
    }
    return image;
}

inline void ExpectTexel(const float (&rgb)[3], int x, int y)
{
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgb[c], kTexels[y][x][c] / 255.0, 1e-6) << "texel " << x << "," << y;
}

/// A world with an untextured and a textured material on the triangles of two objects.
/// Object 0 maps the corners 0, 1, 2 of triangles 0 and 1 to the texture coordinates (0, 0),
/// (1, 0), (0, 1), and has no record for triangle 2; object 1 has no mapping.
struct MaterialWorld {
    KxWorld world;
    int miss, plain, textured;
    float coords[6] = {0, 0, 1, 0, 0, 1};
    int index[12] = {0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 2, 0};
    KxWMesh mesh{.texCoords = coords, .texCoordCount = 3, .texIndex = index, .texIndexCount = 12};

    MaterialWorld()
    {
        miss = world.AddMaterial({.red = 0.1f, .green = 0.2f, .blue = 0.3f, .reflectivity = 0.25f});
        world.missMaterial = miss;
        plain = world.AddMaterial({.red = 0.5f, .green = 0.6f, .blue = 0.7f, .reflectivity = 0.5f});
        KxWTexture* texture = world.AddTexture(&kTexels[0][0][0], 4, 2, KxWPixelFormat::Rgb);
        textured = world.AddMaterial({.reflectivity = 1.0f, .texture = texture});
        const int materials[3] = {plain, textured, textured};
        EXPECT_EQ(world.AddObject(materials, 3, &mesh), 0);
        EXPECT_EQ(world.AddObject(materials, 3, nullptr), 1);
    }
};

/// Four records after InitShadeRecord with a light of 0.5 and weight w, and a block of hits.
struct Block {
    alignas(16) ShadeRecord records[4];
    alignas(16) KxSSEIntersection hits[4];
    alignas(16) KxSurfBlock surf{};

    explicit Block(float w = 1)
    {
        for (ShadeRecord& r : records) {
            kx::InitShadeRecord(r);
            r.weight = Float4(w);
            r.lightR = r.lightG = r.lightB = Float4(0.5f);
        }
        for (KxSSEIntersection& h : hits)
            for (int l = 0; l < 4; ++l) h.t[l] = 1, h.id[l] = -1, h.u[l] = h.v[l] = 0, h.obj[l] = 0;
    }
    void Hit(int g, int l, int id, float u, float v, int object = 0)
    {
        hits[g].id[l] = id, hits[g].u[l] = u, hits[g].v[l] = v, hits[g].obj[l] = object;
    }
};

}  // namespace kxtest
