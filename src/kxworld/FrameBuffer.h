#pragma once
// The frame descriptor shared by the host, the tracers, the frame converters and image
// saving. A tracer frame is rows of groups of four pixels; a display frame holds one 32-bit
// pixel 0x00RRGGBB per pixel.

/// A frame, or a band of rows of it. `data` is 64-byte aligned and owned by whoever made
/// the frame; `aux` is the auxiliary (stencil) buffer, or null.
struct FrameBuffer {
    int width = 0;          ///< pixels per row; a multiple of 4 for tracer frames
    int height = 0;         ///< rows of the whole frame
    int pixelCount = 0;     ///< width x height
    int stride = 0;         ///< bytes per row
    int bytesPerPixel = 0;  ///< bytes of frame data per pixel
    int firstRow = 0;       ///< frame row of the band's first row
    int rowCount = 0;       ///< rows in the band
    void* data = nullptr;   ///< the band's data, starting at its first row
    FrameBuffer* aux = nullptr;
    // The viewer's fields: element i of the two tables is written by rendering thread i only.
    float brightnessScale = 0;  ///< 0 means not set by the host
    float threadMinimum[8] = {};
    float threadMaximum[8] = {};
};
