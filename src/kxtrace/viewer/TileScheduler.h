#pragma once
// The one tile scheduler of the viewer's three kinds. A frame is cut into 64 x 64-pixel
// tiles that the render threads share out by compare-and-swap. A tile is rendered as squares
// of 16, 4 or 2 packets a side: a square whose corner rays share their direction signs finds
// the node where its beam enters the tree, and its packets start there (or are tested against
// that leaf directly); a square whose corners disagree is split, down to 8 pixels, whose
// packets start at the root. The kind only shades: it sees each square before its packets and
// each packet once its nearest hits are known.
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "kxworld/FrameBuffer.h"
#include "kxtrace/common/Lanes.h"
#include "kxtrace/common/SSEConstants.h"
#include "kxtrace/scene/KxKDTreeNode.h"
#include "kxtrace/scene/KxSSEIBlock.h"
#include "kxtrace/scene/KxSceneKDTree.h"
#include "kxtrace/scene/TriAccel.h"
#include "kxtrace/viewer/PacketLayout.h"
#include "kxtrace/viewer/ViewerShared.h"

namespace kx::viewer {

/// Pixels of a tile's side, and packets of a pixel block's side.
inline constexpr int kTilePixels = 64;
inline constexpr int kPacketPixels = 4;
/// Square sizes in packets.
inline constexpr int kTileSquare = 16, kMidSquare = 4, kSmallSquare = 2;
/// A corner direction component smaller than this in magnitude counts as "no sign".
inline constexpr float kSignEpsilon = 1.1920929e-4f;

/// Whole tiles of a frame along each axis.
inline int TilesPerRow(int width) { return width / kTilePixels; }
inline int TilesPerColumn(int height) { return height / kTilePixels; }
inline int TileCount(int width, int height) { return TilesPerRow(width) * TilesPerColumn(height); }

/// Calls render(t) for each tile that thread `cpu` of `threads` gets: its own tile cpu first,
/// without a claim, then tiles from `threads` on that it wins with claim(t), two numbers at a
/// time while more than two threads run and until it has rendered a tile above
/// tileCount - 2 x threads, then one at a time. Every tile is rendered by exactly one thread
/// when all threads of the frame run this with the same flags.
template <class Claim, class Render>
void ScheduleTiles(int cpu, int threads, int tileCount, Claim&& claim, Render&& render)
{
    int stride = threads > 2 ? 2 : 1;
    for (int t = cpu; t < tileCount;) {
        if (t != cpu && !claim(t)) {
            t += stride;  // a lost claim never changes the stride
            continue;
        }
        render(t);
        if (t > tileCount - 2 * threads) stride = 1;
        t += t == cpu ? threads : stride;
    }
}

/// True when on some axis the four vectors do not share one sign (by sign bit, so -0 counts
/// as negative): rays between them then cross that axis's planes in both directions, and no
/// one traversal order fits the beam.
inline bool MixedSigns(const KxSSEVec3f& v)
{
    for (int a = 0; a < 3; ++a) {
        const int signs = SignBits(v[a]);
        if (signs != 0 && signs != 0xF) return true;
    }
    return false;
}

/// True when, on every axis, the four corner directions have components of one sign and
/// none of them is nearly zero.
inline bool CornersShareSigns(const KxSSEVec3f& dirs)
{
    if (MixedSigns(dirs)) return false;
    for (int a = 0; a < 3; ++a)
        if (Any(Abs(dirs[a]) < Float4(kSignEpsilon))) return false;
    return true;
}

/// One square as the kind sees it.
struct SquareView {
    int x = 0, y = 0;  ///< top-left packet
    int size = 0;      ///< packets a side
    HandleKDTree node = nullptr;  ///< entry node (the root for a square whose corners disagree)
    int code = 1;                 ///< the entry search's result; 1 when there was none
    bool coherent = false;        ///< the corner rays share their signs
    const TKxBox<float>* clip = nullptr;  ///< the clip box of its packets
};

/// What one call has counted, for the status line.
struct TileCounts {
    uint32_t quadPackets = 0;
    uint32_t leafItems = 0;
};

/// Renders the tiles of thread `cpu`. `Shader` provides
///   void BeginTile();
///   void BeginSquare(KxSSEIBlock&, const SquareView&);       // before the square's packets
///   void Shade(KxSSEIBlock&, const SquareView&, uint32_t* pixels, bool firstPacket);
/// and shades each packet after its nearest hits are in the packet's hit records.
template <class Shader>
class TileRenderer {
public:
    TileRenderer(const KxSceneKDTree& tree, FrameBuffer& frame, const EyeRays& rays, KxSSEIBlock& block, Shader& shader)
        : tree_(tree), frame_(frame), rays_(rays), block_(block), shader_(shader),
          pixels_(static_cast<uint32_t*>(frame.data)), tilesPerRow_(TilesPerRow(frame.width))
    {
    }

    /// Renders every tile that thread cpu of threads gets; returns what it counted.
    TileCounts Run(int cpu, int threads)
    {
        TileFlags& flags = Shared().tiles;
        const int count = TileCount(frame_.width, frame_.height);
        ScheduleTiles(cpu, threads, count, [&](int t) { return flags.Claim(t); }, [&](int t) { RenderTile(t); });
        return counts_;
    }

private:
    void RenderTile(int t)
    {
        shader_.BeginTile();
        const int x = kTileSquare * (t % tilesPerRow_), y = kTileSquare * (t / tilesPerRow_);
        ProcessSquare(x, y, kTileSquare, tree_.Root(), false, tree_.box);
    }

    /// A square at (x, y) of `size` packets, its search starting at `node`, whose cell is inBox.
    /// `coherent` is inherited: once the corners of a square share signs, so do its parts'.
    void ProcessSquare(int x, int y, int size, HandleKDTree node, bool coherent, const TKxBox<float>& inBox)
    {
        KxSSEVec3f& corners = block_.group[0].dir;
        rays_.CornerDirections(kPacketPixels * x, kPacketPixels * y, kPacketPixels * size, corners);
        coherent = coherent || CornersShareSigns(corners);
        SquareView square{x, y, size, node, 1, coherent, &tree_.box};
        if (!coherent) {
            if (size > kSmallSquare) return Split(square, tree_.box);
            return TraceSquare(square);
        }
        // The beam of the four corner rays finds the node where the square's rays enter.
        TKxBox<float> outBox = inBox;
        Float4(FLT_MAX).Store(block_.hit[0].t);
        block_.clipBox = &outBox;
        square.code = tree_.FindSubtree(block_, &block_.origin, &corners, square.node, inBox, outBox);
        square.clip = &outBox;
        if (!square.node) return BlackSquare(square);
        if (square.node->IsInner() && size == kTileSquare) return Split(square, outBox);
        TraceSquare(square);
    }

    /// Splits a square into 4 x 4 (tile) or 2 x 2 parts, each touching the one before.
    ///
    /// The recursion stands for an explicit stack of pending squares, and visits the same
    /// squares in the same order: a stack that pushes the parts of a split so that they pop
    /// in the listed order, and goes on at once with the first, finishes every part of a part
    /// before the next part, which is this depth-first loop. Each part starts from what such a
    /// stack would record of the square it was split from, its entry node, its coherence and
    /// its entry box: here `square` and the copy `start`, held by the frame of the split.
    /// At most two splits (a tile's and a 16-pixel square's) are live at once.
    void Split(const SquareView& square, const TKxBox<float>& box)
    {
        static constexpr int kSixteen[16][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2},
                                                {0, 2}, {0, 3}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {3, 0}};
        static constexpr int kFour[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        const TKxBox<float> start = box;  // the caller's out box is rewritten by the parts
        if (square.size == kTileSquare) {
            for (const auto& p : kSixteen)
                ProcessSquare(square.x + kMidSquare * p[0], square.y + kMidSquare * p[1], kMidSquare, square.node,
                              square.coherent, start);
        } else {
            for (const auto& p : kFour)
                ProcessSquare(square.x + kSmallSquare * p[0], square.y + kSmallSquare * p[1], kSmallSquare, square.node,
                              square.coherent, start);
        }
    }

    void BlackSquare(const SquareView& square)
    {
        const int side = kPacketPixels * square.size;
        for (int row = 0; row < side; ++row)
            std::memset(PixelAt(kPacketPixels * square.x, kPacketPixels * square.y + row), 0,
                        static_cast<size_t>(side) * sizeof(uint32_t));
    }

    void TraceSquare(const SquareView& square)
    {
        block_.eyeNode = square.node;
        shader_.BeginSquare(block_, square);
        for (int r = 0; r < square.size; ++r)
            for (int c = 0; c < square.size; ++c) {
                const int px = kPacketPixels * (square.x + c), py = kPacketPixels * (square.y + r);
                rays_.PacketDirections(px, py, block_.group);
                NearestHits(square);
                shader_.Shade(block_, square, PixelAt(px, py), r == 0 && c == 0);
            }
    }

    void NearestHits(const SquareView& square)
    {
        const HandleKDTree node = square.node;
        // The shading may have pointed the packet elsewhere; every packet starts afresh.
        block_.clipBox = square.clip;
        block_.eyeNode = node;
        if (node->IsInner()) {
            block_.leafCode = -1;
            tree_.ProcessEye4x4Universal(block_, square.coherent ? 0 : 1);
            return;
        }
        const int32_t* list = node->Items();
        // Every ray of the square hits this one record when the search found a covering quad.
        block_.leafCode = square.code == -2 ? list[0] : -1;
        if (node->IsQuadLeaf()) return FaceQuad(tree_.records[list[0]].quad, list[0], square.code);
        counts_.leafItems += static_cast<uint32_t>(node->LeafCount());
        PresetHits(block_);
        tree_.ExamineLeafEyeRaysTri(block_, list, node->LeafCount());
    }

    /// The packet against the one quad of its entry leaf: the plane distance in every lane, and
    /// unless the search found that the quad covers the square, only where the rectangle is met.
    void FaceQuad(const TriAccelQuad& q, int record, int code)
    {
        ++counts_.quadPackets;
        block_.packetCode = static_cast<int16_t>(q.k);
        const Float4 plane(q.position), offset = plane - block_.origin[q.k];
        for (KxSSEIntersection& hit : block_.hit) {
            const KxSSERayGroup& g = block_.group[&hit - block_.hit];
            const Float4 t = offset * RcpDirection(g.dir[q.k]);
            Mask4 keep = Mask4::All();
            if (code == 1) {
                const Float4 pu = block_.origin[q.u] + t * g.dir[q.u], pv = block_.origin[q.v] + t * g.dir[q.v];
                keep = (Float4(q.uMin) <= pu) & (pu <= Float4(q.uMax)) & (Float4(q.vMin) <= pv) & (pv <= Float4(q.vMax));
            }
            Select(keep, t, Float4(FLT_MAX)).Store(hit.t);
            Select(keep, Int4(record), Int4(-1)).Store(hit.id);
        }
    }

    uint32_t* PixelAt(int px, int py) const
    {
        return pixels_ + static_cast<ptrdiff_t>(py) * frame_.width + px;
    }

    const KxSceneKDTree& tree_;
    FrameBuffer& frame_;
    const EyeRays& rays_;
    KxSSEIBlock& block_;
    Shader& shader_;
    uint32_t* pixels_;
    int tilesPerRow_;
    TileCounts counts_;
};

}  // namespace kx::viewer
