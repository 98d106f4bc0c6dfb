#pragma once
// The viewer's window: one per process, shown through the window module. It keeps the
// display record that the viewer and the kinds read their input from, queues the window's
// input so that no key press is lost, and presents frames with a status line.
#include <cstdint>
#include <deque>
#include <thread>

#include "kxtrace/platform/DisplayInterface.h"

struct FrameBuffer;
class KxWParser;

/// The display record, owned by the viewer. While a window exists `primary` and `back` are
/// non-null. The message fields hold the one message handed over for the current frame.
struct DisplayState {
    int width = 0;
    int height = 0;
    void* primary = nullptr;
    void* back = nullptr;
    uint32_t message = 0;  ///< 0: none this frame
    uint32_t wParam = 0;
    int32_t lParam = 0;
};

namespace kx::viewer {

/// Width and height of the status strip in the window's top-left corner.
inline constexpr int kStatusStripWidth = 276;
inline constexpr int kStatusStripHeight = 24;
/// The status line: 31 characters and a terminator.
inline constexpr int kStatusLineSize = 32;
/// An unforced present shows only the status strip, and only at every fifth call.
inline constexpr int kPresentEvery = 5;

/// What one present shows: its own copies of the line and the whole-or-strip choice, so the
/// viewer may go on changing both while the present runs.
struct PresentRequest {
    const uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    char status[kStatusLineSize] = {};
    void* font = nullptr;
    bool forced = false;
};

/// The process-wide state of the window.
struct DisplayWindowState {
    const display::Api* api = nullptr;  ///< the module while a window is open
    DisplayState* record = nullptr;
    int presentCounter = 0;              ///< unforced presents since the last shown one
    std::deque<display::WindowMessage> input;  ///< taken from the window, not yet handed over
    std::thread presenter;               ///< the display thread of the current frame
};
/// The process's window state, made on first use.
DisplayWindowState& Window();

}  // namespace kx::viewer

/// Opens the window titled `name` with the record's width x height client pixels, centred.
/// Remembers the record. Returns 1, or 0 when the module is missing or refuses (the reason
/// is in kx::platform::DisplayFailure()); what failed leaves nothing open.
int CreateDisplay(const char* name, DisplayState* record);
/// Waits for the display thread, closes the window and forgets the record; nothing without one.
void DestroyDisplay();
/// Takes the window's pending input into the queue (consecutive pointer moves merge into the
/// last), then hands the oldest queued message to the record when `deliver`. A close request
/// waits for the display thread, destroys the display and ends the process with status 0.
void PumpMessages(bool deliver = true);
/// Shows the whole back surface again.
void BlitToPrimary();
/// Presents a frame (forced: copies it and shows it whole) or, unforced and only at every
/// fifth call, refreshes the status strip. Returns 1, or 0 without a window.
int PresentFrame(const uint32_t* pixels, int width, int height, const char* status, void* font, bool forced);
/// Copies the back surface's top-left rows x width pixels into pixels (stride in pixels),
/// clipped to the surface. Returns 1, or 0 without a window.
int ReadBackSurfaceRows(uint32_t* pixels, int stride, int rows, int width);
/// Takes pending input, fills the rectangle (clipped) with the byte value and shows the back
/// surface. Returns 1, or 0 without a window.
int ClearAndPresent(char value, int x, int y, int width, int height);
/// The display thread's work: PresentFrame of the request; a failed present is not shown.
void DisplayThreadProc(const kx::viewer::PresentRequest& request);
/// Starts the display thread on `request` after the previous one has ended.
void StartDisplayThread(const kx::viewer::PresentRequest& request);
/// Waits until the display thread of the last StartDisplayThread has ended.
void WaitDisplayThread();
/// Negative when the key is down or went down since it was last asked about; 0 without a window.
int GetKeyState(int virtualKey);

/// The pointer's screen position; (0, 0) without a window.
void GetCursorPos(int& x, int& y);
/// Moves the pointer to a screen position; nothing without a window.
void SetCursorPos(int x, int y);
/// The screen position of the window's top-left corner; (0, 0) without a window.
void GetWindowOrigin(int& x, int& y);
/// The screen's size; (0, 0) without a window.
void GetScreenSize(int& width, int& height);

/// GetInteger(NULL, name, &value, 1): the value when found, else `fallback`. (The one
/// definition is beside the plane-occluder parameters, which read the set the same way.)
int GetIntegerOrDefault(const KxWParser& parser, const char* name, int fallback);
/// GetFloat(NULL, name, &value, 1): the value when found and nonzero, else 1.0.
float GetFloatOrDefault(const KxWParser& parser, const char* name);
