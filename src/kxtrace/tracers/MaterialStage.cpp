/*
 * Turns the hits of a 16-ray block into surface colours, one group of four lanes at a time.
 * Control runs from hit ids to materials and corner coordinates, then to interpolated texture
 * coordinates and a footprint, then to a mip level, and last to the colour. The ShadeRecord
 * carries the state between these steps: the lookups fill its materials, the mapping fills its
 * coordinates and footprint, and the colour functions read both, so the order is fixed. An id of
 * -1 marks a miss throughout.
 */
#include "kxtrace/tracers/MaterialStage.h"

#include <algorithm>
#include <cstddef>

#include "kxworld/KxWorld.h"
#include "kxtrace/frame/TextureCoordinates.h"
#include "kxtrace/tracers/ShadeRecord.h"

namespace kx {

// The default has static storage, so the lookups may keep its address in a record after this call
// returns.
const KxWMaterial& MaterialOrDefault(const KxWMaterial* m)
{
    // A lane whose material the world does not give (a null entry) shades with the default grey.
    static const KxWMaterial kNoMaterial{};
    return m ? *m : kNoMaterial;
}

LaneTexture TextureOfLane(const KxWorld& world, const KxWMaterial& m, int triangle, int object)
{
    LaneTexture lane;
    const KxWMipMapImage* image = ImageOf(m);
    // Returning a fresh value discards any corners written before the mapping failed, so such a
    // lane has coordinates and size 0.
    if (!image || !frame::TriangleTextureCorners(world, object, triangle, lane.corner)) return {};
    lane.width = static_cast<float>(image->levels[0]->width);
    lane.height = static_cast<float>(image->levels[0]->height);
    return lane;
}

void ClearMissedLanes(ShadeRecord& record, Mask4 missed)
{
    record.mask = AndNot(record.mask, missed);
    record.lightR = Select(missed, Float4::Zero(), record.lightR);
    record.lightG = Select(missed, Float4::Zero(), record.lightG);
    record.lightB = Select(missed, Float4::Zero(), record.lightB);
}

void MarkEndedPaths(const ShadeRecord& record, KxSSEIntersection& hit)
{
    // Ids are rewritten in place, so the lookup that follows sees an ended path and a ray that hit
    // nothing as the same case.
    Select(record.mask, Int4::Load(hit.id), Int4(-1)).Store(hit.id);
}

void MapTextureCoordinates(ShadeRecord& record, const KxSSEIntersection& hit, const GroupTextures& tex)
{
    // u weights corner 0, v corner 1, the rest corner 2.
    const Float4 u = Float4::Load(hit.u), v = Float4::Load(hit.v);
    const Float4 s2 = Float4::Load(tex.s[2]), t2 = Float4::Load(tex.t[2]);
    // The form s2 + (s1 - s2) v + (s0 - s2) u gives corner 2 the weight 1 - u - v. With s = {1, 0,
    // 0.5}, u = 0.25 and v = 0.5 it is 0.5 - 0.25 + 0.125 = 0.375.
    record.texS = s2 + (Float4::Load(tex.s[1]) - s2) * v + (Float4::Load(tex.s[0]) - s2) * u;
    record.texT = t2 + (Float4::Load(tex.t[1]) - t2) * v + (Float4::Load(tex.t[0]) - t2) * u;
}

void MapTexture(ShadeRecord& record, const KxSSEIntersection& hit, const GroupTextures& tex,
                const KxSurfUVDifferentials& duv)
{
    MapTextureCoordinates(record, hit, tex);

    // Footprint: the squared length of the larger per-pixel step, in level-0 texels.
    const Float4 s2 = Float4::Load(tex.s[2]), t2 = Float4::Load(tex.t[2]);
    const Float4 ds0 = Float4::Load(tex.s[0]) - s2, ds1 = Float4::Load(tex.s[1]) - s2;
    const Float4 dt0 = Float4::Load(tex.t[0]) - t2, dt1 = Float4::Load(tex.t[1]) - t2;
    const Float4 w = Float4::Load(tex.width), h = Float4::Load(tex.height);
    // The chain rule takes the step from barycentrics per pixel to texture coordinates per pixel,
    // and the image size scales it to texels. A step of 0.01 in s on an image 256 wide is 2.56
    // texels, which adds about 6.55 to the squared length.
    const Float4 sx = (ds0 * duv.dudx + ds1 * duv.dvdx) * w, tx = (dt0 * duv.dudx + dt1 * duv.dvdx) * h;
    const Float4 sy = (ds0 * duv.dudy + ds1 * duv.dvdy) * w, ty = (dt0 * duv.dudy + dt1 * duv.dvdy) * h;
    record.footprint = Max(sx * sx + tx * tx, sy * sy + ty * ty);
}

void LaneSurfaces(const ShadeRecord& record, float (&colour)[3][4], float (&reflectivity)[4])
{
    // Reads the footprint field as level numbers, so MipLevelsOf must have replaced the squared
    // length by now.
    const Int4 levels = record.MipLevels();
    for (int l = 0; l < 4; ++l) {
        const KxWMaterial& m = *record.materials[l];
        reflectivity[l] = m.reflectivity;
        float rgb[3] = {m.red, m.green, m.blue};
        // Without an image, rgb keeps the material's own colour set above.
        if (const KxWMipMapImage* image = ImageOf(m)) NearestTexel(*image, record.texS[l], record.texT[l], levels[l], rgb);
        for (int c = 0; c < 3; ++c) colour[c][l] = rgb[c];
    }
}

Float4 PlainNearestTexel(ShadeRecord& record)
{
    alignas(16) float colour[3][4];
    alignas(16) float reflectivity[4];
    LaneSurfaces(record, colour, reflectivity);
    record.colorR = Float4::Load(colour[0]);
    record.colorG = Float4::Load(colour[1]);
    record.colorB = Float4::Load(colour[2]);
    return Float4::Load(reflectivity);
}

void ColourNearestTexel(ShadeRecord& record)
{
    const Float4 reflectivity = PlainNearestTexel(record);
    // The colour takes the weight before the weight takes the reflectivity, since this surface is
    // dimmed only by the bounces before it. With weight 0.5, colour 0.8 and reflectivity 0.4, the
    // colour becomes 0.4 and the next bounce starts at weight 0.2.
    record.colorR *= record.weight;
    record.colorG *= record.weight;
    record.colorB *= record.weight;
    record.weight *= reflectivity;
}

bool LookUpByRecordIndex(const KxWorld& world, ShadeRecord& record, const KxSSEIntersection& hit, GroupTextures& tex)
{
    ClearMissedLanes(record, Int4::Load(hit.id) == Int4(-1));
    // A uniform group looks up once; every lane still gets the material.
    const bool uniform = SameRecord(hit);
    // Ids {7, 7, 7, 7} give one pass that fills lanes 0 to 3; ids {7, 7, 9, 7} give four passes
    // that fill one lane each.
    for (int l = 0; l < (uniform ? 1 : 4); ++l) {
        const int id = hit.id[l];
        const KxWMaterial& m = MaterialOrDefault(world.GetMaterial(id));
        const LaneTexture lane = id == -1 ? LaneTexture{} : TextureOfLane(world, m, id, -1);
        for (int k = l; k < (uniform ? 4 : l + 1); ++k) {
            record.materials[k] = &m;
            tex.Set(k, lane);
        }
    }
    return uniform;
}

void LookUpByHitObject(const KxWorld& world, ShadeRecord& record, const KxSSEIntersection& hit, bool coherent,
                       GroupTextures& tex)
{
    ClearMissedLanes(record, Int4::Load(hit.id) == Int4(-1));

    // A coherent group (one triangle of one object) needs one lookup; every lane still gets
    // the material, since later stages read each lane's.
    const bool oneObject = hit.obj[0] == hit.obj[1] && hit.obj[0] == hit.obj[2] && hit.obj[0] == hit.obj[3];
    // Both conditions are needed because the lookup depends on the triangle and the object; lane 0
    // then stands for all four.
    const int lookups = coherent && oneObject ? 1 : 4;
    for (int l = 0; l < lookups; ++l) {
        const bool miss = hit.id[l] == -1;
        // A missed lane asks by id alone, so its object entry is not used.
        const KxWMaterial& m = MaterialOrDefault(miss ? world.GetMaterial(-1) : world.GetMaterial(hit.id[l], hit.obj[l]));
        const LaneTexture lane = miss ? LaneTexture{} : TextureOfLane(world, m, hit.id[l], hit.obj[l]);
        for (int k = l; k < (lookups == 1 ? 4 : l + 1); ++k) {
            record.materials[k] = &m;
            tex.Set(k, lane);
        }
    }
}

void ShadeMaterialBlock(const KxWorld& world, ShadeRecord* records, KxSSEIntersection* hits, const KxSurfBlock& surf,
                        SurfaceColour end)
{
    // Materials, texture coordinates and the squared footprint; inactive lanes shade as misses.
    for (int g = 0; g < 4; ++g) {
        // Must come before the lookup, which derives the missed lanes from the ids.
        MarkEndedPaths(records[g], hits[g]);
        GroupTextures tex;
        LookUpByHitObject(world, records[g], hits[g], surf.coherent[g] != 0, tex);
        MapTexture(records[g], hits[g], tex, surf.duv[g]);
    }
    // The field changes meaning here, from a float squared length to integer level bits held in a
    // float register. It must run exactly once per shading, after MapTexture and before either
    // colour function.
    for (int g = 0; g < 4; ++g) records[g].footprint = AsFloat(MipLevelsOf(records[g].footprint));
    for (int g = 0; g < 4; ++g)
        if (end == SurfaceColour::Weighted)
            ColourNearestTexel(records[g]);
        else
            PlainNearestTexel(records[g]);
}

}  // namespace kx
