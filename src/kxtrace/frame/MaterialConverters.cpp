// The surface colours of an eye frame, shown through a logarithmic curve.
#include <cmath>
#include <span>

#include "kxworld/KxWorld.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/PixelPacker.h"
#include "kxtrace/frame/TextureCoordinates.h"

namespace kx::frame {
namespace {

/// "[FFFUVT]": the colour that the converter fills in, then the hit.
using ColouredHitGroup = LitHitGroup;

/// Writes the surface colour of every hit into F: the texture where the material has one,
/// else the material's colour. Misses and triangles without a material stay as they are.
void FillSurfaceColours(std::span<ColouredHitGroup> frame, const KxWorld& world)
{
    for (ColouredHitGroup& group : frame) {
        alignas(16) float colour[3][4];
        group.r.Store(colour[0]), group.g.Store(colour[1]), group.b.Store(colour[2]);
        for (int lane = 0; lane < 4; ++lane) {
            const int triangle = group.t[lane];
            const KxWMaterial* m = triangle == -1 ? nullptr : world.GetMaterial(triangle);
            if (!m) continue;
            KxWSpectrum c{m->red, m->green, m->blue};
            if (m->texture && m->texture->IsValid()) c = TextureColourAt(world, *m, triangle, group.u[lane], group.v[lane]);
            colour[0][lane] = c.r, colour[1][lane] = c.g, colour[2][lane] = c.b;
        }
        group.r = Float4::Load(colour[0]), group.g = Float4::Load(colour[1]), group.b = Float4::Load(colour[2]);
    }
}

/// The largest finite component of the frame, at least 0.
float LargestComponent(std::span<const ColouredHitGroup> frame)
{
    Float4 largest = Float4::Zero();
    for (const ColouredHitGroup& group : frame)
        largest = Max(largest, Max(FiniteOrZero(group.r), Max(FiniteOrZero(group.g), FiniteOrZero(group.b))));
    return HorizontalMax(largest)[0];
}

/// The byte of component c under the curve 255 ln(1 + 2.3 c / M) / ln 3.3, in double
/// precision: M shows 255, M / 2 163 and 0 0. A NaN (0 / 0 in a black frame) shows 0.
int CurveByte(float c, float largest)
{
    const double x = 255.0 * std::log(1.0 + 2.3 * static_cast<double>(c) / static_cast<double>(largest)) / std::log(3.3);
    if (!(x > 0)) return 0;
    return x >= 255 ? 255 : static_cast<int>(x);
}

Int4 CurveBytes(Float4 c, float largest)
{
    return Int4(CurveByte(c[0], largest), CurveByte(c[1], largest), CurveByte(c[2], largest), CurveByte(c[3], largest));
}

}  // namespace
}  // namespace kx::frame

void UpdateFrameColorMaterial(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    std::span<ColouredHitGroup> frame = GroupsOf<ColouredHitGroup>(source);
    FillSurfaceColours(frame, world);
    const float largest = LargestComponent(frame);
    WriteDisplayLinear(destination, frame.size(), [&](std::size_t k) {
        const ColouredHitGroup& group = frame[k];
        return PackPixels(CurveBytes(group.r, largest), CurveBytes(group.g, largest), CurveBytes(group.b, largest));
    });
}
