/*
 * Turns one SDL event into a list of window messages, each a message number with two parameters.
 * Keys are looked up by position for the keypad and by symbol for the rest, and the key and its
 * direction are handed back beside the messages so that the caller can track key state. Events
 * without a counterpart give an empty list. Nothing is stored between calls, but button messages
 * also read SDL's current mouse state.
 */
#include "kxdisplay/EventTranslation.h"

namespace kxdisplay {

using namespace kx::display;

namespace {

struct ScancodeKey {
    SDL_Scancode scancode;
    int key;
};

// The keypad by position, whatever the num-lock state, as the viewer's keys are meant.
constexpr ScancodeKey kKeypad[] = {
    {SDL_SCANCODE_KP_0, kVkNumpad0},       {SDL_SCANCODE_KP_1, kVkNumpad1},     {SDL_SCANCODE_KP_2, kVkNumpad2},
    {SDL_SCANCODE_KP_3, kVkNumpad3},       {SDL_SCANCODE_KP_4, kVkNumpad4},     {SDL_SCANCODE_KP_5, kVkNumpad5},
    {SDL_SCANCODE_KP_6, kVkNumpad6},       {SDL_SCANCODE_KP_7, kVkNumpad7},     {SDL_SCANCODE_KP_8, kVkNumpad8},
    {SDL_SCANCODE_KP_9, kVkNumpad9},       {SDL_SCANCODE_KP_PERIOD, kVkDecimal}, {SDL_SCANCODE_KP_PLUS, kVkAdd},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract},  {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide},   {SDL_SCANCODE_KP_ENTER, kVkReturn},  {SDL_SCANCODE_CLEAR, kVkClear},
};

struct SymbolKey {
    SDL_Keycode symbol;
    int key;
};

constexpr SymbolKey kNamedKeys[] = {
    {SDLK_BACKSPACE, kVkBack}, {SDLK_TAB, kVkTab},       {SDLK_RETURN, kVkReturn},   {SDLK_ESCAPE, kVkEscape},
    {SDLK_SPACE, kVkSpace},    {SDLK_PAGEUP, kVkPrior},  {SDLK_PAGEDOWN, kVkNext},   {SDLK_END, kVkEnd},
    {SDLK_HOME, kVkHome},      {SDLK_LEFT, kVkLeft},     {SDLK_UP, kVkUp},           {SDLK_RIGHT, kVkRight},
    {SDLK_DOWN, kVkDown},      {SDLK_INSERT, kVkInsert}, {SDLK_DELETE, kVkDelete},   {SDLK_LSHIFT, kVkShift},
    {SDLK_RSHIFT, kVkShift},   {SDLK_LCTRL, kVkControl}, {SDLK_RCTRL, kVkControl},   {SDLK_LALT, kVkMenu},
    {SDLK_RALT, kVkMenu},      {SDLK_MINUS, 0xBD},       {SDLK_EQUALS, 0xBB},
};

/// The button flags of an SDL button state.
uint32_t ButtonFlags(uint32_t state)
{
    // Each button is mapped by itself, since SDL numbers the middle button before the right one;
    // further buttons are dropped.
    uint32_t flags = 0;
    if (state & SDL_BUTTON_LMASK) flags |= kLeftButton;
    if (state & SDL_BUTTON_RMASK) flags |= kRightButton;
    if (state & SDL_BUTTON_MMASK) flags |= kMiddleButton;
    return flags;
}

WindowMessage ButtonMessage(const SDL_MouseButtonEvent& b, bool down)
{
    uint32_t message = 0;
    switch (b.button) {
        case SDL_BUTTON_LEFT: message = down ? kLeftButtonDown : kLeftButtonUp; break;
        case SDL_BUTTON_RIGHT: message = down ? kRightButtonDown : kRightButtonUp; break;
        case SDL_BUTTON_MIDDLE: message = down ? kMiddleButtonDown : kMiddleButtonUp; break;
        default: return {};
    }
    // The event names only the button that changed, so the set of held buttons comes from SDL's
    // mouse state at the time of translation.
    return {message, ButtonFlags(SDL_GetMouseState(nullptr, nullptr)), PackPoint(b.x, b.y)};
}

/// The virtual-key number of a key, 0 for a key the viewer has no number for.
int VirtualKeyOf(const SDL_Keysym& key)
{
    for (const ScancodeKey& k : kKeypad)
        if (k.scancode == key.scancode) return k.key;
    // SDL's symbol ignores Shift, so the C key gives 'A' + 2 = 67 with or without it.
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return 'A' + (key.sym - SDLK_a);
    if (key.sym >= SDLK_0 && key.sym <= SDLK_9) return '0' + (key.sym - SDLK_0);
    // SDL numbers F1 to F12 in a row, so F5 gives kVkF1 + 4; F13 and up lie elsewhere and end at
    // 0.
    if (key.sym >= SDLK_F1 && key.sym <= SDLK_F12) return kVkF1 + (key.sym - SDLK_F1);
    for (const SymbolKey& k : kNamedKeys)
        if (k.symbol == key.sym) return k.key;
    return 0;
}

}  // namespace

Translation Translate(const SDL_Event& event)
{
    Translation t;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            t.key = VirtualKeyOf(event.key.keysym);
            t.down = event.type == SDL_KEYDOWN;
            if (t.key == 0) break;
            // Repeat count 1 in the low word; bit 30: the key was down before; bit 31: released.
            uint32_t lParam = 1u | (static_cast<uint32_t>(event.key.keysym.scancode & 0xFF) << 16);
            // A release counts as down before. For the A key, scancode 4, the first press gives
            // 0x00040001, a repeat 0x40040001 and the release 0xC0040001.
            if (!t.down || event.key.repeat) lParam |= kKeyWasDown;
            if (!t.down) lParam |= kKeyReleased;
            t.messages.push_back({t.down ? kKeyDown : kKeyUp, static_cast<uint32_t>(t.key), static_cast<int32_t>(lParam)});
            break;
        }
        // Text events already have layout and Shift applied. Every byte of a multi-byte UTF-8
        // character is 128 or more, so such a character is skipped whole.
        case SDL_TEXTINPUT:
            // One character message per byte of plain ASCII; the viewer's characters are all such.
            for (const char* c = event.text.text; *c; ++c)
                if (static_cast<unsigned char>(*c) < 128) t.messages.push_back({kChar, static_cast<uint32_t>(*c), 1});
            break;
        case SDL_MOUSEMOTION:
            t.messages.push_back({kMouseMove, ButtonFlags(event.motion.state), PackPoint(event.motion.x, event.motion.y)});
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // A message number of 0 marks a button other than left, right or middle, and nothing
            // is sent.
            if (WindowMessage m = ButtonMessage(event.button, event.type == SDL_MOUSEBUTTONDOWN); m.message)
                t.messages.push_back(m);
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) t.messages.push_back({kNonClientMouseMove, 0, 0});
            // SDL also sends SDL_QUIT when its last window is asked to close, so one click can
            // yield two kClose messages.
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) t.messages.push_back({kClose, 0, 0});
            break;
        case SDL_QUIT: t.messages.push_back({kClose, 0, 0}); break;
        default: break;
    }
    return t;
}

}  // namespace kxdisplay
