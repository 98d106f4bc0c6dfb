#pragma once
// The random rays of the traversal tests.
#include <random>

#include "kxtrace/common/KxVec3.h"

namespace kxtest {

/// Directions that stress the walks: random, along the axes, with exact zero and -0
/// components, and nearly parallel to an axis plane; or coherent, in a narrow cone about one
/// direction as a camera's packet. Points lie inside the test room.
class RayMaker {
public:
    explicit RayMaker(unsigned seed) : random_(seed) {}

    KxVec3f Direction(int style)
    {
        std::normal_distribution<float> n;
        KxVec3f d{n(random_), n(random_), n(random_)};
        switch (style % 5) {
            case 1: {
                const int axis = random_() % 3;
                d = {0, 0, 0};
                d[axis] = random_() % 2 ? 1.0f : -1.0f;
                d[(axis + 1) % 3] = random_() % 2 ? 0.0f : -0.0f;
                d[(axis + 2) % 3] = random_() % 2 ? 0.0f : -0.0f;
                break;
            }
            case 2:
                d[random_() % 3] = random_() % 2 ? 0.0f : -0.0f;
                break;
            case 3:
                d[random_() % 3] = 1e-7f * n(random_);
                break;
            default:
                break;
        }
        return d;
    }

    KxVec3f Coherent()
    {
        std::normal_distribution<float> n;
        return {1.0f + 0.1f * n(random_), 0.3f + 0.1f * n(random_), 0.5f + 0.1f * n(random_)};
    }

    KxVec3f Point()
    {
        std::uniform_real_distribution<float> u(0.5f, 9.5f);
        return {u(random_), u(random_), u(random_)};
    }

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random_); }
    unsigned Next() { return random_(); }

private:
    std::mt19937 random_;
};

}  // namespace kxtest
