#pragma once
// SDL events as the window messages of the display interface.
#include <SDL.h>

#include <vector>

#include "kxtrace/platform/DisplayInterface.h"

namespace kxdisplay {

/// The messages that one event becomes (none for events the viewer does not see), appended
/// to `out`. Key events also report their key and whether it went down, for the key state.
struct Translation {
    std::vector<kx::display::WindowMessage> messages;
    int key = 0;  ///< the virtual key of a key event, else 0
    bool down = false;
};
Translation Translate(const SDL_Event& event);

}  // namespace kxdisplay
