#pragma once
// Recording and playing back what drives the viewer: the window message of every frame as a
// 24-byte record, or the camera as key-frame lines to fly along.
#include <cstdint>
#include <cstdio>

#include "kxtrace/common/Export.h"
#include "kxtrace/viewer/ViewerState.h"

namespace kx::viewer {

/// One frame of recorded input: 24 bytes, little-endian, no header. The lParam of a key or
/// character message also holds the keys held when it was made (display::HeldKeyBit, in
/// bits 25 to 28, which older recordings leave 0): a replay then reads Shift, Control and the
/// space bar from the file, as the recorded run did, and not from the keyboard. A recording
/// whose key messages lack them replays as it always did, asking the keyboard.
struct InputRecord {
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;  ///< for a pointer move its screen position, x low, y high 16 bits
    float fps = 0, tpp = 0, xpp = 0;

    static constexpr int kBytes = 24;
    void Encode(unsigned char (&bytes)[kBytes]) const;
    static InputRecord Decode(const unsigned char (&bytes)[kBytes]);
};

/// The wParam bit of a recorded pointer leaving the window whose lParam holds where the window
/// then stood, as its offset from where it stood when the run started (display::PackPoint). A reset
/// puts the pointer back at the window's centre as the run last read the window's place, and
/// the pointer steers relative to that point: a replay, whose own window may never have
/// moved, must take the recorded place. Older recordings leave both 0; the window is asked.
inline constexpr uint32_t kWindowOffsetGiven = 1u << 31;

/// Writes one record; false when it cannot be written whole.
KX_API bool WriteInputRecord(std::FILE* file, const InputRecord& record);
/// Reads the next record; false at the end of the file or before a cut-off record.
KX_API bool ReadInputRecord(std::FILE* file, InputRecord& record);

/// Whether an input record's frame rate can drive the motion: 0 (no rate measured yet, as in
/// the first frame after a start or a reset: a second a frame) or a positive finite rate
/// whose seconds per frame are finite too.
KX_API bool UsableFrameRate(float fps);

/// Opens the record or playback file that "record", "play" and "positions" name, and prepares
/// a key-frame flight. False, with the reason in kx::platform::DisplayFailure(), when the
/// named file cannot be opened or a played input file holds a record whose frame rate is
/// not usable: a run that was asked to record or play must not run without it.
bool OpenViewerFiles(ViewerState& v);
/// In counting mode ("stop") nothing is recorded or played: false, with the reason in
/// kx::platform::DisplayFailure(), when "record" or "play" asks for it all the same.
bool NoFilesWhileCounting(const ViewerState& v);

/// What the playback step leaves the frame to do.
enum class Playback {
    kFrame,      ///< render this frame and go on
    kLastFrame,  ///< render this frame, then end: the input has run out
    kEnded,      ///< end before this frame
};
/// The playback step of a frame, before its camera is prepared: a screenshot of the previous
/// frame with "store", then the next record's message and figures, or the next key-frame
/// camera. At the end of recorded input the frame is still rendered: the recorded run
/// rendered one frame after its last record, the one on screen when Escape ended it.
Playback PlaybackStep(ViewerState& v);
/// Records this frame's message and figures; false (reported) when the write fails.
bool RecordStep(ViewerState& v);
/// Appends the camera as a key-frame line to the key-frame record file; a failed write is
/// kept for CloseViewerFiles.
void AppendCameraLine(ViewerState& v);
/// Closes the open file; a key-frame record file gets the camera at the end of the run first.
/// False, with the reason in kx::platform::DisplayFailure(), when a key-frame line could not
/// be written.
bool CloseViewerFiles(ViewerState& v);

}  // namespace kx::viewer
