#pragma once
// The state of the keyboard as the viewer queries it: a key reads as down while it is held,
// and a key that went down and up again between two queries reads as down once, so that a
// quick tap between two frames is not lost. The modifiers are the exception: they qualify
// other keys, and a Shift released before the next key must not make that key's step grow,
// so they read as they are at the moment of the query. Key and character messages carry
// the modifiers and the space bar as they were when each message was made (HeldBits).
#include <array>
#include <atomic>
#include <cstdint>

#include "kxtrace/platform/DisplayInterface.h"

namespace kxdisplay {

class KeyStates {
public:
    /// A key event: virtual key `key` (1 .. 255) went down or up. Other keys are ignored.
    void Note(int key, bool down)
    {
        if (key <= 0 || key >= kKeys) return;
        down_[Index(key)] = down;
        if (down) pressed_[Index(key)] = true;
    }

    /// -128 (negative) when the key is down now, or, unless it is a modifier, went down since
    /// the last query of it; 0 otherwise. A query clears what it reported of a tap.
    int Query(int key)
    {
        if (key <= 0 || key >= kKeys) return 0;
        const bool tapped = pressed_[Index(key)].exchange(false);
        return down_[Index(key)] || (tapped && !IsModifier(key)) ? -128 : 0;
    }

    /// The held-key bits (kx::display::HeldKeyBit) of a key or character message made after
    /// the events noted so far: Shift, Control and the space bar as the user held them when
    /// the message was made, however late the viewer comes to handle it.
    uint32_t HeldBits() const
    {
        using namespace kx::display;
        uint32_t bits = kHeldKeysGiven;
        if (down_[Index(kVkShift)]) bits |= kHeldShift;
        if (down_[Index(kVkControl)]) bits |= kHeldControl;
        if (down_[Index(kVkSpace)]) bits |= kHeldSpace;
        return bits;
    }

    /// Every key up, no tap pending: a new window starts so.
    void Clear()
    {
        for (auto& k : down_) k = false;
        for (auto& k : pressed_) k = false;
    }

private:
    static constexpr int kKeys = 256;
    static size_t Index(int key) { return static_cast<size_t>(key); }
    static bool IsModifier(int key)
    {
        using namespace kx::display;
        return key == kVkShift || key == kVkControl || key == kVkMenu;
    }

    std::array<std::atomic<bool>, kKeys> down_{};
    std::array<std::atomic<bool>, kKeys> pressed_{};
};

}  // namespace kxdisplay
