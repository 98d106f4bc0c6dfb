// Renders three turned and moved copies of one box standing on a floor, lit by a point light,
// a line light and an area light, through the multi-threaded driver, and saves the picture as
// instances.bmp. It also saves the box's tree as box.kdf for the C example.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kxworld/KxWorld.h"
#include "kxtrace/kxtrace.h"

namespace {

/// Fills a tree's mesh with triangles given as corner triples and builds it.
bool BuildMesh(KxSceneKDTree& tree, const std::vector<KxVec3f>& corners, const char* name, KxWorld& world)
{
    const int n = static_cast<int>(corners.size() / 3);
    tree.SetVCnt(3 * n);
    tree.SetVICnt(4 * n);
    for (int i = 0; i < 3 * n; ++i) tree.vertices[i] = corners[i];
    for (int t = 0; t < n; ++t)
        for (int c = 0; c < 4; ++c) tree.triIndices[4 * t + c] = c < 3 ? 3 * t + c : 0;
    tree.triangleCount = n;
    return tree.Build(name, world);
}

/// Two triangles for the rectangle p, p + u, p + u + v, p + v.
void Quad(std::vector<KxVec3f>& out, KxVec3f p, KxVec3f u, KxVec3f v)
{
    for (KxVec3f corner : {p, p + u, p + u + v, p, p + u + v, p + v}) out.push_back(corner);
}

std::vector<KxVec3f> Box(float s)
{
    std::vector<KxVec3f> out;
    const KxVec3f x{s, 0, 0}, y{0, s, 0}, z{0, 0, s}, o{-s / 2, 0, -s / 2};
    Quad(out, o, z, x), Quad(out, o + y, x, z);          // bottom, top
    Quad(out, o, x, y), Quad(out, o + z, y, x);          // front, back
    Quad(out, o, y, z), Quad(out, o + x, z, y);          // left, right
    return out;
}

}  // namespace

int main()
{
    KxWorld world;
    world.AddMaterial({.red = 0.8f, .green = 0.75f, .blue = 0.7f});

    KxSceneKDTree floor, box;
    std::vector<KxVec3f> ground;
    Quad(ground, {-10, 0, -10}, {0, 0, 20}, {20, 0, 0});
    if (!BuildMesh(floor, ground, "floor", world) || !BuildMesh(box, Box(1.5f), "box", world)) return 1;
    if (!box.Save("box.kdf", "box", true)) return 1;

    // Object 0 is the untransformed floor; the boxes are turned about y and moved.
    KxSceneSolidDynamic scene;
    scene.AddObject(&floor);
    for (int i = 0; i < 3; ++i) {
        const float c = i == 1 ? 0.0f : 0.7071f, s = i == 1 ? 1.0f : (i == 0 ? 0.7071f : -0.7071f);
        const KxMatrix3f turn{{c, 0, s, 0, 1, 0, -s, 0, c}};
        const KxVec3f place{2.5f * static_cast<float>(i - 1), 0, 0};
        scene.AddObject(&box, &turn, &place);
    }
    scene.TransformBB();

    world.AddPointLight(KxWLight::Point({4, 8, -6}, {60, 60, 55}));  // falls off as 1 / d²
    KxWLineLight line;
    line.endA = {-4, 4, 3}, line.endB = {4, 4, 3};
    world.AddLineLight(line);
    world.AddAreaLight({-2, 6, -2}, {2, 6, -2}, {0, 6, 2}, 0.2f, 64);
    world.areaLightScale = 1.0f;  // area lights on; luminance 1 shows white

    KxCameraPerspective camera;
    camera.LookAt({0, 4, -9}, {0, -0.35f, 1}, {0, 1, 0});
    camera.SetFrustum(0.9f, 0.68f, 1, 1000);
    camera.Update();

    KxDriver driver;
    driver.CreateContext("ShadowMatSpecInst", 0, 0);
    driver.SetEnvironment(&world);
    driver.SetCamera(&camera);
    driver.SetRefOrder(1, 0);

    const int width = 640, height = 480;
    void* data = std::aligned_alloc(64, static_cast<size_t>(width) * height * driver.GetBytesPerPixel());
    void* pixels = std::aligned_alloc(64, static_cast<size_t>(width) * height * 4);
    FrameBuffer frame{width, height, width * height, width * driver.GetBytesPerPixel(), driver.GetBytesPerPixel(),
                      0, height, data};
    FrameBuffer display{width, height, width * height, width * 4, 4, 0, height, pixels};
    const bool rendered = driver.RenderFrame(frame, &scene) == 1;
    if (rendered) KxTracer::GetTracerUpdateFrame("ShadowMatSpecInst")(&driver, frame, display, world);
    const bool saved = rendered && KxWorld::SaveImageAsBMP(display, "instances.bmp", false);
    std::printf("%s instances.bmp and box.kdf\n", saved ? "wrote" : "failed to write");
    std::free(data);
    std::free(pixels);
    return saved ? 0 : 1;
}
