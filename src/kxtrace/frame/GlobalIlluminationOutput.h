#pragma once
// The update function of the photon-map kind.
#include "kxtrace/common/Export.h"

class KxTracer;
class KxWorld;
struct FrameBuffer;

/// "KxTracerGI" frames (twelve vectors per group of 4 pixels: direct R, G, B; indirect
/// R, G, B; surface R, G, B; three not read). Components that are not finite count as 0.
/// The indirect colour is box-filtered with radius 4 x `filterRadius` (none for 0 or less),
/// clipped to the frame, and multiplied by the surface colour. `giOutputMode` 0 then adds it,
/// divided by its mean luminance over `exposure` and capped at 1, times the largest direct
/// luminance x `indirectWeight` (unweighted when that is 0), to the direct colour; 2 shows it
/// alone; other values the direct colour alone. Each component c shows as
/// trunc(255 min(c / d, 1)), d the mean luminance over `brightnessKey`; a negative or NaN
/// quotient shows 0, so a black frame shows black. Linear output. Rewrites the source's
/// direct and indirect colours. Leaves the display as it was when the filter's scratch
/// memory cannot be had.
KX_API void UpdateFrameGI(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world);
