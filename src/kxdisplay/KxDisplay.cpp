// The window module: one window with a back surface of the frame's size, a status font and
// the window's input as messages. Every SDL call runs on the server thread.
#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_ttf.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kxtrace/platform/DisplayInterface.h"
#include "kxdisplay/DisplayServer.h"
#include "kxdisplay/EventTranslation.h"
#include "kxdisplay/KeyStates.h"

using namespace kx::display;

namespace {

/// Where Debian's fonts-liberation puts the status font, newest layout first.
constexpr const char* kFontFiles[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Bold.ttf",
};

/// The module's process-wide state. The back surface and the message queue are shared with
/// the calling threads under `mutex`; the SDL objects belong to the server thread.
struct ModuleState {
    kxdisplay::DisplayServer server;
    std::mutex mutex;
    SDL_Window* window = nullptr;
    int width = 0, height = 0;
    std::vector<uint32_t> back;        ///< width x height pixels 0x00RRGGBB, rows width apart
    std::deque<WindowMessage> messages;
    kxdisplay::KeyStates keys;
    bool ttfReady = false;
    bool videoReady = false;
    /// The X window of the open window (0 on other drivers), kept after it closes, so that
    /// errors about it that arrive late are known; and whether another program destroyed it.
    std::atomic<unsigned long> xWindow{0};
    std::atomic<bool> windowGone{false};
};

ModuleState& State()
{
    static ModuleState state;
    return state;
}

void CopyWhy(const std::string& text, char* why, int size)
{
    if (!why || size <= 0) return;
    std::snprintf(why, static_cast<size_t>(size), "%s", text.c_str());
}

// ---- Server-thread work ----

/// False for SDL's drivers without a screen, which it falls back to when no display is
/// reachable, unless the user asked for one by name.
bool ShowsOnAScreen()
{
    if (std::getenv("SDL_VIDEODRIVER")) return true;
    const char* driver = SDL_GetCurrentVideoDriver();
    for (const char* none : {"offscreen", "dummy", "evdev"})
        if (driver && std::strcmp(driver, none) == 0) return false;
    return driver != nullptr;
}

/// The X client library ends a process whose display connection breaks, or whose request
/// it refuses, by calling exit from whichever thread noticed, usually the server thread,
/// while the others run on: the static destructors then race with them, and the process may
/// abort. The module ends it at once instead, with the library's status, after saying why.
[[noreturn]] void EndForTheDisplay(const char* why)
{
    std::fprintf(stderr, "kxdisplay: %s\n", why);
    std::fflush(nullptr);
    std::_Exit(1);
}

int DisplayLost(void*) { EndForTheDisplay("the connection to the display was lost"); }

#if defined(SDL_VIDEO_DRIVER_X11)
using ErrorText = int (*)(Display*, int, char*, int);
using Sync = int (*)(Display*, int);
std::atomic<ErrorText> errorText{nullptr};
std::atomic<Sync> sync{nullptr};

/// A refused request. Another program may destroy the window (a window manager's "kill",
/// a script): every request about it, or about its drawing surface, which has its number,
/// is then refused. That ends the run as a close request does; the viewer is told at its
/// next look for messages, and the window's requests until then are let pass. Any other
/// refusal ends the process, saying which.
int RequestRefused(Display* display, XErrorEvent* record)
{
    const XErrorEvent& e = *record;
    ModuleState& s = State();
    const unsigned long own = s.xWindow.load();
    if (own != 0 && e.resourceid == own) {
        s.windowGone = true;
        return 0;
    }
    char text[128] = "unknown error";
    if (ErrorText describe = errorText.load()) describe(display, e.error_code, text, sizeof text);
    char why[256];
    std::snprintf(why, sizeof why, "the display refused a request (%s, request %u.%u)", text, e.request_code,
                  e.minor_code);
    EndForTheDisplay(why);
}

/// Puts the module's handlers in place of the X client library's for a broken connection
/// and a refused request; SDL has loaded that library itself, and other drivers need nothing.
void EndAtOnceOnLostDisplay()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return;
    using LostHandler = int (*)(void*);
    using RefusedHandler = int (*)(Display*, XErrorEvent*);
    errorText = reinterpret_cast<ErrorText>(dlsym(x11, "XGetErrorText"));
    sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    if (auto set = reinterpret_cast<LostHandler (*)(LostHandler)>(dlsym(x11, "XSetIOErrorHandler"))) set(DisplayLost);
    if (auto set = reinterpret_cast<RefusedHandler (*)(RefusedHandler)>(dlsym(x11, "XSetErrorHandler")))
        set(RequestRefused);
    dlclose(x11);
}

/// The X display and window of an SDL window: false when it has none.
bool X11Of(SDL_Window* window, SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

/// The X window of an SDL window, or 0 when it has none.
unsigned long XWindowOf(SDL_Window* window)
{
    SDL_SysWMinfo info;
    return X11Of(window, info) ? static_cast<unsigned long>(info.info.x11.window) : 0;
}

/// Destroys an SDL window and waits for the display to answer every request so far. Those
/// about a window that another program destroyed are refused, and the answers must reach
/// RequestRefused now: SDL puts the library's own handler back when it stops, which would
/// end the process on them from the server thread.
void DestroyAndSettle(SDL_Window* window)
{
    SDL_SysWMinfo info;
    Display* display = X11Of(window, info) ? info.info.x11.display : nullptr;
    SDL_DestroyWindow(window);
    if (Sync settle = sync.load(); settle && display) settle(display, 0);
}
#else
void EndAtOnceOnLostDisplay() {}
unsigned long XWindowOf(SDL_Window*) { return 0; }
void DestroyAndSettle(SDL_Window* window) { SDL_DestroyWindow(window); }
#endif

/// An SDL view of the back surface, sharing its pixels (null when SDL refuses); the caller
/// holds the mutex for as long as the view lives and frees it.
SDL_Surface* BackSurface(ModuleState& s)
{
    return SDL_CreateRGBSurfaceWithFormatFrom(s.back.data(), s.width, s.height, 32, s.width * 4,
                                              SDL_PIXELFORMAT_RGB888);
}

/// Shows the rectangle of the back surface in the window; the caller holds the mutex.
void Show(ModuleState& s, const SDL_Rect* rect)
{
    if (s.windowGone) return;  // nothing left to show on
    SDL_Surface* surface = SDL_GetWindowSurface(s.window);
    SDL_Surface* back = BackSurface(s);
    if (surface && back) {
        SDL_Rect r = rect ? *rect : SDL_Rect{0, 0, s.width, s.height};
        SDL_BlitSurface(back, &r, surface, &r);
        if (rect) SDL_UpdateWindowSurfaceRects(s.window, &r, 1);
        else SDL_UpdateWindowSurface(s.window);
    }
    SDL_FreeSurface(back);
}

/// Stops polling the window's events and destroys it, if there is one.
void DestroyWindow(ModuleState& s)
{
    s.server.SetIdle(nullptr);
    if (s.window) DestroyAndSettle(s.window);
    s.window = nullptr;
}

void PollEvents()
{
    ModuleState& s = State();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED && s.window) {
            // The window lost its contents: show the back surface again, no new frame needed.
            std::lock_guard lock(s.mutex);
            Show(s, nullptr);
        }
        kxdisplay::Translation t = kxdisplay::Translate(event);
        if (t.key != 0) s.keys.Note(t.key, t.down);
        if (t.messages.empty()) continue;
        // The events come in the order they happened: the state noted so far is the one
        // each message was made in.
        for (WindowMessage& m : t.messages)
            if (CarriesHeldKeys(m.message)) m.lParam |= static_cast<int32_t>(s.keys.HeldBits());
        std::lock_guard lock(s.mutex);
        for (const WindowMessage& m : t.messages) s.messages.push_back(m);
    }
}

/// Draws the status line black on white at the back surface's corner; the caller holds the mutex.
void DrawStatus(ModuleState& s, const char* status, TTF_Font* font)
{
    if (!font || !status || !*status) return;
    SDL_Surface* text = TTF_RenderText_Shaded(font, status, SDL_Color{0, 0, 0, 255}, SDL_Color{255, 255, 255, 255});
    SDL_Surface* back = BackSurface(s);
    if (text && back) SDL_BlitSurface(text, nullptr, back, nullptr);  // clipped to the surface
    SDL_FreeSurface(back);
    SDL_FreeSurface(text);
}

// ---- The table ----

void* OpenFont(int pixelHeight, char* why, int whySize)
{
    ModuleState& s = State();
    TTF_Font* font = nullptr;
    std::string failure;
    s.server.Call([&] {
        if (!s.ttfReady && TTF_Init() != 0) {
            failure = std::string("the text library does not start: ") + TTF_GetError();
            return;
        }
        s.ttfReady = true;
        for (const char* file : kFontFiles) {
            // A point size of the pixel height gives a taller line; scale it down to fit.
            font = TTF_OpenFont(file, pixelHeight);
            if (!font) continue;
            const int height = TTF_FontHeight(font);
            if (height > pixelHeight) {
                TTF_CloseFont(font);
                font = TTF_OpenFont(file, std::max(1, pixelHeight * pixelHeight / height));
            }
            if (font) return;
        }
        failure = "the status font Liberation Serif bold is missing (Debian package fonts-liberation)";
    });
    if (!font) CopyWhy(failure, why, whySize);
    return font;
}

void CloseFont(void* font)
{
    if (!font) return;
    State().server.Call([&] { TTF_CloseFont(static_cast<TTF_Font*>(font)); });
}

int OpenWindow(const char* title, int width, int height, char* why, int whySize)
{
    ModuleState& s = State();
    std::string failure;
    s.server.Call([&] {
        if (s.window) {
            failure = "a window is already open";
            return;
        }
        if (width <= 0 || height <= 0) {
            failure = "a window needs a positive size";
            return;
        }
        if (!s.videoReady && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            failure = std::string("no screen to open a window on: ") + SDL_GetError();
            return;
        }
        s.videoReady = true;
        if (!ShowsOnAScreen()) {
            failure = std::string("no screen to open a window on (the video driver is ") + SDL_GetCurrentVideoDriver() +
                      "; is DISPLAY set?)";
            return;
        }
        EndAtOnceOnLostDisplay();
        s.window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
        if (!s.window) {
            failure = std::string("the window cannot be made: ") + SDL_GetError();
            return;
        }
        s.windowGone = false;
        s.xWindow = XWindowOf(s.window);
        SDL_StartTextInput();
        {
            std::lock_guard lock(s.mutex);
            s.width = width;
            s.height = height;
            s.back.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
            s.messages.clear();
            Show(s, nullptr);
        }
        // Showing the first time gives the window its surface, for which SDL may make the
        // window anew: its X window is known from then on.
        s.xWindow = XWindowOf(s.window);
        s.keys.Clear();
        s.server.SetIdle(PollEvents);
    });
    if (!failure.empty()) CopyWhy(failure, why, whySize);
    return failure.empty() ? 1 : 0;
}

void CloseWindow()
{
    ModuleState& s = State();
    s.server.Call([&] {
        DestroyWindow(s);
        std::lock_guard lock(s.mutex);
        s.back.clear();
        s.width = s.height = 0;
        s.messages.clear();
    });
}

void Shutdown()
{
    ModuleState& s = State();
    s.server.Stop([&] {
        DestroyWindow(s);
        if (s.ttfReady) TTF_Quit();
        SDL_Quit();
        s.ttfReady = s.videoReady = false;
    });
}

int Present(const uint32_t* pixels, int width, int height, int strideBytes, const char* status, void* font, int whole,
            int stripWidth, int stripHeight)
{
    ModuleState& s = State();
    {
        // The copy runs on the caller's thread: it is the costly part, and needs no SDL.
        std::lock_guard lock(s.mutex);
        if (s.back.empty()) return 0;
        if (pixels) {
            const int w = std::min(width, s.width), h = std::min(height, s.height);
            for (int y = 0; y < h; ++y)
                std::memcpy(&s.back[static_cast<size_t>(y) * static_cast<size_t>(s.width)],
                            reinterpret_cast<const char*>(pixels) + static_cast<ptrdiff_t>(y) * strideBytes,
                            static_cast<size_t>(std::max(w, 0)) * 4);
        }
    }
    int shown = 0;
    s.server.Call([&] {
        if (!s.window) return;
        std::lock_guard lock(s.mutex);
        DrawStatus(s, status, static_cast<TTF_Font*>(font));
        const SDL_Rect strip{0, 0, std::min(stripWidth, s.width), std::min(stripHeight, s.height)};
        Show(s, whole ? nullptr : &strip);
        shown = 1;
    });
    return shown;
}

int ReadBack(uint32_t* pixels, int stridePixels, int rows, int width)
{
    ModuleState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.back.empty()) return 0;
    const int h = std::min(rows, s.height), w = std::min(width, s.width);
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels + static_cast<ptrdiff_t>(y) * stridePixels, &s.back[static_cast<size_t>(y) * static_cast<size_t>(s.width)],
                    static_cast<size_t>(std::max(w, 0)) * 4);
    return 1;
}

int Fill(unsigned char value, int x, int y, int width, int height)
{
    ModuleState& s = State();
    int shown = 0;
    s.server.Call([&] {
        if (!s.window) return;
        std::lock_guard lock(s.mutex);
        const int x0 = std::clamp(x, 0, s.width), x1 = std::clamp(x + width, 0, s.width);
        const int y0 = std::clamp(y, 0, s.height), y1 = std::clamp(y + height, 0, s.height);
        for (int row = y0; row < y1; ++row)
            std::memset(&s.back[static_cast<size_t>(row) * static_cast<size_t>(s.width) + static_cast<size_t>(x0)], value,
                        static_cast<size_t>(x1 - x0) * 4);
        Show(s, nullptr);
        shown = 1;
    });
    return shown;
}

void Repaint()
{
    ModuleState& s = State();
    s.server.Call([&] {
        if (!s.window) return;
        std::lock_guard lock(s.mutex);
        Show(s, nullptr);
    });
}

int NextMessage(WindowMessage* out)
{
    ModuleState& s = State();
    if (s.windowGone) {
        // A window destroyed from outside is closed: the viewer ends as at a close request.
        *out = {kClose, 0, 0};
        return 1;
    }
    std::lock_guard lock(s.mutex);
    if (s.messages.empty()) return 0;
    *out = s.messages.front();
    s.messages.pop_front();
    return 1;
}

int KeyState(int key) { return State().keys.Query(key); }

void GetPointer(int* x, int* y)
{
    int px = 0, py = 0;
    State().server.Call([&] { SDL_GetGlobalMouseState(&px, &py); });
    *x = px;
    *y = py;
}

void SetPointer(int x, int y)
{
    State().server.Call([&] {
        if (State().videoReady) SDL_WarpMouseGlobal(x, y);
    });
}

void WindowOrigin(int* x, int* y)
{
    int px = 0, py = 0;
    State().server.Call([&] {
        if (State().window) SDL_GetWindowPosition(State().window, &px, &py);
    });
    *x = px;
    *y = py;
}

void ScreenSize(int* width, int* height)
{
    SDL_Rect bounds{0, 0, 0, 0};
    State().server.Call([&] {
        const int index = State().window ? SDL_GetWindowDisplayIndex(State().window) : 0;
        if (State().videoReady) SDL_GetDisplayBounds(index < 0 ? 0 : index, &bounds);
    });
    *width = bounds.w;
    *height = bounds.h;
}

constexpr Api kApi{
    kInterfaceVersion, OpenFont, CloseFont, OpenWindow,  CloseWindow, Shutdown,   Present,     ReadBack,
    Fill,              Repaint,  NextMessage, KeyState, GetPointer, SetPointer, WindowOrigin, ScreenSize,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Api* KxDisplayEntry(int version)
{
    return version == kInterfaceVersion ? &kApi : nullptr;
}
