#pragma once
// The update functions of the simpler tracer kinds: they turn a frame of triangle indices,
// light values or colours into 32-bit display pixels 0x00RRGGBB. Each has the shape of a
// tracer kind's update function (tracer, source, destination, world) and reads nothing of
// the tracer. The source is the tracer's frame, (W x H) / 4 groups without gaps, W and H its
// width and height; its data must be 16-byte aligned.
//
// Row-wise output (UpdateFrameIndex, UpdateFrameLight, UpdateFrameLtSpecInst): the
// destination's rows, width / 4 groups each, the stride's spare whole vectors skipped after
// a row; 16-byte-aligned data. Linear output (UpdateFrameLightColor,
// UpdateFrameLightColorMaterial): the pixels one after another from the start of the
// destination's data, whatever its stride, and no more than its width x height pixels.
//
// Every statistic counts NaN or infinite components as 0; a pixel that is not a number shows
// black. Nothing is reported.
#include "kxtrace/common/Export.h"

class KxTracer;
class KxWorld;
struct FrameBuffer;

/// Does nothing: the self-hosted kinds write their display pixels themselves.
KX_API void UpdateFrameEmpty(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

/// "[t]xWxH": grey trunc(255 i / m) for triangle index i, with m the frame's largest index;
/// a miss (-1) shows black, and so does every pixel of a frame whose largest index is 0.
KX_API void UpdateFrameIndex(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

/// "[L]xW/4xH": grey pixels scaled so that a pixel at the frame's mean light shows
/// 255 x `brightnessKey` (at most 255); a black frame shows black.
KX_API void UpdateFrameLight(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

/// "[RGB]xW/4xH": each component divided by the mean luminance over `brightnessKey` and
/// clamped to 0..1 (NaN as 0), which is written back into the source's R, G, B and shown as
/// trunc(255 c). Linear output; a black frame shows black.
KX_API void UpdateFrameLightColor(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

/// "[RGBUVT]xW/4xH": R, G, B multiplied in the source by the colour of triangle T's material
/// (grey 0.5 where the world has none), or by its texture at the hit's barycentric U, V
/// through the texture coordinates of the world's default object ((0, 0) where the object,
/// its mesh, the triangle's record or its coordinates do not exist); then as
/// UpdateFrameLightColor. U, V and T stay unchanged.
KX_API void UpdateFrameLightColorMaterial(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

/// "[RGB]xW/4xH": each component through the tone curve y = k c / ((k - 1) c + m), with k
/// the world's `brightnessKey` and the white point m the world's `areaLightScale` when that
/// is above 0, else the frame's largest luminance (1 for a black frame). c >= m shows 255,
/// c <= 0 shows 0, whatever k. Row-wise output.
KX_API void UpdateFrameLtSpecInst(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

// The material and reflection-level converters. They write linear output and rewrite their
// source, as each says.

/// "[FFFUVT]xW/4xH": fills F of every hit with its surface colour, the texture of triangle
/// T's material at the hit's U, V (through the default object's texture coordinates, (0, 0)
/// where they do not exist), or the material's own colour where it is untextured; misses and
/// triangles without a material keep F as the tracer left it. Then shows each component c as
/// trunc(255 ln(1 + 2.3 c / M) / ln 3.3), M the frame's largest finite component (NaN, and a
/// frame whose largest is 0, show black).
KX_API void UpdateFrameColorMaterial(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

/// "[[RGBUVT]x<ref+1>]xW/4xH", r = tracer->GetReflections() (0 for a null tracer): per pixel
/// the light of level 0 times its surface colour, plus each later level's times its surface
/// colour weighted by the product of the earlier levels' factors (the reflectivity after a
/// textured surface, 0.5 after an untextured one or a missing material; a missing material's
/// colour is 1, and its level is added only when none of R, G, B is negative). The records
/// (R, G, B, 0), 16 bytes a pixel, overwrite the start of the source; each is divided by
/// the mean of the finite non-negative components times 6, clamped to 0..1 (NaN as 0), and
/// shown.
KX_API void UpdateFrameLightSpecular(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

/// "[[RGBUVT]xW/4xH]x<ref+1>]", r = tracer->GetReflections() (0 for a null tracer): r + 1
/// planes of width x height pixels. Per pixel the sum over the levels of light x surface
/// colour, weighted by the product of the reflectivities before it; the surface colour is the
/// material's, or the nearest texel of its texture on the mip level that matches the texel
/// distance to the pixel's neighbours on the same triangle. Misses count as 0: their R, G, B
/// are cleared in every plane. The sums are stored in plane 0's R, G, B, scaled so that the
/// frame's mean of R + G + B (finite values only) shows as 1/6, clamped to 0..1 (NaN as 0),
/// and shown. A height that is no multiple of 4 is handled row by row in the last block.
KX_API void UpdateFrameLtSpecular(const KxTracer* tracer, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

// The converters of the area-light visibility kinds. Linear output; both rewrite their source.

/// "[Vis]xW/4xH" (R, G, B, visibility V, normal x, y, z, unused): with r the world's
/// `filterRadius` >= 1, visits the pixels r .. W - r - 1 of every column, columns left to
/// right and rows top to bottom, and replaces V in place by the mean V of the pixels of the
/// window of columns x - r .. x + r - 1 and rows y - r .. y + r - 1 whose normal n' has
/// |n'.n| > 0.7 with the pixel's own n (V stays where none has); then clears V within r of
/// the border, clipped to the frame. Then R, G, B are multiplied by V and shown against the
/// mean luminance (finite pixels only) at the world's `brightnessKey`, each quotient clamped
/// to 0..1 with NaN as 0.
KX_API void UpdateFrameLightVisibility(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);

/// "[RGB]xW/4xH" and its `aux` frame of the same layout: adds the aux's R, G, B into the
/// source's (nothing where `aux` or its data is null, or it is not a frame of the same width
/// and at least the height), then shows the sum as UpdateFrameLightVisibility shows its
/// colours.
KX_API void UpdateFrameLightingMixer(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);
