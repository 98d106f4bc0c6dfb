#pragma once
// The frame descriptor shared by the host, the tracers, the frame converters and image
// saving. A tracer frame is rows of groups of four pixels, one four-float vector per field
// of the tracer's record; a display frame holds one 32-bit pixel 0x00RRGGBB per pixel.

/// A frame, or a band of rows of it. It describes memory and owns none: `data` (64-byte
/// aligned for tracer frames, which store whole 16-byte vectors) belongs to whoever made
/// the frame, as does `aux`. Row y of the band starts at data + y x stride.
struct FrameBuffer {
    static constexpr int kViewerThreadSlots = 8;  ///< entries of the per-thread tables

    int width = 0;          ///< pixels per row; a multiple of 4 for tracer frames
    int height = 0;         ///< rows of the whole frame
    int pixelCount = 0;     ///< width x height
    int stride = 0;         ///< bytes per row, width x bytesPerPixel
    int bytesPerPixel = 0;  ///< bytes of frame data per pixel
    int firstRow = 0;       ///< frame row of the band's first row
    int rowCount = 0;       ///< rows in the band; a multiple of 4 for tracer frames
    void* data = nullptr;   ///< the band's data, starting at its first row; the viewer swaps it while it runs
    FrameBuffer* aux = nullptr;  ///< the auxiliary (stencil) buffer, or null

    // The viewer's fields. Element i of the two tables is written by rendering thread i only.
    float brightnessScale = 0;  ///< display scale of the self-hosted kinds; 0 means not set by the host
    float threadMinimum[kViewerThreadSlots] = {};
    float threadMaximum[kViewerThreadSlots] = {};
};

/// Describes `data` as one band that covers a whole frame of `width` x `height` pixels of
/// `bytesPerPixel` bytes; `aux` and the viewer's fields are left as they are.
inline void DescribeWholeFrame(FrameBuffer& frame, int width, int height, int bytesPerPixel, void* data)
{
    frame.width = width;
    frame.height = height;
    frame.pixelCount = width * height;
    frame.bytesPerPixel = bytesPerPixel;
    frame.stride = width * bytesPerPixel;
    frame.firstRow = 0;
    frame.rowCount = height;
    frame.data = data;
}
