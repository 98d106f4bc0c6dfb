#pragma once
// The contract between the engine and its window module, libkxdisplay.so. The module is
// loaded by name at run time and hands out one table of functions, so the engine itself
// links no window library and runs on a machine without a screen.
//
// Input reaches the viewer as window messages with the message and virtual-key numbers of
// the desktop system the viewer's input files were first written on; the module translates
// its own events into them, and recorded input files store them unchanged.
#include <cstdint>

namespace kx::display {

/// Message numbers.
enum Message : uint32_t {
    kNoMessage = 0,
    kPaint = 0x0F,
    kClose = 0x10,
    kNonClientMouseMove = 0xA0,  ///< the pointer left the client area
    kKeyDown = 0x100,
    kKeyUp = 0x101,
    kChar = 0x102,
    kMouseMove = 0x200,
    kLeftButtonDown = 0x201,
    kLeftButtonUp = 0x202,
    kRightButtonDown = 0x204,
    kRightButtonUp = 0x205,
    kMiddleButtonDown = 0x207,
    kMiddleButtonUp = 0x208,
};

/// Button flags in the wParam of pointer messages.
enum ButtonFlag : uint32_t { kLeftButton = 0x1, kRightButton = 0x2, kMiddleButton = 0x10 };

/// Virtual-key numbers; letters and digits are their upper-case ASCII codes.
enum VirtualKey : int {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkClear = 0x0C,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPrior = 0x21,
    kVkNext = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVkNumpad0 = 0x60,
    kVkNumpad1,
    kVkNumpad2,
    kVkNumpad3,
    kVkNumpad4,
    kVkNumpad5,
    kVkNumpad6,
    kVkNumpad7,
    kVkNumpad8,
    kVkNumpad9,
    kVkMultiply = 0x6A,
    kVkAdd = 0x6B,
    kVkSubtract = 0x6D,
    kVkDecimal = 0x6E,
    kVkDivide = 0x6F,
    kVkF1 = 0x70,
};

/// One window message: its number and its two parameters. A key message's lParam holds the
/// repeat count in its low 16 bits; a pointer message's the client position, x in the low
/// and y in the high 16 bits.
struct WindowMessage {
    uint32_t message = kNoMessage;
    uint32_t wParam = 0;
    int32_t lParam = 0;
};

/// A point or offset in an lParam, as pointer messages carry it: x in the low and y in the
/// high 16 bits.
inline int32_t PackPoint(int x, int y)
{
    return static_cast<int32_t>((static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFFu));
}
/// The point of PackPoint, each coordinate signed.
inline void UnpackPoint(int32_t lParam, int& x, int& y)
{
    x = static_cast<int16_t>(static_cast<uint32_t>(lParam) & 0xFFFFu);
    y = static_cast<int16_t>(static_cast<uint32_t>(lParam) >> 16);
}

/// A key message's lParam: the repeat count in the low 16 bits (the viewer reads up to 15),
/// and whether the key was down before (an auto-repeat, and every key up) and is released.
inline constexpr uint32_t kRepeatCount = 0xFFFF;
inline constexpr uint32_t kMaxRepeatCount = 15;
inline constexpr uint32_t kKeyWasDown = 1u << 30;
inline constexpr uint32_t kKeyReleased = 1u << 31;

/// The keys that qualify others, as they stood when a key or character message was made. A
/// viewer that handles its messages a few frames late, or replays them from a file, must see
/// them as the user held them then, not as they are now. The bits sit in the lParam's
/// reserved bits 25 to 28 of key and character messages, which messages from elsewhere leave
/// 0; without kHeldKeysGiven the state is unknown and must be asked of the keyboard.
enum HeldKeyBit : uint32_t {
    kHeldShift = 1u << 25,
    kHeldControl = 1u << 26,
    kHeldSpace = 1u << 27,
    kHeldKeysGiven = 1u << 28,
    kHeldKeyBits = kHeldShift | kHeldControl | kHeldSpace | kHeldKeysGiven,
};

/// True for the messages whose lParam may carry the held keys: key down, key up, character.
inline bool CarriesHeldKeys(uint32_t message)
{
    return message == kKeyDown || message == kKeyUp || message == kChar;
}

/// The version of the table below; the module refuses any other.
inline constexpr int kInterfaceVersion = 1;

/// The functions of the window module. Every call may come from any thread; the module
/// makes all its window-system calls on one thread of its own. There is one window.
struct Api {
    int version;
    /// Prepares the status font, `pixelHeight` tall (Liberation Serif bold). Returns a handle,
    /// or null (with `why` filled) when the font or the text library is missing.
    void* (*openFont)(int pixelHeight, char* why, int whySize);
    void (*closeFont)(void* font);
    /// Opens a window titled `title` whose client area is width x height pixels, centred on
    /// the screen and not resizable, with a black back surface of the same size. 1, or 0 with
    /// `why` filled (no screen, no video driver, a second window).
    int (*openWindow)(const char* title, int width, int height, char* why, int whySize);
    /// Closes the window; nothing when there is none.
    void (*closeWindow)();
    /// Ends the module's own thread and the window system; the next call starts both again.
    void (*shutdown)();
    /// Copies height rows of width pixels (rows strideBytes apart) into the back surface when
    /// `pixels` is not null, draws `status` in `font` at its top-left corner (black on white),
    /// and shows the whole back surface, or only the rectangle of the status strip
    /// (stripWidth x stripHeight, clipped to the window) when `whole` is 0. Returns when the
    /// window shows it: 1, or 0 without a window.
    int (*present)(const uint32_t* pixels, int width, int height, int strideBytes, const char* status, void* font,
                   int whole, int stripWidth, int stripHeight);
    /// Copies the back surface's top-left rows x width pixels (clipped to the surface) into
    /// pixels, rows stridePixels apart. 1, or 0 without a window.
    int (*readBack)(uint32_t* pixels, int stridePixels, int rows, int width);
    /// Sets every byte of the rectangle (clipped) of the back surface to `value` and shows
    /// the whole surface. 1, or 0 without a window.
    int (*fill)(unsigned char value, int x, int y, int width, int height);
    /// Shows the back surface again, unchanged.
    void (*repaint)();
    /// Takes the oldest message not yet taken into *out: 1, or 0 when there is none. Once
    /// another program has destroyed the window, every call gives a close message.
    int (*nextMessage)(WindowMessage* out);
    /// Negative when the key is down, or went down since the last query of that key; else 0.
    int (*keyState)(int virtualKey);
    /// The pointer's position on the screen.
    void (*getPointer)(int* x, int* y);
    void (*setPointer)(int x, int y);
    /// The screen position of the window's client area's top-left corner.
    void (*windowOrigin)(int* x, int* y);
    /// The size of the screen the window is on (or of the first screen).
    void (*screenSize)(int* width, int* height);
};

/// The module's one exported symbol: the table, or null for another version.
using EntryPoint = const Api* (*)(int version);
inline constexpr const char* kEntryPointName = "KxDisplayEntry";
inline constexpr const char* kModuleName = "libkxdisplay.so";

}  // namespace kx::display
