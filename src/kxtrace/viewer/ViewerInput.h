#pragma once
// The viewer's own keyboard and pointer handling, the steady motion that the rates drive,
// and the screenshots.
#include "kxtrace/viewer/ViewerState.h"

namespace kx::viewer {

/// Acts on the message of the display record (and the space bar and the collision brake).
void HandleInput(ViewerState& v);
/// Moves and turns the camera by rate x seconds per frame; sets the changed flag when it moves.
void ApplyMotion(ViewerState& v);
/// The step of a held key: grown by 1.1 while Shift is down, shrunk by 1.1 while Control
/// is down, so the user can speed up or slow down a repeated move. Both are read as they
/// stood when the key message `d` was made (HeldWith).
void AdjustStep(float& step, const DisplayState& d);
/// Whether Shift, Control or the space bar (`key`) was held when the record's key or
/// character message was made; for a message that does not say, whether it is down now.
bool HeldWith(const DisplayState& d, int key);
/// Takes the held keys of the record's message, when it gives them, as those of the frames
/// until the next key or character message; a key message that does not give them (from an
/// older recording) makes the keyboard be asked again, as it was then.
void NoteHeldKeys(ViewerState& v);
/// Stops all motion, restarts the view smoothing and the frame count, centres the pointer.
void Reset(ViewerState& v);
/// Saves the frame's current pixels as "dump/f%05i.bmp" with the next screenshot number,
/// with the status strip stamped in when "writestat" is given and the frame counter is above 3.
/// A file that cannot be written is passed over: the viewer keeps running without it.
void Screenshot(ViewerState& v);

}  // namespace kx::viewer
