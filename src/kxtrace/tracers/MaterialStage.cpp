#include "kxtrace/tracers/MaterialStage.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "kxtrace/frame/TextureCoordinates.h"
#include "kxtrace/tracers/ShadeRecord.h"
#include "kxworld/KxWorld.h"

namespace kx {
namespace {

/// Shades a lane whose material the world does not give (a null entry): the default grey.
const KxWMaterial kNoMaterial{};

const KxWMaterial& Or(const KxWMaterial* m) { return m ? *m : kNoMaterial; }

/// What one lane's hit contributes to the group's texture coordinates and footprint: the
/// texture coordinates of its triangle's corners and the level-0 texel size of its
/// material's image, all 0 where there is no texture or no texture mapping.
struct LaneTexture {
    frame::TexturePoint corner[3];
    float width = 0, height = 0;
};

LaneTexture TextureOfLane(const KxWorld& world, const KxWMaterial& m, int triangle, int object)
{
    LaneTexture lane;
    const KxWMipMapImage* image = TextureImage(m);
    if (!image || !frame::TriangleTextureCorners(world, object, triangle, lane.corner)) return {};
    lane.width = image->levels[0]->width;
    lane.height = image->levels[0]->height;
    return lane;
}

/// The group's per-lane inputs of pass 1, gathered lane by lane.
struct GroupTextures {
    alignas(16) float s[3][4];  ///< corner c's s, lane l
    alignas(16) float t[3][4];
    alignas(16) float width[4];
    alignas(16) float height[4];

    void Set(int l, const LaneTexture& lane)
    {
        for (int c = 0; c < 3; ++c) s[c][l] = lane.corner[c].s, t[c][l] = lane.corner[c].t;
        width[l] = lane.width;
        height[l] = lane.height;
    }
};

/// Pass 1 for group g: misses, materials, texture coordinates and the squared footprint.
void LookUpGroup(const KxWorld& world, ShadeRecord& record, KxSSEIntersection& hit, int coherent,
                 const KxSurfUVDifferentials& duv)
{
    // Inactive lanes shade as misses.
    const Int4 id = Select(record.mask, Int4::Load(hit.id), Int4(-1));
    id.Store(hit.id);
    const Mask4 missed = id == Int4(-1);
    record.mask = AndNot(record.mask, missed);
    record.lightR = Select(missed, Float4::Zero(), record.lightR);
    record.lightG = Select(missed, Float4::Zero(), record.lightG);
    record.lightB = Select(missed, Float4::Zero(), record.lightB);

    // A coherent group (one triangle of one object) needs one lookup; every lane still gets
    // the material, since later stages read each lane's.
    GroupTextures tex;
    const bool oneObject = hit.obj[0] == hit.obj[1] && hit.obj[0] == hit.obj[2] && hit.obj[0] == hit.obj[3];
    const int lookups = coherent && oneObject ? 1 : 4;
    for (int l = 0; l < lookups; ++l) {
        const bool miss = hit.id[l] == -1;
        const KxWMaterial& m = Or(miss ? world.GetMaterial(-1) : world.GetMaterial(hit.id[l], hit.obj[l]));
        const LaneTexture lane = miss ? LaneTexture{} : TextureOfLane(world, m, hit.id[l], hit.obj[l]);
        for (int k = l; k < (lookups == 1 ? 4 : l + 1); ++k) {
            record.materials[k] = &m;
            tex.Set(k, lane);
        }
    }

    // Texture coordinates: u weights corner 0, v corner 1, the rest corner 2.
    const Float4 u = Float4::Load(hit.u), v = Float4::Load(hit.v);
    const Float4 s2 = Float4::Load(tex.s[2]), t2 = Float4::Load(tex.t[2]);
    const Float4 ds0 = Float4::Load(tex.s[0]) - s2, ds1 = Float4::Load(tex.s[1]) - s2;
    const Float4 dt0 = Float4::Load(tex.t[0]) - t2, dt1 = Float4::Load(tex.t[1]) - t2;
    record.texS = s2 + ds1 * v + ds0 * u;
    record.texT = t2 + dt1 * v + dt0 * u;

    // Footprint: the squared length of the larger per-pixel step, in level-0 texels.
    const Float4 w = Float4::Load(tex.width), h = Float4::Load(tex.height);
    const Float4 sx = (ds0 * duv.dudx + ds1 * duv.dvdx) * w, tx = (dt0 * duv.dudx + dt1 * duv.dvdx) * h;
    const Float4 sy = (ds0 * duv.dudy + ds1 * duv.dvdy) * w, ty = (dt0 * duv.dudy + dt1 * duv.dvdy) * h;
    record.footprint = Max(sx * sx + tx * tx, sy * sy + ty * ty);
}

/// The fraction of x in [0, 1]: x - floor(x), with floor taken as truncation less one for
/// negative x. 1.0 comes out for x just below a whole number; a huge or non-finite x, whose
/// truncation is the integer indefinite value, gives a value outside [0, 1] or NaN.
float Fraction(float x)
{
    const float whole = static_cast<float>(_mm_cvttss_si32(_mm_set_ss(x)));
    return x - (whole - (x < 0 ? 1.0f : 0.0f));
}

/// The texel column (or row) of fraction f across `size` texels: trunc(f x size), wrapped to
/// 0 where it would fall outside 0 .. size - 1 (f = 1.0, huge or NaN), so that the fetch stays
/// inside the level.
int TexelIndex(float f, float size, int limit)
{
    const float x = f * size;
    if (!(x >= 0 && x < size && x < static_cast<float>(limit))) return 0;
    return static_cast<int>(x);
}

/// Pass 3 for one record: each lane's surface colour times the weight, and the weight for
/// the next bounce.
void ColourGroup(ShadeRecord& record)
{
    alignas(16) float colour[3][4];
    alignas(16) float reflectivity[4];
    LaneSurfaces(record, colour, reflectivity);
    record.colorR = Float4::Load(colour[0]) * record.weight;
    record.colorG = Float4::Load(colour[1]) * record.weight;
    record.colorB = Float4::Load(colour[2]) * record.weight;
    record.weight *= Float4::Load(reflectivity);
}

}  // namespace

const KxWMipMapImage* TextureImage(const KxWMaterial& m)
{
    const KxWMipMapImage* image = m.texture ? m.texture->image : nullptr;
    return image && image->levels && image->lastLevel >= 0 ? image : nullptr;
}

void LaneSurfaces(const ShadeRecord& record, float (&colour)[3][4], float (&reflectivity)[4])
{
    const Int4 levels = record.MipLevels();
    for (int l = 0; l < 4; ++l) {
        const KxWMaterial& m = *record.materials[l];
        reflectivity[l] = m.reflectivity;
        float rgb[3] = {m.red, m.green, m.blue};
        if (const KxWMipMapImage* image = TextureImage(m)) NearestTexel(*image, record.texS[l], record.texT[l], levels[l], rgb);
        for (int c = 0; c < 3; ++c) colour[c][l] = rgb[c];
    }
}

Int4 MipLevelsOf(Float4 footprint)
{
    // Exponent and highest mantissa bit, less the pattern of 0.75, then the exponent's place:
    // one level per factor 4 of the squared footprint, that is per octave of its length.
    const __m128i bits = _mm_and_si128(AsInt(footprint), _mm_set1_epi32(0x7FC00000));
    return _mm_srai_epi32(_mm_sub_epi32(bits, _mm_set1_epi32(0x3F400000)), 24);
}

void NearestTexel(const KxWMipMapImage& image, float s, float t, int level, float (&rgb)[3])
{
    const int k = std::max(std::min(level, image.lastLevel), 0);
    const KxWMipLevel& R = *image.levels[k];
    const int x = TexelIndex(Fraction(s), R.width, R.rowLength);
    const int y = TexelIndex(Fraction(t), R.height, 1 << 30);
    // Texels are stored blue, green, red.
    const unsigned char* texel = R.texels + 3 * (static_cast<std::ptrdiff_t>(y) * R.rowLength + x);
    const float scale = KxWMipMapImage::sse_scale[0];
    rgb[0] = static_cast<float>(texel[2]) * scale;
    rgb[1] = static_cast<float>(texel[1]) * scale;
    rgb[2] = static_cast<float>(texel[0]) * scale;
}

void ShadeMaterialBlock(const KxWorld& world, ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf)
{
    for (int g = 0; g < 4; ++g) LookUpGroup(world, records[g], hits[g], surf.coherent[g], surf.duv[g]);
    for (int g = 0; g < 4; ++g) records[g].footprint = AsFloat(MipLevelsOf(records[g].footprint));
    for (int g = 0; g < 4; ++g) ColourGroup(records[g]);
}

}  // namespace kx
