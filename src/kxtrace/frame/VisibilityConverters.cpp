// The converters of the area-light visibility kinds: the visibility smoothed across pixels
// that face the same way, the colour darkened by it, and the light of a full shading pass
// added to it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/frame/FrameConverters.h"
#include "kxtrace/frame/FrameGroups.h"
#include "kxtrace/frame/FrameSettings.h"
#include "kxtrace/frame/MeanDisplay.h"

namespace kx::frame {
namespace {

/// "[Vis]xW/4xH": colour, visibility, the primary hit's normal and one unused vector.
struct VisibilityGroup {
    Float4 r, g, b;
    Float4 visibility;
    Float4 nx, ny, nz;
    Float4 unused;
};
static_assert(sizeof(VisibilityGroup) == 128);

/// Neighbours whose normals make an angle of less than about 45 degrees with the pixel's own
/// share its visibility; across a crease they do not.
constexpr float kSameFacing = 0.7f;

/// The frame's visibility and normals as planes of pixels, row by row. The last
/// (W x H) mod 4 pixels belong to no group and have no record: they keep V = 0 and a zero
/// normal, which faces nothing, so they never enter a neighbour's mean.
struct VisibilityPlanes {
    int width, height;
    std::vector<float> v;
    std::vector<float> n;  ///< three per pixel

    VisibilityPlanes(std::span<const VisibilityGroup> frame, int w, int h)
        : width(w), height(h), v(PixelCount(w, h)), n(3 * PixelCount(w, h))
    {
        for (std::size_t p = 0; p < 4 * frame.size(); ++p) {
            const VisibilityGroup& group = frame[p / 4];
            const int lane = static_cast<int>(p % 4);
            v[p] = group.visibility[lane];
            n[3 * p] = group.nx[lane], n[3 * p + 1] = group.ny[lane], n[3 * p + 2] = group.nz[lane];
        }
    }

    std::size_t At(int x, int y) const { return static_cast<std::size_t>(y) * width + x; }

    float Facing(std::size_t a, std::size_t b) const
    {
        return std::fabs(n[3 * a] * n[3 * b] + n[3 * a + 1] * n[3 * b + 1] + n[3 * a + 2] * n[3 * b + 2]);
    }

    /// V of (x, y) as the mean of its window's pixels that face as it does; unchanged where
    /// none does (a zero normal faces nothing, not even itself).
    void Smooth(int x, int y, int r)
    {
        const std::size_t self = At(x, y);
        float sum = 0;
        int count = 0;
        for (int wy = y - r; wy < y + r; ++wy)
            for (int wx = x - r; wx < x + r; ++wx) {
                const std::size_t other = At(wx, wy);
                if (Facing(self, other) > kSameFacing) sum += v[other], ++count;
            }
        if (count > 0) v[self] = sum / static_cast<float>(count);
    }

    /// Smooths every pixel at least r from the border, column by column, in place: pixels
    /// visited before give their smoothed values. Then clears V within r of the border.
    void SmoothAndClearBorder(int r)
    {
        for (int x = r; x < width - r; ++x)
            for (int y = r; y < height - r; ++y) Smooth(x, y, r);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (x < r || x >= width - r || y < r || y >= height - r) v[At(x, y)] = 0;
    }
};

}  // namespace
}  // namespace kx::frame

void UpdateFrameLightVisibility(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    std::span<VisibilityGroup> frame = GroupsOf<VisibilityGroup>(source);
    if (frame.empty()) return;
    VisibilityPlanes planes(frame, source.width, source.height);
    if (world.filterRadius >= 1) planes.SmoothAndClearBorder(world.filterRadius);
    // The colour as much as the smoothed visibility lets through.
    for (std::size_t k = 0; k < frame.size(); ++k) {
        VisibilityGroup& group = frame[k];
        group.visibility = kx::Float4::LoadUnaligned(&planes.v[4 * k]);
        group.r *= group.visibility, group.g *= group.visibility, group.b *= group.visibility;
    }
    ShowByMeanLuminance(frame, source.width, source.height, FrameSettingsOf(world).brightnessKey, destination);
}

void UpdateFrameLightingMixer(const KxTracer*, const FrameBuffer& source, FrameBuffer& destination, KxWorld& world)
{
    using namespace kx::frame;
    std::span<ColourGroup> frame = GroupsOf<ColourGroup>(source);
    const FrameBuffer* aux = source.aux;
    if (aux && aux->data && aux->width == source.width && aux->height >= source.height) {
        std::span<ColourGroup> added = GroupsOf<ColourGroup>(*aux, source.width, source.height);
        for (std::size_t k = 0; k < frame.size(); ++k) frame[k] = frame[k] + added[k];
    }
    ShowByMeanLuminance(frame, source.width, source.height, FrameSettingsOf(world).brightnessKey, destination);
}
