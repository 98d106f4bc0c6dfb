#pragma once
// A mip-mapped image made by hand, whose every level is one flat colour, so that a colour
// read from it names the level it came from.
#include <vector>

#include "kxworld/KxWMaterial.h"
#include "kxworld/KxWMipMapImage.h"

namespace kxtest {

/// Level k has red 10 (k + 1), green 0 and blue 200 - 10 k. Level 0 is size x size, and there
/// are `levelCount` levels (all down to 1 x 1 when 0).
class LevelledImage {
public:
    explicit LevelledImage(int size, int levelCount = 0)
    {
        for (int k = 0, s = size; s >= 1 && (levelCount == 0 || k < levelCount); ++k, s /= 2) {
            // Each level keeps a guard row and texel past its end, as the world's images do.
            texels_.emplace_back(3 * (static_cast<std::size_t>(s) * (s + 1) + 1));
            for (std::size_t i = 0; i < texels_.back().size(); i += 3) {
                texels_.back()[i] = static_cast<unsigned char>(200 - 10 * k);  // blue
                texels_.back()[i + 2] = static_cast<unsigned char>(10 * (k + 1));  // red
            }
            records_.push_back({s, s, s, nullptr});
        }
        for (std::size_t k = 0; k < records_.size(); ++k) {
            records_[k].texels = texels_[k].data();
            pointers_.push_back(&records_[k]);
        }
        image.levels = pointers_.data();
        image.lastLevel = static_cast<int>(records_.size()) - 1;
        texture.image = &image;
    }

    static float Blue(int k) { return static_cast<float>(200 - 10 * k) * KxWMipMapImage::sse_scale[0]; }
    static float Red(int k) { return static_cast<float>(10 * (k + 1)) * KxWMipMapImage::sse_scale[0]; }

    KxWMipMapImage image;
    KxWTexture texture;

private:
    std::vector<std::vector<unsigned char>> texels_;
    std::vector<KxWMipLevel> records_;
    std::vector<KxWMipLevel*> pointers_;
};


}  // namespace kxtest
